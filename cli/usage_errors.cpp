#include "cli/usage_errors.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "cli/output.h"

namespace qx740::cli {
namespace {

// Edits (insert, delete, replace, swap of neighbours) from a to b.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string WithoutDashes(const std::string& name) {
  return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

bool TakesValue(const CLI::Option& option) {
  return option.get_expected_min() > 0;  // a flag expects none
}

// The option that name (--device, -v) stands for, here or in a command
// above: global options may follow the subcommand.
const CLI::Option* FindOption(const CLI::App* app, const std::string& name) {
  for (; app != nullptr; app = app->get_parent()) {
    for (const CLI::Option* option : app->get_options()) {
      if (option->nonpositional() && option->check_name(name)) return option;
    }
  }
  return nullptr;
}

std::vector<std::string> OptionNames(const CLI::App* app) {
  std::vector<std::string> names;
  for (; app != nullptr; app = app->get_parent()) {
    for (const CLI::Option* option : app->get_options()) {
      if (!option->nonpositional() || option->get_group().empty()) continue;
      for (const auto& name : option->get_lnames())
        names.push_back("--" + name);
      for (const auto& name : option->get_snames())
        names.push_back("-" + name);
    }
  }
  return names;
}

std::vector<const CLI::App*> Subcommands(const CLI::App* app) {
  return app->get_subcommands([](const CLI::App*) { return true; });
}

std::vector<std::string> SubcommandNames(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : Subcommands(app))
    names.push_back(sub->get_name());
  return names;
}

bool HasPositionals(const CLI::App* app) {
  const auto options = app->get_options();
  return std::any_of(options.begin(), options.end(),
                     [](const CLI::Option* option) { return !option->nonpositional(); });
}

// What the walk over the words found first.
struct Finding {
  enum Kind {
    kNone,
    kUnknownOption,
    kMissingValue,
    kEmptyValue,
    kUnknownSubcommand,
    kSubcommandAfterDashes,
    kMissingSubcommand,
    kUnexpectedArgument,
  } kind = kNone;
  std::string word;
  const CLI::App* app = nullptr;  // the subcommand reached
  std::string path;               // its words ("wifi join"), empty for the tool
  const CLI::Option* option = nullptr;
};

Finding Walk(const CLI::App& root, const std::vector<std::string>& words) {
  Finding found;
  found.app = &root;
  bool afterDashes = false;
  bool subcommandChosen = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!afterDashes && word == "--") {
      afterDashes = true;
      continue;
    }
    if (!afterDashes && word.size() > 1 && word[0] == '-') {
      if (word[1] == '-') {
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const CLI::Option* option = FindOption(found.app, name);
        if (option == nullptr) return {Finding::kUnknownOption, name, found.app, found.path};
        if (TakesValue(*option) && equals + 1 == word.size())
          return {Finding::kEmptyValue, name, found.app, found.path, option};
        if (TakesValue(*option) && equals == std::string::npos && ++i >= words.size())
          return {Finding::kMissingValue, name, found.app, found.path, option};
        continue;
      }
      // Short flags, grouped (-vv); one that takes a value ends the group.
      for (size_t j = 1; j < word.size(); ++j) {
        const std::string name = std::string("-") + word[j];
        const CLI::Option* option = FindOption(found.app, name);
        if (option == nullptr) {
          return {Finding::kUnknownOption, word.size() == 2 ? word : name, found.app, found.path};
        }
        if (!TakesValue(*option)) continue;
        if (j + 1 == word.size() && ++i >= words.size())
          return {Finding::kMissingValue, name, found.app, found.path, option};
        break;
      }
      continue;
    }
    const auto subcommands = Subcommands(found.app);
    if (!afterDashes) {
      const auto next = std::find_if(subcommands.begin(), subcommands.end(),
                                     [&](const CLI::App* sub) { return sub->check_name(word); });
      if (next != subcommands.end()) {
        found.app = *next;
        found.path += (found.path.empty() ? "" : " ") + (*next)->get_name();
        subcommandChosen = false;
        if (Subcommands(found.app).empty()) subcommandChosen = true;
        continue;
      }
    }
    if (HasPositionals(found.app)) continue;  // the parser counts them
    if (!subcommands.empty()) {
      return {afterDashes ? Finding::kSubcommandAfterDashes : Finding::kUnknownSubcommand, word,
              found.app, found.path};
    }
    return {Finding::kUnexpectedArgument, word, found.app, found.path};
  }
  if (!subcommandChosen && found.app->get_require_subcommand_min() > 0) {
    found.kind = Finding::kMissingSubcommand;
  }
  return found;
}

std::string HelpPointer(const std::string& path) {
  return "qx740ctl " + (path.empty() ? std::string() : path + " ") + "--help";
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& names) {
  const std::string nearest = NearestName(word, names);
  return nearest.empty() ? std::string() : " (did you mean " + nearest + "?)";
}

std::string FromFinding(const Finding& found) {
  const std::string where = found.path.empty() ? "" : " for " + found.path;
  switch (found.kind) {
    case Finding::kUnknownOption: {
      const std::string near = DidYouMean(found.word, OptionNames(found.app));
      return "unknown option " + PlainText(found.word) + where +
             (near.empty() ? "; " + HelpPointer(found.path) + " lists the options" : near);
    }
    case Finding::kMissingValue: {
      const std::string type = found.option->get_type_name();
      return found.word + " needs a value" + (type.empty() ? "" : " (" + type + ")");
    }
    case Finding::kEmptyValue:
      return EmptyValueMessage(found.word);
    case Finding::kUnknownSubcommand: {
      const std::string prefix = found.path.empty() ? "" : found.path + " ";
      const std::string near = DidYouMean(found.word, SubcommandNames(found.app));
      return "unknown subcommand " + prefix + PlainText(found.word) +
             (near.empty() ? " (" + HelpPointer(found.path) + " lists them)" : near);
    }
    case Finding::kSubcommandAfterDashes:
      return "a subcommand cannot follow '--' (" + PlainText(found.word) +
             " came after it); leave the '--' out";
    case Finding::kMissingSubcommand:
      return (found.path.empty() ? "no subcommand given" : found.path + " needs a subcommand") +
             ": " + ListInWords(SubcommandNames(found.app), " or ") + " (" +
             HelpPointer(found.path) + ")";
    case Finding::kUnexpectedArgument:
      return (found.path.empty() ? "qx740ctl" : found.path) + " takes no argument " +
             PlainText(found.word) + " (" + HelpPointer(found.path) + ")";
    case Finding::kNone:
      break;
  }
  return {};
}

// The parser's own failure, when every word fitted the tree: missing
// options, values out of range, an option given twice. Told apart by the
// parser's words, as its error names are not always set.
std::string FromParser(const CLI::ParseError& error, const std::string& path) {
  const std::string what = error.what();
  const std::string help = " (" + HelpPointer(path) + ")";
  std::smatch m;
  const auto matches = [&](const char* pattern) {
    return std::regex_match(what, m, std::regex(pattern));
  };
  if (matches(R"(A subcommand is required)")) return "no subcommand given" + help;
  if (matches(R"(Exactly 1 option from \[(.*)\])")) return "give one of " + m.str(1) + help;
  if (matches(R"((\S+) is required)")) return m.str(1) + " is missing" + help;
  if (matches(R"((\S+): At Most 1 required but received (\d+))"))
    return m.str(1) + " is given " + m.str(2) + " times; give it once";
  if (matches(R"((\S+): At Most (\d+) required but received (\d+))"))
    return m.str(1) + " is given " + m.str(3) + " times; at most " + m.str(2) + " are allowed";
  if (matches(R"((\S+): At least \d+ required but received 0)") ||
      matches(R"(Expected (?:exactly|at least) \d+ arguments to (\S+), got 0)") ||
      matches(R"((\S+): \d+ required .* missing)"))
    return m.str(1) + " needs a value" + help;
  if (matches(R"((\S+): Value (.*) not in range (\S+) to (\S+))")) {
    return m.str(1) + " takes a whole number from " + m.str(3) + " to " + m.str(4) + ", not " +
           PlainText(m.str(2));
  }
  if (matches(R"(Could not convert: (\S+) = (.*))"))
    return m.str(1) + " takes a whole number, not " + PlainText(m.str(2));
  if (matches(R"((\S+) excludes (\S+))"))
    return m.str(1) + " and " + m.str(2) + " cannot be given together" + help;
  if (matches(R"((\S+) requires (\S+))")) return m.str(1) + " needs " + m.str(2) + " too" + help;
  if (matches(R"(The following arguments? (?:was|were) not expected: (.*))"))
    return "too many arguments: " + PlainText(m.str(1)) + " is not taken" + help;
  return PlainText(what) + help;
}

}  // namespace

std::string EmptyValueMessage(const std::string& option) {
  if (option == "--device") {
    return "--device is empty; give the box's path, the part after its last '#', or its number "
           "in `qx740ctl list`";
  }
  return option + " is empty";
}

std::string NearestName(const std::string& word, const std::vector<std::string>& names) {
  const std::string bare = WithoutDashes(word);
  std::string best;
  size_t bestDistance = 3;  // at most two edits
  for (const auto& name : names) {
    const size_t distance = EditDistance(bare, WithoutDashes(name));
    if (distance < bestDistance && distance * 2 < bare.size()) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

std::string MisfitWord(const CLI::App& app, const std::vector<std::string>& words) {
  const Finding found = Walk(app, words);
  return found.kind == Finding::kMissingSubcommand ? std::string() : FromFinding(found);
}

std::string UsageMessage(const CLI::App& app, const CLI::ParseError& error,
                         const std::vector<std::string>& words) {
  const Finding found = Walk(app, words);
  const std::string own = FromFinding(found);
  return own.empty() ? FromParser(error, found.path) : own;
}

}  // namespace qx740::cli
