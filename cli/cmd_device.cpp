// list, version, printer, restart: the box on the link and its commands of
// the device list page.

#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/box_session.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/last_list.h"
#include "cli/output.h"
#include "protocol/command.h"
#include "support/fixed_texts.h"

namespace qx740::cli {
namespace {

void RunList(const Context& context, bool quiet) {
  const auto boxes = FindBoxPaths();
  // --device N names the boxes as numbered here from now on. Paths alone
  // (-q, what the shell's completion asks for) show no numbers and keep the
  // numbering the user saw last.
  if (!quiet || context.options.json) RememberNumbering(boxes);
  if (boxes.empty()) throw CommandFailure(kExitNoBox, "no box found on the link");
  if (context.options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (size_t i = 0; i < boxes.size(); ++i) {
      list.push_back({{"number", i + 1},
                      {"path", boxes[i]},
                      {"kind", IsVirtualPath(boxes[i]) ? "virtual" : "usb"},
                      {"default", i == 0}});
    }
    PrintJson({{"boxes", list}});
    return;
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (quiet) {
      std::cout << boxes[i] << '\n';
      continue;
    }
    std::cout << i + 1 << "  " << PlainText(boxes[i]);
    if (i == 0) std::cout << "  (default)";
    std::cout << '\n';
  }
}

void RunVersion(const Context& context) {
  BoxSession session(context.options, BoxUse::kQuery);
  qx740::ReplyTextBuffer info;
  const int32_t result = cmd_get_sysinfo(0, info);
  StopIfInterrupted();
  if (result != 0) FailWithResult(FailureBeforeCode(Msg::kDeviceInfoFailed), result);
  const std::string version(info.UpToFirstZero());
  if (context.options.json) {
    PrintJson({{"device", session.Path()}, {"version", version}});
  } else {
    std::cout << PlainText(version) << '\n';
  }
}

void RunPrinter(const Context& context) {
  BoxSession session(context.options, BoxUse::kQuery);
  int32_t count = 0;
  qx740::ReplyTextBuffer info;
  const int32_t result = cmd_get_usbinfo(0, count, info);
  StopIfInterrupted();
  if (result != 0) FailWithResult(FailureBeforeCode(Msg::kUsbInfoFailed), result);
  const std::string printer(info.UpToFirstZero());
  if (context.options.json) {
    PrintJson({{"device", session.Path()}, {"printer", printer}});
  } else {
    std::cout << PlainText(printer) << '\n';
  }
}

// Scans the link afresh on each call and compares whole path strings, so a box counts as present
// only under exactly this path.
bool PathPresent(const std::string& path) {
  const auto boxes = FindBoxPaths();
  return std::find(boxes.begin(), boxes.end(), path) != boxes.end();
}

// Polls the link until the box at path is present (or absent); false when
// the deadline passes first.
bool WaitForPresence(const std::string& path, bool present,
                     std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono_literals;
  // Presence is tested before the deadline, so a state already reached returns true even if the
  // deadline has passed, and at least one scan takes place.
  while (PathPresent(path) != present) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Checked on each round so that an interrupt takes effect during a wait that may last up to an
    // hour.
    StopIfInterrupted();
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

void RunRestart(const Context& context, int waitSeconds) {
  std::string path;
  {
    BoxSession session(context.options, BoxUse::kChange);
    path = session.Path();
    const int32_t result = cmd_restart(0);
    StopIfInterrupted();
    if (result != 0) FailWithResult(FailureBeforeCode(Msg::kRestartFailed), result);
  }
  bool back = false;
  if (waitSeconds > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    if (!WaitForPresence(path, false, deadline) || !WaitForPresence(path, true, deadline)) {
      throw CommandFailure(kExitExchange, "the box did not come back within " +
                                              std::to_string(waitSeconds) + " seconds");
    }
    back = true;
  }
  if (context.options.json) {
    nlohmann::json out = {{"device", path}, {"restarted", true}};
    if (waitSeconds > 0) out["back"] = back;
    PrintJson(out);
  } else {
    std::cout << (back ? "box restarted and back on the link\n" : "restart sent\n");
  }
}

}  // namespace

void AddDeviceCommands(CLI::App& app, Context& context) {
  auto* list = app.add_subcommand("list", "list the boxes on the link (USB and virtual)");
  SetHelpDetails(*list,
                 "Prints one line per box: its number, its path, and \"(default)\" beside the\n"
                 "first. --device takes the number, the path (quoted) or the part after its\n"
                 "last '#'. A number names the box it had in the last list: while that box\n"
                 "is away (restarting) or after it moved, the number is refused, not taken\n"
                 "for another box. With several boxes, a query without --device uses the\n"
                 "first and a change is refused.\n"
                 "--json fields:\n"
                 "  boxes      array of objects:\n"
                 "    number   number   1, 2, ... as --device takes it\n"
                 "    path     string\n"
                 "    kind     string   \"usb\" or \"virtual\"\n"
                 "    default  boolean  the box a query uses without --device\n");
  auto quiet = std::make_shared<bool>(false);
  list->add_flag("-q,--quiet", *quiet, "paths only, one per line");
  list->callback(
      [&context, quiet] { context.action = [&context, quiet] { RunList(context, *quiet); }; });

  auto* version = app.add_subcommand("version", "print the box's version text");
  SetHelpDetails(*version,
                 "--json fields:\n"
                 "  device   string  the box's path\n"
                 "  version  string  the box's text up to its first zero byte\n");
  version->callback([&context] { context.action = [&context] { RunVersion(context); }; });

  auto* printer = app.add_subcommand("printer", "describe the USB printer attached to the box");
  SetHelpDetails(*printer,
                 "--json fields:\n"
                 "  device   string  the box's path\n"
                 "  printer  string  the printer's description up to its first zero byte\n");
  printer->callback([&context] { context.action = [&context] { RunPrinter(context); }; });

  auto* restart = app.add_subcommand("restart", "restart the box");
  auto* wait = restart->add_option(
      "--wait", "wait up to SECONDS until the box has left the link and come back");
  wait->type_name("SECONDS")->check(CLI::Range(1, 3600));
  SetHelpDetails(*restart,
                 "With --wait the box must leave the link and come back in time, else exit 4.\n"
                 "--json fields:\n"
                 "  device     string   the box's path\n"
                 "  restarted  boolean  true\n"
                 "  back       boolean  only with --wait: true\n");
  restart->callback([&context, wait] {
    const int seconds = wait->count() > 0 ? wait->as<int>() : 0;
    context.action = [&context, seconds] { RunRestart(context, seconds); };
  });
}

}  // namespace qx740::cli
