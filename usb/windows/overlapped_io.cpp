#include "usb/windows/overlapped_io.h"

namespace qx740 {
namespace {

// An event for one transfer, closed when the transfer is over.
class TransferEvent {
 public:
  TransferEvent() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~TransferEvent() {
    if (event_ != nullptr) CloseHandle(event_);
  }
  TransferEvent(const TransferEvent&) = delete;
  TransferEvent& operator=(const TransferEvent&) = delete;
  HANDLE Get() const { return event_; }

 private:
  HANDLE event_;
};

IoResult Finish(HANDLE handle, OVERLAPPED& overlapped, BOOL started, int timeoutMs) {
  IoResult result;
  if (!started) {
    const DWORD error = GetLastError();
    if (error == ERROR_MORE_DATA) {
      GetOverlappedResult(handle, &overlapped, &result.got, FALSE);
      result.end = IoEnd::kMoreData;
      return result;
    }
    if (error != ERROR_IO_PENDING) {
      result.error = error;
      return result;
    }
    const DWORD wait = WaitForSingleObject(
        overlapped.hEvent, timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : INFINITE);
    if (wait != WAIT_OBJECT_0) {
      // The transfer may still end on its own before the cancel reaches it:
      // whatever it moved by then counts.
      CancelIoEx(handle, &overlapped);
      if (GetOverlappedResult(handle, &overlapped, &result.got, TRUE)) {
        result.end = IoEnd::kDone;
        return result;
      }
      const DWORD error = GetLastError();
      if (error == ERROR_MORE_DATA) {
        result.end = IoEnd::kMoreData;
        return result;
      }
      result.end = error == ERROR_OPERATION_ABORTED ? IoEnd::kTimedOut : IoEnd::kFailed;
      result.error = error;
      return result;
    }
  }
  if (GetOverlappedResult(handle, &overlapped, &result.got, FALSE)) {
    result.end = IoEnd::kDone;
    return result;
  }
  result.error = GetLastError();
  result.end = result.error == ERROR_MORE_DATA ? IoEnd::kMoreData : IoEnd::kFailed;
  return result;
}

}  // namespace

IoResult ReadWithin(HANDLE handle, void* buf, DWORD size, int timeoutMs) {
  TransferEvent event;
  if (event.Get() == nullptr) return {IoEnd::kFailed, 0, GetLastError()};
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.Get();
  const BOOL started = ReadFile(handle, buf, size, nullptr, &overlapped);
  return Finish(handle, overlapped, started, timeoutMs);
}

IoResult WriteWithin(HANDLE handle, const void* data, DWORD size, int timeoutMs) {
  TransferEvent event;
  if (event.Get() == nullptr) return {IoEnd::kFailed, 0, GetLastError()};
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.Get();
  const BOOL started = WriteFile(handle, data, size, nullptr, &overlapped);
  return Finish(handle, overlapped, started, timeoutMs);
}

bool IsGoneError(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_NO_DATA:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
      return true;
    default:
      return false;
  }
}

}  // namespace qx740
