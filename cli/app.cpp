#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "cli/commands.h"
#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/output.h"

namespace qx740::cli {
namespace {

constexpr const char* kDescription =
    "qx740ctl: set up QX740 print servers from scripts.\n"
    "Talks to the box attached by USB (or a virtual box served by qx740-sim) with the\n"
    "same commands and checks as the QX740 Config window. Every subcommand has --help.";

void AddGlobalOptions(CLI::App& app, GlobalOptions& options) {
  app.add_option("--device", options.device,
                 "the box to use, as `qx740ctl list` prints its path (default: the first)")
      ->type_name("PATH");
  app.add_option("--timeout", options.timeoutMs,
                 "read time limit of every exchange (default: 5000 for queries, 30000 after "
                 "commands the box works on: eth, wifi scan/join/ip, mqtt set, the upload's check)")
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

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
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
