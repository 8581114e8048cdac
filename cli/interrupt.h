#pragma once
// Ctrl+C, SIGTERM and SIGHUP end a command at the next point between two exchanges,
// so that the program still ends normally: the system's printer driver,
// detached from the box for the exchanges, is bound to it again at exit,
// and the box is never left in the middle of an exchange. A signal that
// comes while the box is waited for is told at once, with how long the wait
// may still take. A second signal ends the program at once (the terminal's
// echo, if a prompt turned it off, restored first).

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <optional>

namespace qx740::cli {

void InstallInterruptHandlers();

// Throws the failure that ends the command (exit 130) once a signal came.
// Every command calls it after its exchanges, before it reports: a command
// stopped by the operator never reports success.
void StopIfInterrupted();

// For a worker of a batch: a repeated signal (the run passing a stop on,
// then dying) does not end it at once; it stops after the exchange under
// way, so that its box is recorded. A closed standard output is ignored.
// A worker tells nothing of its waits: its run speaks for it.
void FinishTheExchangeOnRepeat();

// Whether a signal came (SIGINT, SIGTERM or SIGHUP).
bool Interrupted();

// While it lives, the box is waited for until `end` (none: without limit):
// a signal then says on stderr "stopping: waiting at most N s for the box
// to answer".
class BoxWait {
 public:
  explicit BoxWait(std::optional<std::chrono::steady_clock::time_point> end);
  ~BoxWait();
  BoxWait(const BoxWait&) = delete;
  BoxWait& operator=(const BoxWait&) = delete;
};

// While it lives, a signal that ends the program at once first puts the
// terminal back as `saved` describes (its echo, after a password prompt).
class TerminalRestoredOnAbruptEnd {
 public:
  explicit TerminalRestoredOnAbruptEnd(const termios& saved);
  ~TerminalRestoredOnAbruptEnd();
  TerminalRestoredOnAbruptEnd(const TerminalRestoredOnAbruptEnd&) = delete;
  TerminalRestoredOnAbruptEnd& operator=(const TerminalRestoredOnAbruptEnd&) = delete;
};

// Blocks SIGINT, SIGTERM and SIGHUP while it lives, so that a wait can
// check for a signal and then sleep without a signal slipping in between.
// Waits on fd with ppoll under the mask from before.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // Waits until fd can be read (or is closed); false when a signal came
  // first.
  bool WaitReadable(int fd) const;

 private:
  sigset_t before_{};
};

}  // namespace qx740::cli
