#include "cli/interrupt.h"

#include <signal.h>

#include <csignal>

#include "cli/exit_codes.h"

namespace qx740::cli {
namespace {

volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int signal) {
  if (g_signal != 0) {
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

bool Interrupted() {
  return g_signal != 0;
}

void StopIfInterrupted() {
  if (g_signal != 0) throw CommandFailure(kExitInterrupted, "interrupted");
}

}  // namespace qx740::cli
