#include "cli/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "protocol/secret_wipe.h"

namespace qx740::cli {
namespace {

// Restores the terminal's echo when the read is over, however it ends: a
// return, an exception, a signal that ends the program at once.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    restoredOnAbruptEnd_.emplace(saved_);
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    // TCSANOW: what was typed before an interrupt is not waited for.
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
  std::optional<TerminalRestoredOnAbruptEnd> restoredOnAbruptEnd_;
};

}  // namespace

Secret::~Secret() {
  WipeBytes(bytes_.data(), bytes_.size());
}

void ReadSecretInto(Secret& secret, int fd) {
  secret.size_ = 0;
  secret.tooLong_ = false;
  // A signal ends the read at once; between the check and the wait none
  // can slip in.
  const SignalsHeld held;
  // One byte at a time: whatever follows the line is left for others.
  for (;;) {
    if (!held.WaitReadable(fd)) break;
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (secret.size_ < secret.bytes_.size()) {
      secret.bytes_[secret.size_++] = c;
    } else {
      secret.tooLong_ = true;
    }
    WipeBytes(&c, 1);
  }
  if (secret.size_ > 0 && secret.bytes_[secret.size_ - 1] == '\r') {
    secret.bytes_[--secret.size_] = 0;
  }
}

void ReadSecret(Secret& secret, const std::string& prompt, bool mayPrompt) {
  if (!StdinIsTerminal()) {
    ReadSecretInto(secret, STDIN_FILENO);
    StopIfInterrupted();
    return;
  }
  if (!mayPrompt) {
    FailUsage("with --json the " + prompt + " must come on standard input, not from a terminal");
  }
  std::fprintf(stderr, "%s: ", prompt.c_str());
  std::fflush(stderr);
  {
    EchoOff echoOff;
    ReadSecretInto(secret, STDIN_FILENO);
  }
  if (Interrupted()) {
    // The prompt's line is still open: the message goes below it.
    std::fputc('\n', stderr);
    StopIfInterrupted();
  }
}

}  // namespace qx740::cli
