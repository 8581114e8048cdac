#pragma once
// Captures everything this process writes to stdout and stderr, so that a
// test can show that a secret never reached either.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace qx740::e2e {

class OutputCapture {
 public:
  OutputCapture() {
    std::fflush(nullptr);
    char name[] = "/tmp/qx740-e2e-output-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) return;
    unlink(name);
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    dup2(file_, STDOUT_FILENO);
    dup2(file_, STDERR_FILENO);
  }
  // Left early (a failed check): what was captured goes to stderr after
  // all, so that the failure's own report is not lost.
  ~OutputCapture() {
    if (file_ < 0) return;
    const std::string text = Stop();
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  bool Active() const { return file_ >= 0; }

  // Restores the streams; returns what was written meanwhile.
  std::string Stop() {
    if (file_ < 0) return text_;
    std::fflush(nullptr);
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
    lseek(file_, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(file_, buffer, sizeof buffer)) > 0;)
      text_.append(buffer, static_cast<size_t>(n));
    close(file_);
    file_ = -1;
    return text_;
  }

 private:
  int file_ = -1;
  int savedOut_ = -1;
  int savedErr_ = -1;
  std::string text_;
};

}  // namespace qx740::e2e
