// Virtual boxes served by qx740-sim: one Unix SOCK_SEQPACKET socket per box
// in the user's own box directory. The messages (usb/virtual_wire.h):
//
//   write  -> [0x01][request frame]       one message per bulk OUT transfer
//   read   -> [0x02][u32 capacity LE]     then waits for [0x81][reply bytes]
//   time-out -> [0x03]                    cancels the read that gave up
//
// The box answers a read with at most capacity bytes of one reply and keeps
// the rest, and any reply no read is waiting for, for later reads (also on
// a later connection), as the box's USB IN endpoint does.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "protocol/frame.h"
#include "support/file_descriptor.h"
#include "usb/backend.h"
#include "usb/virtual_dir.h"
#include "usb/virtual_wire.h"

namespace qx740 {
namespace {

namespace wire = virtual_wire;

// One read takes at most what a reply read may hold, as on the real link.
constexpr auto kLargestRead = static_cast<uint32_t>(kMaxReplyRead);

// Milliseconds left until a deadline, for poll(); -1 waits without limit.
class Deadline {
 public:
  explicit Deadline(int timeoutMs)
      : unlimited_(timeoutMs <= 0),
        end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
  // A deadline already reached: a wait only looks.
  static Deadline Passed() {
    Deadline passed(1);
    passed.end_ = {};
    return passed;
  }
  int RemainingMs() const {
    if (unlimited_) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }

 private:
  bool unlimited_;
  std::chrono::steady_clock::time_point end_;
};

// Waits for events on fd; false on time-out or error.
bool WaitFor(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, deadline.RemainingMs());
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

class SocketHandle : public DeviceHandle {
 public:
  explicit SocketHandle(FileDescriptor fd) : fd_(std::move(fd)) {}
  ~SocketHandle() override { Close(); }

  bool Write(const uint8_t* data, int32_t len, int timeoutMs) override {
    if (!fd_.Valid() || len < 0) return false;
    const size_t size = static_cast<size_t>(len);
    const Deadline deadline(timeoutMs);
    for (;;) {
      // One message: all or nothing.
      if (const ssize_t sent = wire::Send(fd_.Get(), wire::Kind::kWrite, data, size, kSendFlags);
          sent >= 0) {
        return static_cast<size_t>(sent) == wire::kTagSize + size;
      }
      if (!Retry(POLLOUT, deadline)) return false;
    }
  }

  bool Gone() const override { return gone_; }

  bool Read(uint8_t* buf, uint32_t capacity, uint32_t& got, int timeoutMs) override {
    got = 0;
    if (!fd_.Valid() || capacity == 0) return false;
    capacity = std::min(capacity, kLargestRead);
    const Deadline deadline(timeoutMs);

    // Data that crossed the cancel of an earlier read is the oldest reply
    // data there is: it comes first, without asking the box again.
    const Outcome waiting = Receive(buf, capacity, got, Deadline::Passed());
    if (waiting == Outcome::kGone) gone_ = true;
    if (waiting != Outcome::kNothing) return waiting == Outcome::kData;
    for (;;) {
      if (wire::SendReadRequest(fd_.Get(), capacity, kSendFlags) >= 0) break;
      if (!Retry(POLLOUT, deadline)) return false;
    }
    const Outcome answer = Receive(buf, capacity, got, deadline);
    if (answer == Outcome::kGone) gone_ = true;
    if (answer != Outcome::kNothing) return answer == Outcome::kData;
    // Time-out: the read no longer exists, so the box must not answer it.
    // Should its data already be on the way, the next read takes it. A
    // connection that cannot even take the cancel is given up.
    if (wire::Send(fd_.Get(), wire::Kind::kCancel, nullptr, 0, kSendFlags) < 0) Close();
    return false;
  }

  void Close() override { fd_.Reset(); }

 private:
  static constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;

  enum class Outcome { kData, kNothing, kGone };

  // After a failed send or receive: true when it is worth trying again. A
  // connection the simulator closed is a box that left.
  bool Retry(short events, const Deadline& deadline) {
    if (errno == EINTR) return true;
    if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) gone_ = true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    return WaitFor(fd_.Get(), events, deadline);
  }

  // Takes the next data message within the deadline. Data beyond capacity
  // (only from an earlier, larger read) is lost, as in a USB overflow.
  Outcome Receive(uint8_t* buf, uint32_t capacity, uint32_t& got, const Deadline& deadline) {
    for (;;) {
      const ssize_t received = recv(fd_.Get(), message_, sizeof message_, MSG_DONTWAIT);
      if (received == 0) return Outcome::kGone;  // the box went away
      if (received < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Outcome::kGone;
        if (!WaitFor(fd_.Get(), POLLIN, deadline)) return Outcome::kNothing;
        continue;
      }
      const auto message = wire::Decode(message_, static_cast<size_t>(received));
      if (!message || message->kind != wire::Kind::kData) continue;  // not for the host
      got = static_cast<uint32_t>(std::min<size_t>(message->bodySize, capacity));
      std::memcpy(buf, message->body, got);
      return Outcome::kData;
    }
  }

  FileDescriptor fd_;
  bool gone_ = false;
  uint8_t message_[wire::kTagSize + kLargestRead];
};

// Names of the sockets in the directory open at dirFd, sorted.
std::vector<std::string> SocketNames(int dirFd) {
  std::vector<std::string> names;
  const int listFd = dup(dirFd);
  if (listFd < 0) return names;
  DIR* dir = fdopendir(listFd);
  if (dir == nullptr) {
    close(listFd);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    struct stat st {};
    if (entry->d_name[0] == '.') continue;
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISSOCK(st.st_mode)) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The address of the socket name in the directory open at dirFd, reached
// through that descriptor; false when it does not fit.
bool AddressInDirectory(int dirFd, const std::string& name, sockaddr_un& address) {
  const std::string viaDir = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (viaDir.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, viaDir.c_str(), viaDir.size() + 1);
  return true;
}

// False only when nobody listens on the socket: a simulator that was
// killed leaves its socket behind, and a box listed there would be one
// that never answers. A connection that only looks is not an open for the
// simulator (it counts those that speak).
bool SomeoneListens(int dirFd, const std::string& name) {
  sockaddr_un address{};
  if (!AddressInDirectory(dirFd, name, address)) return true;  // Open() will say
  FileDescriptor probe(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (probe.Get() < 0) return true;
  if (connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return true;
  }
  // EAGAIN: a listener whose backlog is full, busy but alive.
  return errno != ECONNREFUSED && errno != ENOENT;
}

// True when the runtime folder is missing (nothing was ever served) or is
// this user's own and closed to others; otherwise why says what is wrong.
bool RuntimeFolderIsUsable(std::string* why) {
  std::string folder = RuntimeFolder();
  folder.pop_back();  // without its '/': a symbolic link is looked at, not followed
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return true;
  return VirtualDirectoryIsSafe(folder, why);
}

class VirtualBackendImpl : public Backend {
 public:
  const char* Name() const override { return "virtual"; }

  bool Enumerate(std::vector<std::string>& paths, const LogSink& log) override {
    const std::string dir = VirtualBoxDirectory();
    std::string why;
    FileDescriptor dirFd(OpenSafeVirtualDirectory(dir, &why));
    if (dirFd.Get() < 0) {
      // No directory simply means no simulator is running, unless the
      // runtime folder above it is someone else's: then none can run.
      if (errno == ENOENT && RuntimeFolderIsUsable(&why)) return true;
      if (log) log("Virtual boxes ignored: " + why);
      return false;
    }
    for (const std::string& name : SocketNames(dirFd.Get())) {
      if (SomeoneListens(dirFd.Get(), name)) paths.push_back(kVirtualPathPrefix + dir + name);
    }
    return true;
  }

  bool Owns(const std::string& path) const override { return path.starts_with(kVirtualPathPrefix); }

  // The box's name in its socket's name (SIM0001).
  std::string ShortName(const std::string& path) const override {
    if (!Owns(path)) return {};
    return VirtualBoxNameInPath(path, '/');
  }

  std::string SerialNumber(const std::string& path) override { return ShortName(path); }

  std::unique_ptr<DeviceHandle> Open(const std::string& path, const LogSink&) override {
    if (!Owns(path)) return nullptr;
    const std::string socketPath = path.substr(std::strlen(kVirtualPathPrefix));
    const size_t slash = socketPath.rfind('/');
    if (slash == std::string::npos || slash + 1 == socketPath.size()) return nullptr;
    const std::string dir = socketPath.substr(0, slash + 1);
    const std::string name = socketPath.substr(slash + 1);

    // The directory is checked again as it is opened, and the socket is
    // reached through that very directory.
    FileDescriptor dirFd(OpenSafeVirtualDirectory(dir, nullptr));
    if (dirFd.Get() < 0) return nullptr;
    sockaddr_un address{};
    if (!AddressInDirectory(dirFd.Get(), name, address)) return nullptr;

    FileDescriptor socketFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socketFd.Get() < 0) return nullptr;
    if (connect(socketFd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return nullptr;
    }
    return std::make_unique<SocketHandle>(std::move(socketFd));
  }
};

}  // namespace

Backend& VirtualBackend() {
  static VirtualBackendImpl backend;
  return backend;
}

}  // namespace qx740
