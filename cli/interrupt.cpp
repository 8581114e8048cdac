#include "cli/interrupt.h"

#include <signal.h>

#include <csignal>

#include "cli/exit_codes.h"

namespace qx740::cli {
namespace {

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_repeatEnds = 1;

void OnSignal(int signal) {
  if (g_signal != 0 && g_repeatEnds != 0) {
    // The second one: no more waiting.
    std::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  g_signal = signal;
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

}  // namespace qx740::cli
