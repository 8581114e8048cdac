#include "sim/box_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace qx740::sim {
namespace {

constexpr size_t kLargestRequest = 65536;

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when some live program already serves the socket at path.
bool SomeoneListens(const sockaddr_un& addr) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool live = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return live;
}

const char* AwayName(AwayReason reason) {
  return reason == AwayReason::kRestart ? "restarting" : "unplugged";
}

}  // namespace

BoxServer::BoxServer(EventLoop& loop, std::string name, std::string socket_path, BoxModel& model,
                     BoxServerTimes times, std::function<void()> on_change, bool verbose)
    : loop_(loop),
      name_(std::move(name)),
      path_(std::move(socket_path)),
      model_(model),
      times_(times),
      on_change_(std::move(on_change)),
      verbose_(verbose) {}

BoxServer::~BoxServer() {
  Close();
  if (return_timer_ != 0) loop_.Cancel(return_timer_);
}

bool BoxServer::Open(std::string* why) {
  sockaddr_un addr{};
  if (!FillAddress(path_, addr)) {
    *why = path_ + ": socket path too long (" + std::to_string(path_.size()) + " bytes, at most " +
           std::to_string(sizeof addr.sun_path - 1) + "); point XDG_RUNTIME_DIR at a shorter path";
    return false;
  }
  if (SomeoneListens(addr)) {
    *why = path_ + ": another simulator already serves this box";
    return false;
  }
  unlink(path_.c_str());  // a leftover of a simulator that did not end cleanly
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    *why = path_ + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  listen_fd_ = fd;
  loop_.Watch(fd, POLLIN, [this](short) { Accept(); });
  return true;
}

void BoxServer::Close() {
  // The socket leaves the directory first, so that a client that sees its
  // connection end cannot reach the old socket any more.
  if (listen_fd_ >= 0) {
    loop_.Unwatch(listen_fd_);
    unlink(path_.c_str());
    close(listen_fd_);
    listen_fd_ = -1;
  }
  while (!connections_.empty())
    Drop(connections_.begin()->first);
}

void BoxServer::Accept() {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: all taken; anything else: try at the next event
    connections_[fd] = next_serial_++;
    loop_.Watch(fd, POLLIN, [this, fd](short revents) { OnReadable(fd, revents); });
  }
}

void BoxServer::Drop(int fd) {
  if (connections_.erase(fd) == 0) return;
  loop_.Unwatch(fd);
  close(fd);
}

void BoxServer::Send(int fd, const std::vector<uint8_t>& reply) {
  // A client that gave up has closed its end; then the reply is simply lost.
  if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && verbose_) {
    std::cerr << name_ << ": reply not delivered: " << std::strerror(errno) << '\n';
  }
}

void BoxServer::OnReadable(int fd, short revents) {
  std::vector<uint8_t> request(kLargestRequest);
  const ssize_t got = recv(fd, request.data(), request.size(), MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR) && !(revents & (POLLHUP | POLLERR))) return;
  if (got <= 0) {
    Drop(fd);  // the client closed its end
    return;
  }
  request.resize(static_cast<size_t>(got));

  const BoxAnswer answer = model_.Exchange(request.data(), request.size());
  on_change_();

  if (verbose_) {
    std::cerr << name_ << ": request of " << got << " bytes";
    if (request.size() >= 4) std::cerr << ", command " << (request[2] | request[3] << 8);
    if (answer.reply) {
      int32_t result = 0;
      std::memcpy(&result, answer.reply->data() + 4, sizeof result);
      std::cerr << ", result " << result << ", reply of " << answer.reply->size() << " bytes";
    } else {
      std::cerr << ", no reply";
    }
    if (answer.delay_ms > 0) std::cerr << " after " << answer.delay_ms << " ms";
    std::cerr << '\n';
  }

  const uint64_t serial = connections_[fd];
  if (answer.delay_ms > 0) {
    loop_.After(std::chrono::milliseconds(answer.delay_ms),
                [this, fd, serial, answer] { Finish(fd, serial, answer); });
    return;
  }
  Finish(fd, serial, answer);
}

void BoxServer::Finish(int fd, uint64_t serial, const BoxAnswer& answer) {
  const auto connection = connections_.find(fd);
  const bool still_open = connection != connections_.end() && connection->second == serial;
  if (answer.reply && still_open) Send(fd, *answer.reply);
  // The box restarts or leaves even when the client stopped waiting.
  if (answer.away != AwayReason::kNone) GoAway(answer.away);
}

void BoxServer::GoAway(AwayReason reason) {
  Close();
  if (return_timer_ != 0) loop_.Cancel(return_timer_);
  const auto away = reason == AwayReason::kRestart ? times_.restart : times_.replug;
  if (verbose_)
    std::cerr << name_ << ": " << AwayName(reason) << ", back in " << away.count() << " ms\n";
  on_change_();
  return_timer_ = loop_.After(away, [this] {
    return_timer_ = 0;
    model_.ComeBack();
    std::string why;
    if (!Open(&why)) std::cerr << name_ << ": cannot come back: " << why << '\n';
    if (verbose_ && Present()) std::cerr << name_ << ": back\n";
    on_change_();
  });
}

}  // namespace qx740::sim
