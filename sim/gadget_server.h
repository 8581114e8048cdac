#pragma once
// Serves one simulated box over the character device of a USB printer
// gadget (/dev/g_printer0 on the box), as the box's own software does.
//
// The device is a byte stream without write boundaries, so requests are cut
// out of it by their header (FrameStream) and answered one after the other:
// while a delayed reply waits or a reply cannot be written yet, no further
// request is read. The device is never read while it has nothing: the
// server waits in poll(), which the gadget also needs to queue its receive
// buffers again after a host's soft reset. When the host goes away or the
// gadget is unbound, the device is closed and opened again periodically;
// the program goes on.
//
// When the box leaves the link (restart, unplug fault) it unbinds the
// gadget through its configfs UDC attribute, when given one, and binds it
// again after the away time; without one it only ignores requests meanwhile.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/event_loop.h"
#include "sim/model/box_model.h"
#include "sim/model/frame_stream.h"

namespace qx740::sim {

struct GadgetTimes {
  std::chrono::milliseconds restart{3000};  // away after a restart
  std::chrono::milliseconds replug{5000};   // away after an unplug
  // How often a device that went away is opened again.
  std::chrono::milliseconds reopen{200};
  // poll() is entered afresh at least this often, so that a soft reset
  // that wakes nobody still gets the receive buffers queued again.
  std::chrono::milliseconds repoll{250};
  // A frame whose rest has not come for this long is given up on: a host
  // writes a request in one transfer, so its pieces follow each other closely.
  std::chrono::milliseconds staleFrame{1000};
  // Between the last reply and unbinding, so that the host can read it.
  std::chrono::milliseconds leaveGrace{250};
};

class GadgetServer {
 public:
  // udcFile may be empty. onChange runs after every request the box
  // handled, whenever it leaves or returns and when the device closes or
  // opens again.
  GadgetServer(EventLoop& loop, std::string name, std::string device, std::string udcFile,
               BoxModel& model, GadgetTimes times, std::function<void()> onChange, bool verbose);
  ~GadgetServer();
  GadgetServer(const GadgetServer&) = delete;
  GadgetServer& operator=(const GadgetServer&) = delete;

  // Opens the device (a device without a host yet is opened later) and
  // reads the UDC attribute; false with a reason when either cannot be used.
  bool Open(std::string* why);
  // Closes the device; binds the gadget again if this server unbound it.
  void Close();

  const std::string& Name() const { return name_; }
  const std::string& Device() const { return device_; }
  // The box is on the link (not restarting or unplugged).
  bool Present() const { return !model_.Away(); }
  // What the stream held besides frames, for the state file.
  nlohmann::json StreamJson() const;

 private:
  bool OpenDevice(int* error);
  void Watch();
  void OnEvents(short revents);
  void ReadAvailable();
  void Process();
  void Handle(const std::vector<uint8_t>& frame);
  void Finish(const BoxAnswer& answer);
  void Flush();
  bool Busy() const { return delayTimer_ != 0 || !output_.empty(); }
  void Lose(const std::string& what);
  void ScheduleReopen();
  void Repoll();
  void ArmStaleTimer();
  void GoAway(AwayReason reason);
  void UnbindWhenFlushed();
  void ComeBack();
  void Note(const std::string& line) const;

  EventLoop& loop_;
  std::string name_;
  std::string device_;
  std::string udcFile_;
  BoxModel& model_;
  GadgetTimes times_;
  std::function<void()> onChange_;
  bool verbose_;

  int fd_ = -1;
  bool lostNoted_ = false;  // "device gone" said once until it is back
  std::vector<uint8_t> readBuffer_;
  FrameStream stream_;
  uint64_t skippedNoted_ = 0;
  uint64_t staleFrames_ = 0;
  uint64_t lostReplies_ = 0;
  // Replies not yet written whole, oldest first; the first may be begun.
  std::deque<std::vector<uint8_t>> output_;
  size_t outputDone_ = 0;

  std::string udcName_;  // the controller to bind to again
  bool unbindWanted_ = false;
  bool unbound_ = false;

  EventLoop::TimerId delayTimer_ = 0;
  EventLoop::TimerId reopenTimer_ = 0;
  EventLoop::TimerId repollTimer_ = 0;
  EventLoop::TimerId staleTimer_ = 0;
  EventLoop::TimerId graceTimer_ = 0;
  EventLoop::TimerId returnTimer_ = 0;
};

}  // namespace qx740::sim
