#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <iostream>
#include <string_view>

#include "cli/commands.h"
#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "protocol/reply_limits.h"

namespace qx740::cli {
namespace {

constexpr const char* kDescription =
    "qx740ctl: set up QX740 print servers from scripts.\n"
    "Talks to the box attached by USB (or a virtual box served by qx740-sim) with the\n"
    "same commands and checks as the QX740 Config window. Every subcommand has --help.";

void AddGlobalOptions(CLI::App& app, GlobalOptions& options) {
  app.add_option("--device", options.device,
                 "the box to use: its path as `qx740ctl list` prints it (quoted: it holds '&' "
                 "and '#'), the part after its last '#' (SIM0002, 1-1.4), or its number in the "
                 "list. Needed for a change when several boxes are attached")
      ->type_name("PATH");
  app.add_option(
         "--timeout", options.timeoutMs,
         "read time limit of every exchange (default: " + std::to_string(kQueryReplyLimitMs) +
             " for queries, " + std::to_string(kWorkReplyLimitMs) +
             " after the commands the box works on: " + WorkCommandNames() + ")")
      ->type_name("MS")
      ->check(CLI::Range(1, 600000));
  app.add_flag("-v,--verbose", options.verbose,
               "every frame as hex on stderr (passwords and keys masked as **)");
  app.add_flag("--json", options.json, "machine-readable output (never prompts)");
}

int ReportFailure(const CommandFailure& failure, bool json) {
  if (*failure.what() != '\0') PrintDiagnostic(failure.what());
  if (json && !JsonDocumentPrinted()) {
    const auto result = failure.Result();
    PrintJson(ErrorJson(failure.what(), failure.Code(), result ? &*result : nullptr));
  }
  return failure.Code();
}

// The words that name no subcommand where one is expected ("foo", "wifi
// foo"); empty when every word fits, so that CLI11's own message stands.
std::string UnknownSubcommand(const CLI::App& app, int argc, char** argv) {
  const CLI::App* current = &app;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.starts_with("-")) {
      if (word == "--device" || word == "--timeout") ++i;  // its value follows
      continue;
    }
    const auto subcommands = current->get_subcommands([](const CLI::App*) { return true; });
    if (subcommands.empty()) return {};
    const auto next = std::find_if(subcommands.begin(), subcommands.end(),
                                   [&](const CLI::App* sub) { return sub->check_name(word); });
    if (next == subcommands.end()) return path + word;
    path += word + " ";
    current = *next;
  }
  return {};
}

// Whether --json was asked for, read from the words themselves: a parse
// that failed may not have reached it.
bool AskedForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    if (word == "--json") return true;
  }
  return false;
}

}  // namespace

int Run(int argc, char** argv) {
  Context context;
  CLI::App app(kDescription, "qx740ctl");
  app.footer(CommonHelpFooter());
  app.set_version_flag("--version", "qx740ctl " QX740CTL_VERSION);
  app.require_subcommand(1);
  app.fallthrough();  // global options may also follow the subcommand
  AddGlobalOptions(app, context.options);
  AddDeviceCommands(app, context);
  AddDiscoverCommand(app, context);
  AddNetworkCommands(app, context);
  AddWifiCommands(app, context);
  AddMqttCommands(app, context);
  AddUploadCommand(app, context);
  AddApplyCommand(app, context);
  AddLedgerCommands(app, context);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // --json promises one document on standard output, usage errors too.
    const std::string unknown = UnknownSubcommand(app, argc, argv);
    std::string message = e.what();
    if (!unknown.empty()) {
      message = "unknown subcommand " + PlainText(unknown) + " (qx740ctl --help lists them)";
      PrintDiagnostic(message);
    } else {
      app.exit(e);
    }
    if (AskedForJson(argc, argv)) PrintJson(ErrorJson(message, kExitUsage, nullptr));
    return kExitUsage;
  }

  InstallInterruptHandlers();
  try {
    if (context.action) context.action();
    return kExitOk;
  } catch (const CommandFailure& failure) {
    return ReportFailure(failure, context.options.json);
  } catch (const std::exception& e) {
    return ReportFailure(CommandFailure(kExitLocalFailure, e.what()), context.options.json);
  }
}

}  // namespace qx740::cli
