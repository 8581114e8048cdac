/*
 * Finds the boxes on the link, settles which one a command means and installs the link that the
 * command routines use. The BoxSession constructor searches, lets ResolveDevice interpret
 * --device, sets up usb_ for the chosen path and registers it, or a logging wrapper around it.
 * ResolveDevice tries the whole path, then the tail, then a number, which ResolveNumber holds
 * against the numbering last remembered. The registrations point into the session, so the
 * destructor withdraws them.
 */
#include "cli/box_session.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "cli/exit_codes.h"
#include "cli/last_list.h"
#include "cli/output.h"
#include "usb/virtual_dir.h"

namespace qx740::cli {
namespace {

// The link's diagnostic lines (permission hints and the like), each shown
// once: a search that repeats (restart --wait) must not repeat them.
void ShowDiagnosticOnce(const std::string& line) {
  static std::set<std::string> shown;
  if (shown.insert(line).second) PrintDiagnostic(line);
}

}  // namespace

std::vector<std::string> FindBoxPaths() {
  std::vector<std::string> all;
  TUSBHelper(ShowDiagnosticOnce).SearchDevice(all);
  // This link serves just to supply the search text of the box identifiers; found paths without
  // that text are dropped. The copy keeps the search order, on which the box numbers rest.
  UsbLink identifiers;
  identifiers.UseBoxIdentifiers();
  const std::string search = identifiers.SearchText();
  std::vector<std::string> boxes;
  std::copy_if(all.begin(), all.end(), std::back_inserter(boxes),
               [&](const std::string& path) { return path.find(search) != std::string::npos; });
  return boxes;
}

bool IsVirtualPath(const std::string& path) {
  // Searching backwards from position 0 can match at the start alone, which makes this a prefix
  // test.
  return path.rfind(kVirtualPathPrefix, 0) == 0;
}

std::string PathTail(const std::string& path) {
  return DeviceShortName(path);
}

namespace {

// The boxes with their numbers, for a message; the numbering shown is kept,
// as `list` keeps its own, for --device N.
std::string NumberedList(const std::vector<std::string>& boxes) {
  RememberNumbering(boxes);
  std::string text;
  for (size_t i = 0; i < boxes.size(); ++i) {
    text += "\n  " + std::to_string(i + 1) + "  " + PlainText(boxes[i]);
  }
  return text;
}

bool IsNumber(const std::string& device) {
  // At most four digits keeps std::stoul in ResolveNumber from overflowing, and the empty check is
  // needed because all_of is true for empty text.
  return !device.empty() && device.size() <= 4 &&
         std::all_of(device.begin(), device.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What --device takes for path without a number that can move: the part
// after its last '#' when no other box shares it, else the whole path.
std::string StableName(const std::string& path, const std::vector<std::string>& boxes) {
  const std::string tail = PathTail(path);
  // The path itself is skipped, so the count is of other boxes with the same tail. The path may
  // also be absent from boxes, when a listed box has left.
  const auto sharing = std::count_if(boxes.begin(), boxes.end(), [&](const std::string& other) {
    return other != path && PathTail(other) == tail;
  });
  return tail.empty() || sharing > 0 ? "'" + path + "'" : tail;
}

// The box that number names now, held against the numbering last shown.
std::string ResolveNumber(const std::string& device, const std::vector<std::string>& boxes,
                          BoxUse use) {
  const size_t number = std::stoul(device);
  // "0" passes IsNumber, so the lower bound is needed to keep number - 1 from wrapping around. Out
  // of range leaves now empty.
  const std::string now = number >= 1 && number <= boxes.size() ? boxes[number - 1] : "";
  const auto last = LastNumbering();
  if (!last || number < 1 || number > last->size()) {
    // Nothing to hold it against: a query reads the box at that number now,
    // a change is not sent on a guess.
    if (use == BoxUse::kQuery || now.empty()) return now;
    FailUsage("--device " + device + ": a number names a box of the last `qx740ctl list`, " +
              (last ? "which had no box " + device : std::string("and none was made yet")) +
              "; run `qx740ctl list`, or name the box by the part after the last '#' (--device " +
              StableName(now, boxes) + ")");
  }
  const std::string& listed = (*last)[number - 1];
  // The same path at the same number means the numbering still holds for this box, even if others
  // have moved.
  if (listed == now) return now;
  const std::string name = StableName(listed, boxes);
  const auto moved = std::find(boxes.begin(), boxes.end(), listed);
  // Say the last list was A, B. If A is unplugged, B becomes number 1, and --device 1 fails here
  // because A is gone. If both are present but swapped, the code goes on to the usage failure
  // below, which gives A's new number, 2.
  if (moved == boxes.end()) {
    throw CommandFailure(
        kExitNoBox,
        "--device " + device + ": box " + device + " of the last list (" + PlainText(listed) +
            ") is not on the link now (restarting or unplugged?); " +
            (now.empty() ? "no box has number " + device + " now"
                         : "number " + device + " is " + PlainText(now) + " now") +
            ". Name the box --device " + name + " once it is back, or run `qx740ctl list` again");
  }
  FailUsage("--device " + device + ": box " + device + " of the last list (" + PlainText(listed) +
            ") is number " + std::to_string(moved - boxes.begin() + 1) + " now; name it --device " +
            name + ", or run `qx740ctl list` again");
}

}  // namespace

std::string ResolveDevice(const std::string& device, const std::vector<std::string>& boxes,
                          BoxUse use) {
  // A whole path is settled first, so a tail shared with another box cannot make it ambiguous.
  if (std::find(boxes.begin(), boxes.end(), device) != boxes.end()) return device;
  std::vector<std::string> byTail;
  // Tails come before numbers, so a box whose tail is "2" wins over box number 2. The check for an
  // empty device keeps it from matching paths that have no tail.
  std::copy_if(
      boxes.begin(), boxes.end(), std::back_inserter(byTail),
      [&](const std::string& path) { return !device.empty() && PathTail(path) == device; });
  if (byTail.size() > 1) {
    FailUsage("--device " + device +
              " fits several boxes; give the whole path or the number:" + NumberedList(boxes));
  }
  if (byTail.size() == 1) return byTail.front();
  if (IsNumber(device)) return ResolveNumber(device, boxes, use);
  return {};
}

BoxSession::BoxSession(const GlobalOptions& options, BoxUse use) {
  const auto boxes = FindBoxPaths();
  if (options.device.empty()) {
    if (boxes.empty()) throw CommandFailure(kExitNoBox, "no box found on the link");
    // A query with several boxes passes this point and takes the first one, with a notice below.
    if (boxes.size() > 1 && use == BoxUse::kChange) {
      FailUsage(std::to_string(boxes.size()) +
                " boxes are on the link; choose one with --device (path, the part after the "
                "last '#', or the number):" +
                NumberedList(boxes));
    }
    path_ = boxes.front();
    if (boxes.size() > 1) {
      PrintDiagnostic("using " + PlainText(path_) + ", the first of " +
                      std::to_string(boxes.size()) + " boxes (--device picks another)");
    }
  } else {
    path_ = ResolveDevice(options.device, boxes, use);
    if (path_.empty()) {
      throw CommandFailure(kExitNoBox,
                           "no box found at " + PlainText(options.device) +
                               (boxes.empty() ? "" : "; the boxes:" + NumberedList(boxes)));
    }
  }
  // The search is already done, so the link gets the chosen path and the found flag directly. The
  // failures to choose a box are thrown above, before anything is registered, because the
  // destructor does not run for a constructor that throws.
  usb_.UseBoxIdentifiers();
  usb_.USB.PrintAddr = path_;
  usb_.USB.isFindPrint = true;
  if (options.timeoutMs > 0) usb_.SetReadTimeLimitMs(options.timeoutMs);
  // The callback holds this session's address, which stays valid because the session cannot be
  // copied or moved.
  SetReplyLimitSource([this](uint16_t cmd) { return usb_.ReadTimeLimitMs(cmd); });
  usb_.SetLogSink(ShowDiagnosticOnce);
  if (options.verbose) usb_.SetDetailSink([](const std::string& line) { PrintDiagnostic(line); });
  if (options.verbose) {
    // The wrapper refers to usb_, so usb_ must stay declared before logging_: members are
    // destroyed in reverse order, and the wrapper goes first. One --verbose logs exchanges, two or
    // more log frames.
    logging_ = std::make_unique<LoggingLink>(
        usb_,
        [](const std::string& text) {
          std::fputs(text.c_str(), stderr);
          std::fflush(stderr);
        },
        options.verbose >= 2 ? LoggingLink::Level::kFrames : LoggingLink::Level::kExchanges);
    SetCommandLink(logging_.get());
  } else {
    SetCommandLink(&usb_);
  }
}

BoxSession::~BoxSession() {
  // This body runs before the members are destroyed, so the command routines are not left with a
  // pointer to a dead link.
  SetCommandLink(nullptr);
  SetReplyLimitSource(nullptr);
}

}  // namespace qx740::cli
