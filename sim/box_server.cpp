#include "sim/box_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "sim/exchange_log.h"
#include "usb/virtual_wire.h"

namespace qx740::sim {
namespace {

namespace wire = qx740::virtual_wire;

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

BoxServer::BoxServer(EventLoop& loop, std::string name, std::string socketPath, BoxModel& model,
                     BoxServerTimes times, std::function<void()> onChange, bool verbose)
    : loop_(loop),
      name_(std::move(name)),
      path_(std::move(socketPath)),
      model_(model),
      times_(times),
      onChange_(std::move(onChange)),
      verbose_(verbose) {}

BoxServer::~BoxServer() {
  Close();
  if (returnTimer_ != 0) loop_.Cancel(returnTimer_);
}

std::string BoxServer::BindPath() const {
  if (dirFd_ < 0) return path_;
  const size_t slash = path_.rfind('/');
  return "/proc/self/fd/" + std::to_string(dirFd_) + "/" + path_.substr(slash + 1);
}

void BoxServer::Unlink() const {
  if (dirFd_ < 0) {
    unlink(path_.c_str());
    return;
  }
  unlinkat(dirFd_, path_.substr(path_.rfind('/') + 1).c_str(), 0);
}

bool BoxServer::Open(std::string* why) {
  sockaddr_un addr{};
  // Through the folder's descriptor the path's own length does not matter.
  if (!FillAddress(BindPath(), addr)) {
    *why = path_ + ": socket path too long (" + std::to_string(path_.size()) + " bytes, at most " +
           std::to_string(sizeof addr.sun_path - 1) + "); point XDG_RUNTIME_DIR at a shorter path";
    return false;
  }
  if (SomeoneListens(addr)) {
    *why = path_ + ": another simulator already serves this box";
    return false;
  }
  Unlink();  // a leftover of a simulator that did not end cleanly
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
  listenFd_ = fd;
  gone_ = false;
  loop_.Watch(fd, POLLIN, [this](short) { Accept(); });
  return true;
}

void BoxServer::Unplug() {
  gone_ = true;
  Close();
  if (returnTimer_ != 0) loop_.Cancel(returnTimer_);
  returnTimer_ = 0;
}

void BoxServer::Close() {
  // The socket leaves the directory first, so that a client that sees its
  // connection end cannot reach the old socket any more.
  if (listenFd_ >= 0) {
    loop_.Unwatch(listenFd_);
    Unlink();
    close(listenFd_);
    listenFd_ = -1;
  }
  while (!connections_.empty())
    Drop(connections_.begin()->first);
  if (verbose_ && queuedBytes_ > 0)
    std::cerr << name_ << ": " << queuedBytes_ << " unread reply bytes lost\n";
  replies_.clear();
  queuedBytes_ = 0;
  ++presence_;
  leaving_ = AwayReason::kNone;
  if (leaveTimer_ != 0) loop_.Cancel(leaveTimer_);
  leaveTimer_ = 0;
}

void BoxServer::Accept() {
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: all taken; anything else: try at the next event
    connections_[fd] = Connection{nextSerial_++};
    loop_.Watch(fd, POLLIN, [this, fd](short revents) { OnReadable(fd, revents); });
  }
}

void BoxServer::Drop(int fd) {
  if (connections_.erase(fd) == 0) return;
  std::erase(readers_, fd);
  loop_.Unwatch(fd);
  close(fd);
}

void BoxServer::OnReadable(int fd, short revents) {
  std::vector<uint8_t> message(wire::kTagSize + kLargestRequest);
  const ssize_t got = recv(fd, message.data(), message.size(), MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR) && !(revents & (POLLHUP | POLLERR))) return;
  if (got <= 0) {
    Drop(fd);  // the client closed its end; what the box holds stays, for anyone
    Serve();
    return;
  }
  if (Connection& connection = connections_[fd]; !connection.spoke) {
    connection.spoke = true;
    ++opens_;
  }
  const auto decoded = wire::Decode(message.data(), static_cast<size_t>(got));
  if (!decoded) {
    if (verbose_) std::cerr << name_ << ": unreadable message of " << got << " bytes ignored\n";
    return;
  }
  switch (decoded->kind) {
    case wire::Kind::kWrite:
      OnFrame(fd, decoded->body, decoded->bodySize);
      break;
    case wire::Kind::kReadRequest:
      OnReadRequest(fd, decoded->capacity);
      break;
    case wire::Kind::kCancel:
      OnCancel(fd);
      break;
    case wire::Kind::kData:
      if (verbose_) std::cerr << name_ << ": data message from the host ignored\n";
      break;
  }
}

void BoxServer::OnFrame(int fd, const uint8_t* frame, size_t size) {
  const BoxAnswer answer = model_.Exchange(frame, size);
  onChange_();

  if (verbose_) std::cerr << name_ << ": " << DescribeExchange(frame, size, answer) << '\n';

  const Connection& asker = connections_[fd];
  const Origin origin{asker.serial, asker.cancels};
  const uint64_t presence = presence_;
  if (answer.delayMs > 0) {
    loop_.After(std::chrono::milliseconds(answer.delayMs),
                [this, presence, origin, answer] { Finish(presence, origin, answer); });
    return;
  }
  Finish(presence, origin, answer);
}

void BoxServer::OnReadRequest(int fd, uint32_t capacity) {
  Connection& connection = connections_[fd];
  if (connection.wants == 0) readers_.push_back(fd);
  connection.wants = capacity;
  Serve();
}

void BoxServer::OnCancel(int fd) {
  const auto connection = connections_.find(fd);
  if (connection == connections_.end()) return;
  ++connection->second.cancels;  // what it asked for before is anyone's now
  StopReading(fd);
  Serve();
}

void BoxServer::StopReading(int fd) {
  const auto connection = connections_.find(fd);
  if (connection == connections_.end()) return;
  connection->second.wants = 0;
  std::erase(readers_, fd);
}

void BoxServer::Finish(uint64_t presence, Origin origin, const BoxAnswer& answer) {
  // A reply that became ready after the box left is lost with its queue.
  if (answer.reply && presence == presence_ && Present()) {
    if (answer.away != AwayReason::kNone) LeaveOnceRead(answer.away);
    Enqueue(*answer.reply, origin);
    return;
  }
  // The box restarts or leaves even when nobody waits for its reply.
  if (answer.away != AwayReason::kNone) GoAway(answer.away);
}

void BoxServer::Enqueue(std::vector<uint8_t> bytes, Origin origin) {
  queuedBytes_ += bytes.size();
  replies_.push_back(Reply{std::move(bytes), 0, origin});
  while (queuedBytes_ > kQueueLimit && replies_.size() > 1) {
    const Reply& oldest = replies_.front();
    const size_t unread = oldest.bytes.size() - oldest.taken;
    if (verbose_)
      std::cerr << name_ << ": reply queue full, oldest reply dropped (" << unread
                << " unread bytes)\n";
    queuedBytes_ -= unread;
    replies_.pop_front();
  }
  Serve();
}

// True when the read of connection serial may take the reply. While the
// connection that asked for a reply is open and has not given up a read
// since, the reply is kept for it, so that two programs on the virtual link
// at once (a real box has one host) each get their own replies. Otherwise
// any read takes it, as on the real link.
bool BoxServer::MayTake(const Reply& reply, uint64_t serial) const {
  if (reply.origin.serial == serial) return true;
  for (const auto& [fd, connection] : connections_) {
    if (connection.serial == reply.origin.serial) return connection.cancels != reply.origin.cancels;
  }
  return true;
}

void BoxServer::Serve() {
  // Each waiting read, oldest first, takes the oldest reply it may have.
  for (auto reader = readers_.begin(); reader != readers_.end();) {
    const int fd = *reader;
    const Connection& connection = connections_.at(fd);
    const auto reply = std::find_if(replies_.begin(), replies_.end(),
                                    [&](const Reply& r) { return MayTake(r, connection.serial); });
    if (reply == replies_.end()) {
      ++reader;
      continue;
    }
    const size_t count = std::min<size_t>(connection.wants, reply->bytes.size() - reply->taken);
    StopReading(fd);  // a read takes one data message
    if (wire::Send(fd, wire::Kind::kData, reply->bytes.data() + reply->taken, count,
                   MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
      // The bytes stay queued for another read.
      if (verbose_) std::cerr << name_ << ": reply not delivered: " << std::strerror(errno) << '\n';
      if (errno != EAGAIN && errno != EWOULDBLOCK) Drop(fd);
    } else {
      reply->taken += count;
      queuedBytes_ -= count;
      if (reply->taken == reply->bytes.size()) {
        replies_.erase(reply);
      } else if (verbose_) {
        std::cerr << name_ << ": read took " << count << " of " << reply->bytes.size()
                  << " reply bytes, " << reply->bytes.size() - reply->taken << " left queued\n";
      }
    }
    reader = readers_.begin();  // the list changed: look again from the start
  }
  if (leaving_ != AwayReason::kNone && replies_.empty()) GoAway(leaving_);
}

// A box that restarts sends its reply first: it leaves once the host has
// read it, or after a short while when nobody does.
void BoxServer::LeaveOnceRead(AwayReason reason) {
  constexpr std::chrono::milliseconds kLongestWait{1000};
  leaving_ = reason;
  if (leaveTimer_ != 0) return;
  leaveTimer_ = loop_.After(kLongestWait, [this] {
    leaveTimer_ = 0;
    GoAway(leaving_);
  });
}

void BoxServer::GoAway(AwayReason reason) {
  if (gone_) return;  // a delayed reply's restart of a box already unplugged
  Close();
  if (returnTimer_ != 0) loop_.Cancel(returnTimer_);
  const auto away = reason == AwayReason::kRestart ? times_.restart : times_.replug;
  if (verbose_)
    std::cerr << name_ << ": " << AwayName(reason) << ", back in " << away.count() << " ms\n";
  onChange_();
  returnTimer_ = loop_.After(away, [this] {
    returnTimer_ = 0;
    model_.ComeBack();
    std::string why;
    if (!Open(&why)) std::cerr << name_ << ": cannot come back: " << why << '\n';
    if (verbose_ && Present()) std::cerr << name_ << ": back\n";
    onChange_();
  });
}

}  // namespace qx740::sim
