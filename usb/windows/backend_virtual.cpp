// Virtual boxes on Windows: one named pipe in message mode per box
// (usb/windows/virtual_pipes.h), carrying the messages of
// usb/virtual_wire.h as the Unix socket does on Linux:
//
//   write  -> [0x01][request frame]       one message per bulk OUT transfer
//   read   -> [0x02][u32 capacity LE]     then waits for [0x81][reply bytes]
//   time-out -> [0x03]                    cancels the read that gave up

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "protocol/frame.h"
#include "support/windows/wide_text.h"
#include "usb/backend.h"
#include "usb/virtual_name.h"
#include "usb/virtual_wire.h"
#include "usb/windows/overlapped_io.h"
#include "usb/windows/virtual_pipes.h"

namespace qx740 {
namespace {

namespace wire = virtual_wire;

constexpr auto kLargestRead = static_cast<uint32_t>(kMaxReplyRead);
// A write or a cancel that the box does not take within this long means
// the box is stuck: the link gives up on it.
constexpr int kSmallMessageLimitMs = 1000;

class PipeHandle : public DeviceHandle {
 public:
  explicit PipeHandle(HANDLE pipe) : pipe_(pipe), message_(wire::kTagSize + kLargestRead) {}
  ~PipeHandle() override { Close(); }

  bool Write(const uint8_t* data, int32_t len, int timeoutMs) override {
    if (pipe_ == INVALID_HANDLE_VALUE || len < 0) return false;
    const auto message = wire::Encode(wire::Kind::kWrite, data, static_cast<size_t>(len));
    return Send(message, timeoutMs);
  }

  bool Read(uint8_t* buf, uint32_t capacity, uint32_t& got, int timeoutMs) override {
    got = 0;
    if (pipe_ == INVALID_HANDLE_VALUE || capacity == 0) return false;
    capacity = std::min(capacity, kLargestRead);
    // Data that crossed the cancel of an earlier read is the oldest reply
    // data there is: it comes first, without asking the box again.
    if (Waiting() && Receive(buf, capacity, got, kSmallMessageLimitMs)) return true;
    if (gone_ || pipe_ == INVALID_HANDLE_VALUE) return false;
    const auto request = wire::CapacityBytes(capacity);
    if (!Send(wire::Encode(wire::Kind::kReadRequest, request.data(), request.size()),
              kSmallMessageLimitMs)) {
      return false;
    }
    if (Receive(buf, capacity, got, timeoutMs)) return true;
    if (gone_ || pipe_ == INVALID_HANDLE_VALUE) return false;
    // Time-out: the read no longer exists, so the box must not answer it.
    // Should its data already be on the way, the next read takes it.
    if (!Send(wire::Encode(wire::Kind::kCancel, nullptr, 0), kSmallMessageLimitMs)) Close();
    return false;
  }

  bool Gone() const override { return gone_; }

  void Close() override {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

 private:
  bool Send(const std::vector<uint8_t>& message, int timeoutMs) {
    const IoResult sent =
        WriteWithin(pipe_, message.data(), static_cast<DWORD>(message.size()), timeoutMs);
    if (sent.end == IoEnd::kFailed && IsGoneError(sent.error)) gone_ = true;
    return sent.end == IoEnd::kDone && sent.got == message.size();
  }

  // True when a whole message waits in the pipe.
  bool Waiting() {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) {
      if (IsGoneError(GetLastError())) gone_ = true;
      return false;
    }
    return available > 0;
  }

  // Takes the next data message within timeoutMs. Data beyond capacity
  // (only from an earlier, larger read) is lost, as in a USB overflow;
  // messages not meant for the host are passed over.
  bool Receive(uint8_t* buf, uint32_t capacity, uint32_t& got, int timeoutMs) {
    for (;;) {
      IoResult read =
          ReadWithin(pipe_, message_.data(), static_cast<DWORD>(message_.size()), timeoutMs);
      if (read.end == IoEnd::kMoreData) {
        // Larger than any reply read: the rest of the message is dropped.
        DropRestOfMessage();
        read.got = static_cast<DWORD>(message_.size());
      } else if (read.end != IoEnd::kDone) {
        if (read.end == IoEnd::kFailed && IsGoneError(read.error)) gone_ = true;
        return false;
      }
      const auto message = wire::Decode(message_.data(), read.got);
      if (!message || message->kind != wire::Kind::kData) continue;
      got = static_cast<uint32_t>(std::min<size_t>(message->bodySize, capacity));
      std::memcpy(buf, message->body, got);
      return true;
    }
  }

  void DropRestOfMessage() {
    std::vector<uint8_t> rest(4096);
    for (;;) {
      const IoResult read =
          ReadWithin(pipe_, rest.data(), static_cast<DWORD>(rest.size()), kSmallMessageLimitMs);
      if (read.end != IoEnd::kMoreData) return;
    }
  }

  HANDLE pipe_;
  bool gone_ = false;
  std::vector<uint8_t> message_;
};

// The box serves one connection at a time and takes the next once the last
// one closed: a box busy for that moment is waited for, not taken for gone.
HANDLE OpenPipe(const std::wstring& pipe) {
  constexpr DWORD kBusyWaitMs = 2000;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const HANDLE handle = CreateFileW(
        pipe.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return handle;
    if (!WaitNamedPipeW(pipe.c_str(), kBusyWaitMs)) break;
  }
  return INVALID_HANDLE_VALUE;
}

class VirtualBackendImpl : public Backend {
 public:
  const char* Name() const override { return "virtual"; }

  bool Enumerate(std::vector<std::string>& paths, const LogSink& log) override {
    const std::wstring folder = VirtualEntryFolder();
    const std::wstring pipes = VirtualPipeFolder();
    if (folder.empty() || pipes.empty()) return true;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // No folder simply means no box was ever served.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
      if (log) log("Virtual boxes ignored: " + Utf8Text(folder) + ": " + SystemMessage(error));
      return false;
    }
    std::vector<std::string> names;
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      const std::string name = Utf8Text(found.cFileName);
      if (name.starts_with(kVirtualEntryPrefix)) names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      paths.push_back(kVirtualPathPrefix + Utf8Text(pipes) + name);
    }
    return true;
  }

  bool Owns(const std::string& path) const override { return path.starts_with(kVirtualPathPrefix); }

  std::string ShortName(const std::string& path) const override {
    if (!Owns(path)) return {};
    return VirtualBoxNameInPath(path, '\\');
  }

  std::string SerialNumber(const std::string& path) override { return ShortName(path); }

  std::unique_ptr<DeviceHandle> Open(const std::string& path, const LogSink& log) override {
    if (!Owns(path)) return nullptr;
    const std::wstring pipe = WideText(path.substr(std::strlen(kVirtualPathPrefix)));
    // Only the user's own namespace: a path elsewhere is nobody's box.
    if (pipe.rfind(VirtualPipeFolder(), 0) != 0) return nullptr;
    const HANDLE handle = OpenPipe(pipe);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (!PipeIsOwnOnly(handle)) {
      CloseHandle(handle);
      if (log) log("Virtual box ignored: " + path + " is not the user's own");
      return nullptr;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(handle, &mode, nullptr, nullptr)) {
      CloseHandle(handle);
      return nullptr;
    }
    return std::make_unique<PipeHandle>(handle);
  }
};

}  // namespace

Backend& VirtualBackend() {
  static VirtualBackendImpl backend;
  return backend;
}

}  // namespace qx740
