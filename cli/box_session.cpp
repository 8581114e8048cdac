#include "cli/box_session.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "cli/exit_codes.h"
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
  UsbLink identifiers;
  identifiers.UseBoxIdentifiers();
  const std::string search = identifiers.SearchText();
  std::vector<std::string> boxes;
  std::copy_if(all.begin(), all.end(), std::back_inserter(boxes),
               [&](const std::string& path) { return path.find(search) != std::string::npos; });
  return boxes;
}

bool IsVirtualPath(const std::string& path) {
  return path.rfind(kVirtualPathPrefix, 0) == 0;
}

BoxSession::BoxSession(const GlobalOptions& options) {
  const auto boxes = FindBoxPaths();
  if (options.device.empty()) {
    if (boxes.empty()) throw CommandFailure(kExitNoBox, "no box found on the link");
    path_ = boxes.front();
  } else {
    if (std::find(boxes.begin(), boxes.end(), options.device) == boxes.end()) {
      throw CommandFailure(kExitNoBox, "no box found at " + options.device);
    }
    path_ = options.device;
  }
  usb_.UseBoxIdentifiers();
  usb_.USB.PrintAddr = path_;
  usb_.USB.isFindPrint = true;
  if (options.timeoutMs > 0) usb_.SetReadTimeLimitMs(options.timeoutMs);
  usb_.SetLogSink(ShowDiagnosticOnce);
  if (options.verbose) usb_.SetDetailSink([](const std::string& line) { PrintDiagnostic(line); });
  if (options.verbose) {
    logging_ = std::make_unique<LoggingLink>(usb_, [](const std::string& text) {
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    });
    SetCommandLink(logging_.get());
  } else {
    SetCommandLink(&usb_);
  }
}

BoxSession::~BoxSession() {
  SetCommandLink(nullptr);
}

}  // namespace qx740::cli
