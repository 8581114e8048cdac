#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/usage_errors.h"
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
               "one line per exchange on stderr (command, sizes, result, time); -vv: every "
               "frame as hex (passwords and keys masked as **)");
  app.add_flag("--json", options.json, "machine-readable output (never prompts)");
}

int ReportFailure(const CommandFailure& failure, bool json) {
  if (*failure.what() != '\0') PrintDiagnostic(failure.what());
  if (json && !JsonDocumentPrinted()) {
    const auto result = failure.Result();
    nlohmann::json error = ErrorJson(failure.what(), failure.Code(), result ? &*result : nullptr);
    if (!failure.Problems().empty()) {
      nlohmann::json problems = nlohmann::json::array();
      for (const FileProblem& problem : failure.Problems()) {
        problems.push_back({{"file", problem.file},
                            {"line", problem.line > 0 ? nlohmann::json(problem.line) : nullptr},
                            {"message", problem.message}});
      }
      error["error"]["problems"] = problems;
    }
    PrintJson(error);
  }
  return failure.Code();
}

const CommandGroup* GroupOf(std::span<const CommandGroup> groups, std::string_view word) {
  for (const CommandGroup& group : groups) {
    if (std::find(group.words.begin(), group.words.end(), word) != group.words.end()) {
      return &group;
    }
  }
  return nullptr;
}

// The one group that the words name: the first word that is no option nor
// an option's value names it, and no other word names any group. None
// otherwise (no subcommand, an unknown one, a file or value that looks like
// one, the help of them all): then every group is added, so that the help
// and the usage messages see the whole tree.
const CommandGroup* NamedGroup(std::span<const CommandGroup> groups,
                               const std::vector<std::string>& words) {
  const CommandGroup* named = nullptr;
  bool first = true;
  for (auto word = words.begin(); word != words.end(); ++word) {
    if (*word == "--" || *word == "--help-all") return nullptr;
    if (word->starts_with("-")) {
      if (*word == "--device" || *word == "--timeout") ++word;  // its value follows
      if (word == words.end()) break;
      continue;
    }
    const CommandGroup* group = GroupOf(groups, *word);
    if (first && group == nullptr) return nullptr;
    if (!first && group != nullptr) return nullptr;
    if (first) named = group;
    first = false;
  }
  return named;
}

// Whether --json was asked for, read from the words themselves: a parse
// that failed may not have reached it.
bool AskedForJson(const std::vector<std::string>& words) {
  for (const auto& word : words) {
    if (word == "--") break;
    if (word == "--json") return true;
  }
  return false;
}

// `qx740ctl [options] help wifi join` is `qx740ctl [options] wifi join --help`.
std::vector<std::string> WithHelpWordAsOption(std::vector<std::string> words) {
  for (auto word = words.begin(); word != words.end(); ++word) {
    if (*word == "--") break;
    if (word->starts_with("-")) {
      if (*word == "--device" || *word == "--timeout") ++word;  // its value follows
      if (word == words.end()) break;
      continue;
    }
    if (*word == "help") {
      words.erase(word);
      words.push_back("--help");
    }
    break;
  }
  return words;
}

// A subcommand without help details of its own (wifi, mqtt, ledger) still
// ends its help with the global options.
void EndEveryHelpWithTheGlobalOptions(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_footer().empty()) sub->footer(GlobalOptionsBlock());
    EndEveryHelpWithTheGlobalOptions(*sub);
  }
}

// Help and version text on stdout; under --json inside one object.
int PrintHelpText(const std::string& text, const char* field, bool json) {
  if (json) {
    PrintJson({{field, text}});
  } else {
    std::cout << text << std::flush;
  }
  return kExitOk;
}

}  // namespace

int Run(int argc, char** argv, const CommandTable& table) {
  const std::vector<std::string> words = WithHelpWordAsOption({argv + 1, argv + argc});
  // --json promises one document on standard output, usage errors too.
  const bool json = AskedForJson(words);
  const CommandGroup* named = NamedGroup(table.groups, words);
  if (named == nullptr && table.elsewhere != nullptr) {
    try {
      table.elsewhere(argc, argv);
    } catch (const CommandFailure& failure) {
      return ReportFailure(failure, json);
    }
  }
  Context context;
  CLI::App app(kDescription, "qx740ctl");
  app.footer(CommonHelpFooter());
  app.set_version_flag("-V,--version", "qx740ctl " QX740CTL_VERSION);
  app.require_subcommand(1);
  app.fallthrough();  // global options may also follow the subcommand
  AddGlobalOptions(app, context.options);
  // Only the named subcommand's group is built: the whole tree of options
  // (apply's and the ledger's above all) is a good part of the tool's start,
  // which a script pays for every command.
  if (named != nullptr) {
    named->add(app, context);
  } else {
    for (const CommandGroup& group : table.groups)
      group.add(app, context);
  }
  EndEveryHelpWithTheGlobalOptions(app);
  try {
    // CLI11 takes the words last to first.
    app.parse(std::vector<std::string>(words.rbegin(), words.rend()));
  } catch (const CLI::CallForHelp&) {
    const std::string misfit = MisfitWord(app, words);
    if (!misfit.empty()) return ReportFailure(CommandFailure(kExitUsage, misfit), json);
    return PrintHelpText(app.help(), "help", json);
  } catch (const CLI::CallForAllHelp&) {
    return PrintHelpText(app.help("", CLI::AppFormatMode::All), "help", json);
  } catch (const CLI::CallForVersion&) {
    return PrintHelpText("qx740ctl " QX740CTL_VERSION "\n", "version", json);
  } catch (const CLI::ParseError& e) {
    return ReportFailure(CommandFailure(kExitUsage, UsageMessage(app, e, words)), json);
  }

  InstallInterruptHandlers();
  try {
    if (app.get_option("--device")->count() > 0 && context.options.device.empty()) {
      FailUsage(EmptyValueMessage("--device"));
    }
    if (context.action) context.action();
    return kExitOk;
  } catch (const CommandFailure& failure) {
    return ReportFailure(failure, context.options.json);
  } catch (const std::exception& e) {
    return ReportFailure(CommandFailure(kExitLocalFailure, e.what()), context.options.json);
  }
}

}  // namespace qx740::cli
