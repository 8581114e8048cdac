#pragma once
// One read or write on a Windows handle opened for overlapped I/O, within a
// time limit: the transfer is started, waited for, and on a time-out
// cancelled with CancelIoEx and waited for again, so that no transfer
// outlives its buffer. Bytes that came before the cancel took effect are
// kept and reported, as the link's rules want of a read.

#include <windows.h>

#include <cstdint>

namespace qx740 {

enum class IoEnd {
  kDone,      // the transfer ended; got holds its count
  kTimedOut,  // no end within the limit; cancelled
  kMoreData,  // a read of a message-mode pipe got the start of a longer message
  kFailed,    // error holds the system's code
};

struct IoResult {
  IoEnd end = IoEnd::kFailed;
  DWORD got = 0;
  DWORD error = 0;
};

// timeoutMs <= 0 waits without limit.
IoResult ReadWithin(HANDLE handle, void* buf, DWORD size, int timeoutMs);
IoResult WriteWithin(HANDLE handle, const void* data, DWORD size, int timeoutMs);

// True for the errors that mean the other end is gone: a pipe closed or
// broken, a device removed.
bool IsGoneError(DWORD error);

}  // namespace qx740
