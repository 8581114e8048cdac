#pragma once
// Hex dumps of command frames for --verbose, with secrets masked: the
// password of a WiFi network record and the app key of a remote-printing
// record are shown as "**" per byte, and so is the frame's checksum, since a
// byte sum over a secret tells something about it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx740::cli {

// For each byte of the frame, whether it must not be shown. The frame's own
// command code decides, and so does contextCommand (the request that a reply
// answers; 0 for none), so that a reply with a damaged header still hides
// what its request carried.
std::vector<bool> SecretBytes(const uint8_t* frame, size_t size, uint16_t contextCommand);

// The command code of a frame, 0 when it is shorter than a header.
uint16_t FrameCommand(const uint8_t* frame, size_t size);

// "command 51 (mqtt-set-par)": the code and the catalogue's name, if it has
// one.
std::string CommandWords(uint16_t code);

// For a frame of a command with a request record (or a reply of kind
// kRecord), one line per field: "  000c cfgfile (32)", the offset within
// the frame; nothing for other frames.
std::string FieldNames(const uint8_t* frame, size_t size, uint16_t contextCommand);

// Rows of 32 bytes, each "  OOOO: hh hh ** ..." with a hex offset; masked
// bytes as "**".
std::string HexDump(const uint8_t* data, size_t size, const std::vector<bool>& masked);

}  // namespace qx740::cli
