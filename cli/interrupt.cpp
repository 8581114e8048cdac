#include "cli/interrupt.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "cli/exit_codes.h"

namespace qx740::cli {
namespace {

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_repeatEnds = 1;

// The end of the box wait under way, in nanoseconds of the monotonic clock
// (the steady clock's own); 0 when none is, kNoEnd for one without limit.
constexpr int64_t kNoEnd = -1;
std::atomic<int64_t> g_waitEndNs{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "read in a signal handler");

// The terminal as a prompt found it, put back before an abrupt end.
termios g_savedTerminal{};
std::atomic<bool> g_terminalSaved{false};

int64_t MonotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Only async-signal-safe calls from here on: write(2) and hand-made digits.
void WriteText(const char* text) {
  size_t size = 0;
  while (text[size] != '\0')
    ++size;
  const ssize_t ignored = write(STDERR_FILENO, text, size);
  (void)ignored;
}

void WriteNumber(int64_t value) {
  char digits[24];
  size_t at = sizeof digits;
  digits[--at] = '\0';
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && at > 0);
  WriteText(digits + at);
}

void TellTheWait() {
  const int64_t end = g_waitEndNs.load();
  if (end == 0 || g_repeatEnds == 0) return;
  if (end == kNoEnd) {
    WriteText(
        "qx740ctl: stopping: waiting for the box to answer (no time limit; Ctrl+C again "
        "ends at once)\n");
    return;
  }
  const int64_t left = end - MonotonicNowNs();
  // Whole seconds, rounded up: never less than the wait may take.
  const int64_t seconds = left <= 0 ? 0 : (left + 999'999'999) / 1'000'000'000;
  WriteText("qx740ctl: stopping: waiting at most ");
  WriteNumber(seconds);
  WriteText(" s for the box to answer\n");
}

void OnSignal(int signal) {
  if (g_signal != 0 && g_repeatEnds != 0) {
    // The second one: no more waiting.
    if (g_terminalSaved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  const bool first = g_signal == 0;
  g_signal = signal;
  if (first) TellTheWait();
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // The terminal closing is an end like any other: after the exchange
  // under way, with everything recorded.
  sigaction(SIGHUP, &action, nullptr);
}

void FinishTheExchangeOnRepeat() {
  g_repeatEnds = 0;
  // The run reads what a worker writes; a run that is gone must not end
  // the worker in the middle of an exchange either.
  std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() {
  return g_signal != 0;
}

void StopIfInterrupted() {
  if (g_signal != 0) throw CommandFailure(kExitInterrupted, "interrupted");
}

BoxWait::BoxWait(std::optional<std::chrono::steady_clock::time_point> end) {
  if (!end) {
    g_waitEndNs.store(kNoEnd);
    return;
  }
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end->time_since_epoch());
  g_waitEndNs.store(ns.count() > 0 ? ns.count() : 1);
}

BoxWait::~BoxWait() {
  g_waitEndNs.store(0);
}

TerminalRestoredOnAbruptEnd::TerminalRestoredOnAbruptEnd(const termios& saved) {
  g_savedTerminal = saved;
  g_terminalSaved.store(true);
}

TerminalRestoredOnAbruptEnd::~TerminalRestoredOnAbruptEnd() {
  g_terminalSaved.store(false);
}

SignalsHeld::SignalsHeld() {
  const sigset_t stop = StopSignals();
  sigprocmask(SIG_BLOCK, &stop, &before_);
}

SignalsHeld::~SignalsHeld() {
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

bool SignalsHeld::WaitReadable(int fd) const {
  for (;;) {
    if (Interrupted()) return false;
    pollfd p{fd, POLLIN, 0};
    // The signals are let through only while ppoll sleeps.
    if (ppoll(&p, 1, nullptr, &before_) > 0) return true;
    if (errno != EINTR) return true;  // the read that follows tells the error
  }
}

}  // namespace qx740::cli
