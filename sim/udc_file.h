#pragma once
// The UDC attribute of a configfs USB gadget: it names the device
// controller the gadget is bound to; an empty line unbinds the gadget (the
// box leaves the USB bus), writing the name back binds it again.

#include <string>

namespace qx740::sim {

// The controller's name without the line end; empty when unbound. False
// with a reason when the file cannot be read.
bool ReadUdc(const std::string& path, std::string* name, std::string* why);
// Writes name and a line end in one write; an empty name unbinds.
bool WriteUdc(const std::string& path, const std::string& name, std::string* why);

}  // namespace qx740::sim
