#include "cli/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/exit_codes.h"
#include "cli/output.h"
#include "protocol/frame.h"

namespace qx740::cli {
namespace {

std::string ReadLine() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Restores the terminal's echo when the read is over, however it ends.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::string ReadSecret(const std::string& prompt, bool mayPrompt) {
  if (!StdinIsTerminal()) return ReadLine();
  if (!mayPrompt) {
    FailUsage("with --json the " + prompt + " must come on standard input, not from a terminal");
  }
  std::fprintf(stderr, "%s: ", prompt.c_str());
  std::fflush(stderr);
  EchoOff echoOff;
  return ReadLine();
}

void WipeBytes(void* data, size_t size) {
  volatile auto* bytes = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = 0;
}

void WipeSecret(std::string& secret) {
  WipeBytes(secret.data(), secret.size());
  secret.clear();
}

void WipeFrameBuffers() {
  WipeBytes(data_buf, sizeof data_buf);
  WipeBytes(com_wbuf, sizeof com_wbuf);
  WipeBytes(com_rbuf, sizeof com_rbuf);
}

}  // namespace qx740::cli
