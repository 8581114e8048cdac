#pragma once
// A step of USB work run on a helper thread while the GUI thread waits for
// it: one exchange (a request's write and the read of its reply), or a run
// of exchanges that belong together (the chunks of one slice of a firmware
// upload, handed over once rather than chunk by chunk). The work stays
// synchronous for its caller: while it waits, the GUI thread handles no
// input, no timer tick and no socket (no click, key or datagram, no
// detection tick, no upload slice) and deletes no object (what deleteLater
// asked for meanwhile goes when the step has ended), but it keeps the
// window painted and answers the window manager, so that a scan of several
// seconds never looks hung. A step that has not ended after kWaitCursorMs
// shows the wait cursor until it ends.
//
// Qt's own event loop leaves out input and timers when asked, but not every
// platform leaves out sockets, and none leaves out posted calls: while a
// step waits, socket activations are held back (the socket stays readable,
// so they come again afterwards), and a handler that starts a command waits
// for its turn through RunWhenIdle (ui/support/when_idle.h).

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qx740 {

class ExchangeRunner {
 public:
  static constexpr int kWaitCursorMs = 300;

  ExchangeRunner();
  ~ExchangeRunner();
  ExchangeRunner(const ExchangeRunner&) = delete;
  ExchangeRunner& operator=(const ExchangeRunner&) = delete;

  // Runs step on the helper thread and returns true once it has ended.
  // The step may run several exchanges: a link operation tells by
  // OnHelper() that it is called from inside one and must not start another.
  // Called again while a step runs (from an event handled meanwhile), it
  // runs nothing and returns false: steps never overlap.
  bool Run(const std::function<void()>& step);
  // A step is under way (GUI thread).
  bool Running() const { return running_; }
  // A step of any runner is under way (GUI thread).
  static bool AnyRunning();

  // True on the helper thread, inside a step.
  bool OnHelper() const { return std::this_thread::get_id() == thread_.get_id(); }
  // A log line from inside a step; the GUI thread gets them all when the
  // step has ended.
  void Defer(std::string line);
  std::vector<std::string> TakeDeferred();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void()>* step_ = nullptr;
  bool finished_ = false;
  bool quit_ = false;
  bool running_ = false;  // GUI thread only
  std::vector<std::string> deferred_;
  std::thread thread_;
};

}  // namespace qx740
