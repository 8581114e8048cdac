#pragma once
// The box that a subcommand talks to: the search on the link, the choice of
// box, the read time limit, and --verbose logging. While a session lives,
// the command routines use its link.
//
// The choice: --device names a box by its path, by the part of it after the
// last '#' (SIM0002, 1-1.4) or by its number in the last `list` (1, 2, ...;
// a number that names another box now is refused). Without
// --device a lone box is used; with several, a query uses the first and
// names it on stderr, while a command that changes a box is refused (a
// restart of the first would otherwise send the next command to another).

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/context.h"
#include "cli/logging_link.h"
#include "cli/stoppable_link.h"
#include "usb/usb_link.h"

namespace qx740::cli {

// Every path on the link that belongs to a box, in search order (real boxes
// first, then virtual ones). Diagnostic lines of the search go to stderr,
// each only once per run.
std::vector<std::string> FindBoxPaths();

bool IsVirtualPath(const std::string& path);

// The box's short name, in the grammar of the backend that made the path
// (SIM0002, 1-1.4); empty when it has none.
std::string PathTail(const std::string& path);

enum class BoxUse {
  kQuery,   // reads from the box
  kChange,  // changes the box (settings, firmware, restart)
};

// The box that --device names among boxes (in search order): the whole
// path, the part after its last '#', or its number (1-based); empty when
// none matches. Throws a usage failure when the short form fits several.
// A number must name the box it named when the boxes were last listed
// (cli/last_list.h), else it is refused (exit 3 when that box is away, 2
// when it moved); without a list to hold it against, only a query takes it.
std::string ResolveDevice(const std::string& device, const std::vector<std::string>& boxes,
                          BoxUse use);

class BoxSession {
 public:
  // Chooses the box; throws CommandFailure with kExitNoBox when there is
  // none (or none at options.device).
  BoxSession(const GlobalOptions& options, BoxUse use);
  ~BoxSession();
  BoxSession(const BoxSession&) = delete;
  BoxSession& operator=(const BoxSession&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  StoppableUsbLink usb_;
  std::unique_ptr<LoggingLink> logging_;
};

}  // namespace qx740::cli
