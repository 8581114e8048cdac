/*
 * Reads and writes a small attribute file with one system call each way, repeated only when a
 * signal interrupts it.
 */
#include "sim/udc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx740::sim {
namespace {

bool Fail(std::string* why, const std::string& path, int err) {
  *why = path + ": " + std::strerror(err);
  return false;
}

}  // namespace

bool ReadUdc(const std::string& path, std::string* name, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(why, path, errno);
  char buf[256];
  ssize_t got;
  do {
    got = read(fd, buf, sizeof buf);
  } while (got < 0 && errno == EINTR);
  // Saved first, because close may change errno.
  const int err = errno;
  close(fd);
  if (got < 0) return Fail(why, path, err);
  std::string text(buf, static_cast<size_t>(got));
  // An attribute holding only a line end becomes an empty name.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  *name = text;
  return true;
}

bool WriteUdc(const std::string& path, const std::string& name, std::string* why) {
  // Without O_CREAT a wrong path fails instead of leaving an ordinary file there.
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return Fail(why, path, errno);
  // configfs takes an attribute in one write.
  const std::string line = name + "\n";
  ssize_t put;
  do {
    put = write(fd, line.data(), line.size());
  } while (put < 0 && errno == EINTR);
  const int err = errno;
  close(fd);
  if (put < 0) return Fail(why, path, err);
  // The rest cannot follow in a second write, so a partial one counts as an I/O error.
  if (static_cast<size_t>(put) != line.size()) return Fail(why, path, EIO);
  return true;
}

}  // namespace qx740::sim
