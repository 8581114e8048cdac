#pragma once
// Ctrl+C, SIGTERM and SIGHUP end a command at the next point between two exchanges,
// so that the program still ends normally: the system's printer driver,
// detached from the box for the exchanges, is bound to it again at exit,
// and the box is never left in the middle of an exchange. A second signal
// ends the program at once.

namespace qx740::cli {

void InstallInterruptHandlers();

// Throws the failure that ends the command (exit 130) once a signal came.
void StopIfInterrupted();

// For a worker of a batch: a repeated signal (the run passing a stop on,
// then dying) does not end it at once; it stops after the exchange under
// way, so that its box is recorded. A closed standard output is ignored.
void FinishTheExchangeOnRepeat();

// Whether a signal came (SIGINT, SIGTERM or SIGHUP).
bool Interrupted();

}  // namespace qx740::cli
