#pragma once
// Where virtual boxes live on Windows. Windows has no SOCK_SEQPACKET, so a
// box is served on a named pipe in message mode, one pipe per box:
//
//   \\.\pipe\qx740-<user>\usb#vid_0525&pid_a4a8#SIM0001
//
// created with a security descriptor that names the user as its owner and
// admits nobody else; the link opens a pipe only when that is so, so a
// pipe of the same name planted by another account gets no request. The
// pipe namespace cannot be listed everywhere (wine cannot), so each
// serving program also keeps an entry of the same name open in the user's
// own folder %LOCALAPPDATA%\qx740\boxes\, deleted by the system when the
// program ends however it ends: the link lists those.

#include <windows.h>

#include <string>

namespace qx740 {

// \\.\pipe\qx740-<user>\ ; empty when the user's name cannot be told.
std::wstring VirtualPipeFolder();

// %LOCALAPPDATA%\qx740\boxes\ ; empty without LOCALAPPDATA.
std::wstring VirtualEntryFolder();

// Creates the entry folder where missing; false with why set.
bool EnsureVirtualEntryFolder(std::string* why);

// A security descriptor with the user as owner and one entry that gives
// the user all access: for the serving end of a box's pipe. Free it with
// LocalFree; nullptr when it cannot be made.
PSECURITY_DESCRIPTOR OwnerOnlyDescriptor();

// True when the open pipe's owner is this user and nobody else is let in.
bool PipeIsOwnOnly(HANDLE pipe);

}  // namespace qx740
