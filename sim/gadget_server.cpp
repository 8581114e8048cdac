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
                           std::string udcFile, BoxModel& model, GadgetTimes times,
                           std::function<void()> onChange, bool verbose)
    : loop_(loop),
      name_(std::move(name)),
      device_(std::move(device)),
      udcFile_(std::move(udcFile)),
      model_(model),
      times_(times),
      onChange_(std::move(onChange)),
      verbose_(verbose) {}

GadgetServer::~GadgetServer() {
  Close();
}

void GadgetServer::Note(const std::string& line) const {
  if (verbose_) std::cerr << name_ << ": " << line << '\n';
}

bool GadgetServer::Open(std::string* why) {
  if (!udcFile_.empty()) {
    // The name is kept because unbinding empties the file, and binding again needs it.
    if (!ReadUdc(udcFile_, &udcName_, why)) return false;
    if (udcName_.empty()) {
      *why = udcFile_ + ": empty; the gadget must be bound to its controller at start";
      return false;
    }
  }
  int err = 0;
  if (!OpenDevice(&err)) {
    // With no host yet, Open() still succeeds and the reopen timer keeps trying; another error,
    // such as ENOENT, makes it fail.
    if (!HostMissing(err)) {
      *why = device_ + ": " + std::strerror(err);
      return false;
    }
    Note(device_ + ": " + std::strerror(err) + "; waiting for the host");
    lostNoted_ = true;
    ScheduleReopen();
  }
  Repoll();
  return true;
}

void GadgetServer::Close() {
  // The timer handlers use this object, so none may stay pending once it is closed.
  for (EventLoop::TimerId* timer :
       {&delayTimer_, &reopenTimer_, &repollTimer_, &staleTimer_, &graceTimer_, &returnTimer_}) {
    if (*timer != 0) loop_.Cancel(*timer);
    *timer = 0;
  }
  if (fd_ >= 0) {
    loop_.Unwatch(fd_);
    close(fd_);
    fd_ = -1;
  }
  output_.clear();
  outputDone_ = 0;
  unbindWanted_ = false;
  // Never leave the gadget off the bus when the program ends.
  if (unbound_) {
    std::string why;
    if (WriteUdc(udcFile_, udcName_, &why)) {
      // Cleared only on success: after a failed write, a later Close(), such as the destructor's,
      // tries again.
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
          {"stale_frames", staleFrames_},
          {"lost_replies", lostReplies_}};
}

bool GadgetServer::OpenDevice(int* error) {
  const int fd = open(device_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  fd_ = fd;
  if (lostNoted_) Note(device_ + " open");
  lostNoted_ = false;
  Watch();
  return true;
}

// Registers the descriptor again with events worked out from the present state. It has to run
// after a change to Busy() or output_, or the loop goes on polling for the old events.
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
  // Flush() and ReadAvailable() may each lose the device, so fd_ is checked again before each
  // further use.
  if (fd_ >= 0 && (revents & POLLIN)) ReadAvailable();
  if (fd_ >= 0 && (revents & (POLLERR | POLLHUP | POLLNVAL))) {
    Lose("the device hung up");
    return;
  }
  Process();
}

void GadgetServer::ReadAvailable() {
  readBuffer_.resize(kReadBytes);
  ssize_t got;
  do {
    got = read(fd_, readBuffer_.data(), readBuffer_.size());
  } while (got < 0 && errno == EINTR);
  // Nothing to read after all; the device stays open.
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (got < 0) {
    Lose(std::string("read: ") + std::strerror(errno));
    return;
  }
  if (got == 0) {
    Lose("end of file");
    return;
  }
  stream_.Feed(readBuffer_.data(), static_cast<size_t>(got));
  // The wait for a frame's rest starts again with every byte that comes.
  if (staleTimer_ != 0) loop_.Cancel(staleTimer_);
  staleTimer_ = 0;
}

// Handles buffered frames until one makes the box busy or no whole frame is left. Frames held back
// stay in stream_ until a later call, from the delay timer, a device event or a return.
void GadgetServer::Process() {
  while (!Busy()) {
    const auto frame = stream_.Next();
    if (!frame) break;
    Handle(*frame);
  }
  // SkippedBytes() is a running total, so only the growth is reported: 12 noted before and 20 now
  // gives 8.
  if (stream_.SkippedBytes() != skippedNoted_) {
    Note("skipped " + std::to_string(stream_.SkippedBytes() - skippedNoted_) +
         " bytes outside frames");
    skippedNoted_ = stream_.SkippedBytes();
  }
  if (!Busy() && stream_.Pending() > 0 && staleTimer_ == 0) ArmStaleTimer();
  Watch();
}

void GadgetServer::Handle(const std::vector<uint8_t>& frame) {
  const BoxAnswer answer = model_.Exchange(frame.data(), frame.size());
  onChange_();
  if (verbose_) Note(DescribeExchange(frame.data(), frame.size(), answer));
  if (answer.delayMs > 0) {
    delayTimer_ = loop_.After(std::chrono::milliseconds(answer.delayMs), [this, answer] {
      delayTimer_ = 0;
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
      // Queued before GoAway() below, so that the unbinding finds the reply in output_ and waits
      // for it.
      output_.push_back(*answer.reply);
      Flush();
    } else {
      ++lostReplies_;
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
    const ssize_t put = write(fd_, reply.data() + outputDone_, reply.size() - outputDone_);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (put < 0) {
      Lose(std::string("write: ") + std::strerror(errno));
      return;
    }
    // outputDone_ counts the bytes written of the front reply only: when 512 of 600 are taken, the
    // next write starts at 512 and offers 88.
    outputDone_ += static_cast<size_t>(put);
    if (outputDone_ == reply.size()) {
      output_.pop_front();
      outputDone_ = 0;
    }
  }
  UnbindWhenFlushed();
  Watch();
}

// Gives up the open device and starts the attempts to open it again. A second call finds fd_ at -1
// and does nothing. Replies still queued count as lost, a partly written one included.
void GadgetServer::Lose(const std::string& what) {
  if (fd_ < 0) return;
  if (!lostNoted_) Note(device_ + ": " + what + "; opening it again");
  lostNoted_ = true;
  loop_.Unwatch(fd_);
  close(fd_);
  fd_ = -1;
  // Whatever was on its way belonged to the host that went away.
  lostReplies_ += output_.size();
  output_.clear();
  outputDone_ = 0;
  // The start of a frame from before the loss must not be joined to bytes read after the
  // reopening.
  stream_.Clear();
  if (staleTimer_ != 0) loop_.Cancel(staleTimer_);
  staleTimer_ = 0;
  // With output_ emptied, an unbinding that waited for it can go ahead.
  UnbindWhenFlushed();
  ScheduleReopen();
  onChange_();
}

// Keeps at most one attempt pending, and each failed attempt plans the next.
void GadgetServer::ScheduleReopen() {
  if (reopenTimer_ != 0) return;
  reopenTimer_ = loop_.After(times_.reopen, [this] {
    // Reset first, or the ScheduleReopen() below would take this timer for a pending one and stop
    // trying.
    reopenTimer_ = 0;
    int err = 0;
    if (!OpenDevice(&err)) {
      ScheduleReopen();
      return;
    }
    onChange_();
    Process();
  });
}

// The handler only arms itself again. Its effect is to end the wait in poll() at a regular
// interval, so that the loop polls the device afresh; it runs from Open() until Close().
void GadgetServer::Repoll() {
  repollTimer_ = loop_.After(times_.repoll, [this] {
    repollTimer_ = 0;
    Repoll();
  });
}

void GadgetServer::ArmStaleTimer() {
  staleTimer_ = loop_.After(times_.staleFrame, [this] {
    staleTimer_ = 0;
    if (Busy() || stream_.Pending() == 0) return;
    ++staleFrames_;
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
  if (staleTimer_ != 0) loop_.Cancel(staleTimer_);
  staleTimer_ = 0;
  if (!udcFile_.empty()) {
    unbindWanted_ = true;
    UnbindWhenFlushed();
  }
  // A second departure replaces the planned return, so the time away counts from the latest one.
  if (returnTimer_ != 0) loop_.Cancel(returnTimer_);
  returnTimer_ = loop_.After(away, [this] {
    returnTimer_ = 0;
    ComeBack();
  });
  onChange_();
}

void GadgetServer::UnbindWhenFlushed() {
  if (!unbindWanted_ || !output_.empty() || graceTimer_ != 0) return;
  graceTimer_ = loop_.After(times_.leaveGrace, [this] {
    graceTimer_ = 0;
    if (!unbindWanted_) return;
    unbindWanted_ = false;
    std::string current, why;
    if (ReadUdc(udcFile_, &current, &why) && !current.empty()) udcName_ = current;
    if (!WriteUdc(udcFile_, "", &why)) {
      std::cerr << name_ << ": cannot unbind the gadget: " << why << '\n';
      return;
    }
    unbound_ = true;
    Note("left the USB bus (unbound from " + udcName_ + ")");
  });
}

void GadgetServer::ComeBack() {
  // The return overrides an unbinding that is still waiting for output or for its grace time;
  // otherwise the gadget would leave the bus after the box is back.
  unbindWanted_ = false;
  if (graceTimer_ != 0) loop_.Cancel(graceTimer_);
  graceTimer_ = 0;
  if (unbound_) {
    std::string why;
    if (WriteUdc(udcFile_, udcName_, &why)) {
      unbound_ = false;
      Note("back on the USB bus (bound to " + udcName_ + ")");
    } else {
      std::cerr << name_ << ": cannot bind the gadget again: " << why << '\n';
    }
  }
  model_.ComeBack();
  // Bytes left from the time away are dropped before Process() looks for new requests.
  stream_.Clear();
  Note("back");
  onChange_();
  Process();
}

}  // namespace qx740::sim
