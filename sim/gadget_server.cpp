#include "sim/gadget_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "sim/exchange_log.h"
#include "sim/udc_file.h"

namespace qx740::sim {
namespace {

// A gadget read hands out at most what its receive buffers hold; this takes
// several of them at once.
constexpr size_t kReadBytes = 65536;

// Errors that mean "no host on the other side right now", not "wrong device".
bool HostMissing(int err) {
  return err == ENODEV || err == ENXIO || err == ESHUTDOWN || err == EIO || err == EAGAIN;
}

const char* AwayName(AwayReason reason) {
  return reason == AwayReason::kRestart ? "restarting" : "unplugged";
}

}  // namespace

GadgetServer::GadgetServer(EventLoop& loop, std::string name, std::string device,
                           std::string udc_file, BoxModel& model, GadgetTimes times,
                           std::function<void()> on_change, bool verbose)
    : loop_(loop),
      name_(std::move(name)),
      device_(std::move(device)),
      udc_file_(std::move(udc_file)),
      model_(model),
      times_(times),
      on_change_(std::move(on_change)),
      verbose_(verbose) {}

GadgetServer::~GadgetServer() {
  Close();
}

void GadgetServer::Note(const std::string& line) const {
  if (verbose_) std::cerr << name_ << ": " << line << '\n';
}

bool GadgetServer::Open(std::string* why) {
  if (!udc_file_.empty()) {
    if (!ReadUdc(udc_file_, &udc_name_, why)) return false;
    if (udc_name_.empty()) {
      *why = udc_file_ + ": empty; the gadget must be bound to its controller at start";
      return false;
    }
  }
  int err = 0;
  if (!OpenDevice(&err)) {
    if (!HostMissing(err)) {
      *why = device_ + ": " + std::strerror(err);
      return false;
    }
    Note(device_ + ": " + std::strerror(err) + "; waiting for the host");
    lost_noted_ = true;
    ScheduleReopen();
  }
  Repoll();
  return true;
}

void GadgetServer::Close() {
  for (EventLoop::TimerId* timer : {&delay_timer_, &reopen_timer_, &repoll_timer_, &stale_timer_,
                                    &grace_timer_, &return_timer_}) {
    if (*timer != 0) loop_.Cancel(*timer);
    *timer = 0;
  }
  if (fd_ >= 0) {
    loop_.Unwatch(fd_);
    close(fd_);
    fd_ = -1;
  }
  output_.clear();
  output_done_ = 0;
  unbind_wanted_ = false;
  // Never leave the gadget off the bus when the program ends.
  if (unbound_) {
    std::string why;
    if (WriteUdc(udc_file_, udc_name_, &why)) {
      unbound_ = false;
    } else {
      std::cerr << name_ << ": cannot bind the gadget again: " << why << '\n';
    }
  }
}

nlohmann::json GadgetServer::StreamJson() const {
  return {{"open", fd_ >= 0},
          {"skipped_bytes", stream_.SkippedBytes()},
          {"bogus_headers", stream_.BogusHeaders()},
          {"stale_frames", stale_frames_},
          {"lost_replies", lost_replies_}};
}

bool GadgetServer::OpenDevice(int* error) {
  const int fd = open(device_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  fd_ = fd;
  if (lost_noted_) Note(device_ + " open");
  lost_noted_ = false;
  Watch();
  return true;
}

void GadgetServer::Watch() {
  if (fd_ < 0) return;
  short events = 0;
  if (!Busy()) events |= POLLIN;
  if (!output_.empty()) events |= POLLOUT;
  // Even without events the watch stays, so that a hang-up is seen at once.
  loop_.Watch(fd_, events, [this](short revents) { OnEvents(revents); });
}

void GadgetServer::OnEvents(short revents) {
  if (revents & POLLOUT) Flush();
  if (fd_ >= 0 && (revents & POLLIN)) ReadAvailable();
  if (fd_ >= 0 && (revents & (POLLERR | POLLHUP | POLLNVAL))) {
    Lose("the device hung up");
    return;
  }
  Process();
}

void GadgetServer::ReadAvailable() {
  read_buffer_.resize(kReadBytes);
  ssize_t got;
  do {
    got = read(fd_, read_buffer_.data(), read_buffer_.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (got < 0) {
    Lose(std::string("read: ") + std::strerror(errno));
    return;
  }
  if (got == 0) {
    Lose("end of file");
    return;
  }
  stream_.Feed(read_buffer_.data(), static_cast<size_t>(got));
  // The wait for a frame's rest starts again with every byte that comes.
  if (stale_timer_ != 0) loop_.Cancel(stale_timer_);
  stale_timer_ = 0;
}

void GadgetServer::Process() {
  while (!Busy()) {
    const auto frame = stream_.Next();
    if (!frame) break;
    Handle(*frame);
  }
  if (stream_.SkippedBytes() != skipped_noted_) {
    Note("skipped " + std::to_string(stream_.SkippedBytes() - skipped_noted_) +
         " bytes outside frames");
    skipped_noted_ = stream_.SkippedBytes();
  }
  if (!Busy() && stream_.Pending() > 0 && stale_timer_ == 0) ArmStaleTimer();
  Watch();
}

void GadgetServer::Handle(const std::vector<uint8_t>& frame) {
  const BoxAnswer answer = model_.Exchange(frame.data(), frame.size());
  on_change_();
  if (verbose_) Note(DescribeExchange(frame.data(), frame.size(), answer));
  if (answer.delay_ms > 0) {
    delay_timer_ = loop_.After(std::chrono::milliseconds(answer.delay_ms), [this, answer] {
      delay_timer_ = 0;
      Finish(answer);
      Process();
    });
    return;
  }
  Finish(answer);
}

void GadgetServer::Finish(const BoxAnswer& answer) {
  if (answer.reply) {
    if (fd_ >= 0) {
      output_.push_back(*answer.reply);
      Flush();
    } else {
      ++lost_replies_;
      Note("reply lost: the device is not open");
    }
  }
  // The box restarts or leaves even when its reply found nobody.
  if (answer.away != AwayReason::kNone) GoAway(answer.away);
}

void GadgetServer::Flush() {
  // Each reply goes out in one write when it fits; the gadget may take less
  // when its send buffers are full, and the rest follows at the next POLLOUT.
  while (fd_ >= 0 && !output_.empty()) {
    const std::vector<uint8_t>& reply = output_.front();
    const ssize_t put = write(fd_, reply.data() + output_done_, reply.size() - output_done_);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (put < 0) {
      Lose(std::string("write: ") + std::strerror(errno));
      return;
    }
    output_done_ += static_cast<size_t>(put);
    if (output_done_ == reply.size()) {
      output_.pop_front();
      output_done_ = 0;
    }
  }
  UnbindWhenFlushed();
  Watch();
}

void GadgetServer::Lose(const std::string& what) {
  if (fd_ < 0) return;
  if (!lost_noted_) Note(device_ + ": " + what + "; opening it again");
  lost_noted_ = true;
  loop_.Unwatch(fd_);
  close(fd_);
  fd_ = -1;
  // Whatever was on its way belonged to the host that went away.
  lost_replies_ += output_.size();
  output_.clear();
  output_done_ = 0;
  stream_.Clear();
  if (stale_timer_ != 0) loop_.Cancel(stale_timer_);
  stale_timer_ = 0;
  UnbindWhenFlushed();
  ScheduleReopen();
  on_change_();
}

void GadgetServer::ScheduleReopen() {
  if (reopen_timer_ != 0) return;
  reopen_timer_ = loop_.After(times_.reopen, [this] {
    reopen_timer_ = 0;
    int err = 0;
    if (!OpenDevice(&err)) {
      ScheduleReopen();
      return;
    }
    on_change_();
    Process();
  });
}

void GadgetServer::Repoll() {
  repoll_timer_ = loop_.After(times_.repoll, [this] {
    repoll_timer_ = 0;
    Repoll();
  });
}

void GadgetServer::ArmStaleTimer() {
  stale_timer_ = loop_.After(times_.stale_frame, [this] {
    stale_timer_ = 0;
    if (Busy() || stream_.Pending() == 0) return;
    ++stale_frames_;
    Note("gave up on a frame whose rest did not come");
    stream_.SkipPartial();
    Process();
  });
}

void GadgetServer::GoAway(AwayReason reason) {
  const auto away = reason == AwayReason::kRestart ? times_.restart : times_.replug;
  Note(std::string(AwayName(reason)) + ", back in " + std::to_string(away.count()) + " ms");
  // Bytes after the last request belong to requests the box never heard.
  stream_.Clear();
  if (stale_timer_ != 0) loop_.Cancel(stale_timer_);
  stale_timer_ = 0;
  if (!udc_file_.empty()) {
    unbind_wanted_ = true;
    UnbindWhenFlushed();
  }
  if (return_timer_ != 0) loop_.Cancel(return_timer_);
  return_timer_ = loop_.After(away, [this] {
    return_timer_ = 0;
    ComeBack();
  });
  on_change_();
}

void GadgetServer::UnbindWhenFlushed() {
  if (!unbind_wanted_ || !output_.empty() || grace_timer_ != 0) return;
  grace_timer_ = loop_.After(times_.leave_grace, [this] {
    grace_timer_ = 0;
    if (!unbind_wanted_) return;
    unbind_wanted_ = false;
    std::string current, why;
    if (ReadUdc(udc_file_, &current, &why) && !current.empty()) udc_name_ = current;
    if (!WriteUdc(udc_file_, "", &why)) {
      std::cerr << name_ << ": cannot unbind the gadget: " << why << '\n';
      return;
    }
    unbound_ = true;
    Note("left the USB bus (unbound from " + udc_name_ + ")");
  });
}

void GadgetServer::ComeBack() {
  unbind_wanted_ = false;
  if (grace_timer_ != 0) loop_.Cancel(grace_timer_);
  grace_timer_ = 0;
  if (unbound_) {
    std::string why;
    if (WriteUdc(udc_file_, udc_name_, &why)) {
      unbound_ = false;
      Note("back on the USB bus (bound to " + udc_name_ + ")");
    } else {
      std::cerr << name_ << ": cannot bind the gadget again: " << why << '\n';
    }
  }
  model_.ComeBack();
  stream_.Clear();
  Note("back");
  on_change_();
  Process();
}

}  // namespace qx740::sim
