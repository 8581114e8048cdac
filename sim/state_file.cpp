/*
 * Builds the state file's text around long base64 values without copying them, then replaces the
 * file in one step. Placeholder stores a view of each value and returns a short marker string for
 * the JSON; Pieces cuts the dumped text at those markers and lists views of the text and the
 * values in file order; WriteStateFile writes that list. The views own nothing, so the dump and
 * the values must live until the write is done.
 */
#include "sim/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>

namespace qx740::sim {

StateText::StateText() {
  std::random_device random;
  // The fixed part, 16 hex digits, a dash and the zero byte take 32 of the 40 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "@@qx740-bytes-%08x%08x-", random(), random());
  marker_ = text;
}

nlohmann::json StateText::Placeholder(std::string_view base64) {
  values_.push_back(base64);
  return marker_ + std::to_string(values_.size() - 1) + "@@";
}

std::vector<std::string_view> StateText::Pieces(const std::string& dumped) const {
  static constexpr std::string_view kQuote = "\"";
  // The match includes the JSON string's opening quote, so both of the dump's quotes are cut out
  // and kQuote stands in for them.
  const std::string start = "\"" + marker_;
  std::vector<std::string_view> pieces;
  const std::string_view text = dumped;
  size_t done = 0;
  for (size_t at; (at = text.find(start, done)) != std::string_view::npos;) {
    const size_t digits = at + start.size();
    size_t index = 0;
    // Parsing stops at the first character that is no digit, so after "12@@" begins the closing
    // mark, end points at "@@".
    const auto [end, ec] = std::from_chars(text.data() + digits, text.data() + text.size(), index);
    const size_t after = static_cast<size_t>(end - text.data());
    if (ec != std::errc() || index >= values_.size() || text.substr(after, 3) != "@@\"") {
      break;  // cannot happen with our own placeholders; keep the rest as it is
    }
    pieces.push_back(text.substr(done, at - done));
    pieces.push_back(kQuote);
    pieces.push_back(values_[index]);
    pieces.push_back(kQuote);
    done = after + 3;
  }
  pieces.push_back(text.substr(done));
  return pieces;
}

std::string DumpState(const nlohmann::json& state) {
  return state.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool WriteStateFile(const std::string& path, const std::vector<std::string_view>& pieces,
                    std::string* why) {
  // A fresh file of an unpredictable name in the target's folder, created
  // exclusively (mkstemp: O_EXCL, mode 0600): a name planted beforehand, a
  // symbolic link say, is never opened.
  std::string temp = path + ".XXXXXX";
  // mkostemp fills in the X's inside temp, so the rename and the unlink below use the real name.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *why = temp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, 0600) == 0;
  for (const std::string_view piece : pieces) {
    size_t done = 0;
    // write may take only part of a piece; the loop goes on from done.
    while (ok && done < piece.size()) {
      const ssize_t n = write(fd, piece.data() + done, piece.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
  }
  // Closing can still report a failed write, so it comes before the rename.
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    *why = path + ": " + std::strerror(errno);
    unlink(temp.c_str());
  }
  return ok;
}

}  // namespace qx740::sim
