#pragma once
// The box that a subcommand talks to: the search on the link, the choice of
// box (--device, else the first found, as the window does), the read time
// limit, and --verbose logging. While a session lives, the command routines
// use its link.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/context.h"
#include "cli/logging_link.h"
#include "usb/usb_link.h"

namespace qx740::cli {

// Every path on the link that belongs to a box, in search order (real boxes
// first, then virtual ones). Diagnostic lines of the search go to stderr,
// each only once per run.
std::vector<std::string> FindBoxPaths();

bool IsVirtualPath(const std::string& path);

class BoxSession {
 public:
  // Chooses the box; throws CommandFailure with kExitNoBox when there is
  // none (or none at options.device).
  explicit BoxSession(const GlobalOptions& options);
  ~BoxSession();
  BoxSession(const BoxSession&) = delete;
  BoxSession& operator=(const BoxSession&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  UsbLink usb_;
  std::unique_ptr<LoggingLink> logging_;
};

}  // namespace qx740::cli
