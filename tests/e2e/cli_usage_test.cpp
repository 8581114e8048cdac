// qx740ctl as a technician meets it: usage errors in the tool's words (and
// one JSON object under --json), help and version, -v and -vv, and the
// exit codes' one rule, against the real program and qx740-sim.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/cli_run.h"
#include "e2e/cli_scratch.h"
#include "e2e/free_udp_port.h"
#include "e2e/sim_process.h"

namespace qx740::e2e {
namespace {

using nlohmann::json;

std::string Words(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args)
    text += (text.empty() ? "" : " ") + (arg.empty() ? std::string("''") : arg);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// What the parser library says in its own words; none may reach the user.
const std::vector<std::string> kLibraryWords = {
    "is required",  "At Most",           "At least",         "not in range",        "A subcommand",
    "not expected", "Could not convert", "Expected exactly", "unknown subcommand 2"};

TEST(CliUsage, UsageErrorsAreToldInTheToolsWordsAndAsOneJsonObject) {
  EmptyRuntimeDir dir;
  ASSERT_FALSE(dir.Path().empty());
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // in the message
  };
  const std::vector<Case> cases = {
      {{"--device", "1", "--device", "2", "version"}, "--device is given 2 times; give it once"},
      {{"--timeout", "abc", "version"}, "--timeout takes a whole number from 1 to 600000, not abc"},
      {{"--timeout", "0", "version"}, "--timeout takes a whole number from 1 to 600000, not 0"},
      {{"discover", "--seconds", "x"}, "--seconds takes a whole number from 1 to 86400, not x"},
      {{"--bogus"}, "unknown option --bogus; qx740ctl --help lists the options"},
      {{"--devcie", "2", "version"}, "unknown option --devcie (did you mean --device?)"},
      {{"version", "--jsn"}, "unknown option --jsn for version (did you mean --json?)"},
      {{"-vx", "version"}, "unknown option -x"},
      {{"--device", "1", "--", "version"}, "a subcommand cannot follow '--'"},
      {{"wfi", "scan"}, "unknown subcommand wfi (did you mean wifi?)"},
      {{"wifi", "jion", "Net"}, "unknown subcommand wifi jion (did you mean join?)"},
      {{"frobnicate"}, "unknown subcommand frobnicate (qx740ctl --help lists them)"},
      {{}, "no subcommand given: list, version"},
      {{"wifi"}, "wifi needs a subcommand: scan, join or ip"},
      {{"mqtt", "set", "--app-id", "a", "--server-url", "u"}, "--sn is missing"},
      {{"wifi", "join"}, "SSID is missing"},
      {{"upload"}, "FILE is missing"},
      {{"version", "extra"}, "version takes no argument extra"},
      {{"wifi", "join", "a", "b"}, "too many arguments: b is not taken"},
      {{"--device"}, "--device needs a value (PATH)"},
      {{"--device", "", "version"}, "--device is empty"},
      {{"--device=", "version"}, "--device is empty"},
      {{"help", "foo"}, "unknown subcommand foo"},
      {{"wifi", "jion", "--help"}, "unknown subcommand wifi jion (did you mean join?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Words(c.args));
    const auto human = RunCli(dir.Path(), c.args);
    EXPECT_EQ(human.exitCode, kExitUsage) << Trace(human);
    EXPECT_TRUE(human.out.empty()) << Trace(human);
    const auto lines = Lines(human.err);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines)
      EXPECT_TRUE(line.starts_with("qx740ctl: ")) << line;
    EXPECT_NE(human.err.find(c.expected), std::string::npos) << human.err;
    for (const auto& words : kLibraryWords)
      EXPECT_EQ(human.err.find(words), std::string::npos) << human.err;

    // --json, first or last: the same message, as the one object on stdout.
    for (const bool first : {true, false}) {
      // After "--" a word is no option: --json there asks for nothing.
      if (!first && std::find(c.args.begin(), c.args.end(), "--") != c.args.end()) continue;
      auto args = c.args;
      args.insert(first ? args.begin() : args.end(), "--json");
      const auto machine = RunCli(dir.Path(), args);
      EXPECT_EQ(machine.exitCode, kExitUsage) << Trace(machine);
      json out = json::parse(machine.out, nullptr, false);
      ASSERT_TRUE(out.is_object()) << Trace(machine);
      EXPECT_EQ(out.size(), 1u) << machine.out;
      EXPECT_EQ(out["error"]["exit_code"], kExitUsage);
      const std::string message = out["error"]["message"].get<std::string>();
      // After a lone --device, --json is taken as its value.
      if (first || c.args.empty() || c.args.back() != "--device") {
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
      }
      EXPECT_NE(machine.err.find(message), std::string::npos) << Trace(machine);
    }
  }
}

TEST(CliUsage, HelpOfASubcommandShowsItsOwnOptionsThenTheGlobalOnesInOneBlock) {
  EmptyRuntimeDir dir;
  // `help SUBCOMMAND` is SUBCOMMAND --help, global options before it too.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> same = {
      {{"help"}, {"--help"}},
      {{"help", "wifi", "join"}, {"wifi", "join", "--help"}},
      {{"--device", "1", "help", "mqtt", "set"}, {"mqtt", "set", "--help"}},
      {{"-V"}, {"--version"}},
  };
  for (const auto& [asked, meant] : same) {
    SCOPED_TRACE(Words(asked));
    const auto run = RunCli(dir.Path(), asked);
    EXPECT_EQ(run.exitCode, 0) << Trace(run);
    EXPECT_FALSE(run.out.empty());
    EXPECT_EQ(run.out, RunCli(dir.Path(), meant).out);
  }
  EXPECT_TRUE(RunCli(dir.Path(), {"-V"}).out.starts_with("qx740ctl "));

  const auto join = RunCli(dir.Path(), {"wifi", "join", "--help"}).out;
  const size_t own = join.find("SSID");
  const size_t global = join.find("Global options");
  ASSERT_NE(own, std::string::npos) << join;
  ASSERT_NE(global, std::string::npos) << join;
  EXPECT_LT(own, global) << join;
  // One short block: the global options on a few lines at the end.
  const std::string block = join.substr(global);
  EXPECT_LE(Lines(block).size(), 4u) << block;
  for (const char* option : {"--device", "--timeout", "-v", "-vv", "--json", "-V"})
    EXPECT_NE(block.find(option), std::string::npos) << option << " in\n" << block;
  // Groups of subcommands end with the same block.
  for (const auto& group : {"wifi", "mqtt", "ledger"})
    EXPECT_NE(RunCli(dir.Path(), {group, "--help"}).out.find("Global options:"), std::string::npos);
  // The notes of the whole tool stay in its own help.
  EXPECT_EQ(join.find("Exit codes"), std::string::npos) << join;
  EXPECT_NE(RunCli(dir.Path(), {"--help"}).out.find("Exit codes"), std::string::npos);

  // Under --json help and version come as one object too.
  json help =
      json::parse(RunCli(dir.Path(), {"--json", "wifi", "join", "--help"}).out, nullptr, false);
  ASSERT_TRUE(help.is_object());
  EXPECT_EQ(help["help"], join);
  json version = json::parse(RunCli(dir.Path(), {"-V", "--json"}).out, nullptr, false);
  ASSERT_TRUE(version.is_object());
  EXPECT_TRUE(version["version"].get<std::string>().starts_with("qx740ctl "));
}

// The help texts stay readable by the tools that make the completion and
// the manual from them: every subcommand they find is one, and a note at the
// end of a help (the global options, the exit codes) adds no subcommand and
// no option.
TEST(CliUsage, TheCompletionAndManualFindOnlyRealSubcommandsInTheHelp) {
  EmptyRuntimeDir dir;
  const std::string command =
      std::string(QX740_SOURCE_DIR "/packaging/cli-tree.sh ") + QX740CTL_PATH + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string tree;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    tree.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << tree;
  int subcommands = 0;
  for (const auto& line : Lines(tree)) {
    std::istringstream fields(line);
    std::string path, kind, name;
    std::getline(fields, path, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, name, '\t');
    if (kind != "sub") continue;
    ++subcommands;
    std::vector<std::string> args;
    std::istringstream words(path + " " + name);
    for (std::string word; words >> word;)
      args.push_back(word);
    args.push_back("--help");
    EXPECT_EQ(RunCli(dir.Path(), args).exitCode, 0) << line;
  }
  EXPECT_GE(subcommands, 11) << tree;
  EXPECT_EQ(tree.find("\tsub\t0"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("version\tvalue\t--device"), std::string::npos) << tree;
}

// The requests the simulator's first box got, all commands together.
int RequestCount(const SimProcess& sim) {
  const json box = sim.Box();
  if (!box.is_object() || !box.contains("requests")) return -1;
  int count = 0;
  for (const auto& [code, n] : box.at("requests").items())
    count += n.get<int>();
  return count;
}

TEST(CliUsage, VerboseTellsEachExchangeOnALineAndVeryVerboseEveryFrame) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const std::string file = sim.RuntimeDir() + "/fw.bin";
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 20000; ++i)
      out.put(static_cast<char>(i * 31 + 7));
  }
  const std::regex exchange(
      R"(command \d+ \([a-z-]+\): sent \d+ bytes, got \d+ bytes, result -?\d+, \d+ ms)");

  int before = RequestCount(sim);
  const auto upload = RunCli(sim.RuntimeDir(), {"-v", "upload", file});
  ASSERT_EQ(upload.exitCode, 0) << Trace(upload);
  const int exchanges = RequestCount(sim) - before;
  ASSERT_GT(exchanges, 10);  // start, ten chunks, the check
  const auto lines = Lines(upload.err);
  int exchangeLines = 0;
  for (const auto& line : lines) {
    if (std::regex_match(line, exchange)) ++exchangeLines;
    EXPECT_EQ(line.find("0000:"), std::string::npos) << "a frame at -v: " << line;
  }
  EXPECT_EQ(exchangeLines, exchanges) << upload.err;

  const auto frames = RunCli(sim.RuntimeDir(), {"-vv", "upload", file});
  ASSERT_EQ(frames.exitCode, 0) << Trace(frames);
  EXPECT_NE(frames.err.find("  0000: aa 55"), std::string::npos) << frames.err.substr(0, 400);
  // The chunks' bytes are in the frames, so -vv says many times more.
  EXPECT_GT(frames.err.size(), 10 * upload.err.size());

  // A secret shows at neither level, as text or as hex.
  const std::string key = "key-Zq81-secret";
  for (const char* level : {"-v", "-vv", "--verbose"}) {
    SCOPED_TRACE(level);
    before = RequestCount(sim);
    const auto set = RunCli(
        sim.RuntimeDir(), {level, "mqtt", "set", "--app-id", "a", "--server-url", "u", "--sn", "s"},
        key + "\n");
    ASSERT_EQ(set.exitCode, 0) << Trace(set);
    const auto get = RunCli(sim.RuntimeDir(), {level, "mqtt", "get", "--show-key"});
    ASSERT_EQ(get.exitCode, 0) << Trace(get);
    EXPECT_EQ(RequestCount(sim) - before, 2);
    for (const auto& err : {set.err, get.err}) {
      EXPECT_FALSE(err.empty());
      EXPECT_EQ(err.find(key), std::string::npos) << err;
      EXPECT_EQ(err.find(HexOf(key.substr(0, 6))), std::string::npos) << err;
    }
    if (std::string(level) == "-v") {
      EXPECT_TRUE(std::regex_search(set.err, exchange)) << set.err;
      EXPECT_TRUE(std::regex_search(get.err, exchange)) << get.err;
    }
  }
}

TEST(CliUsage, ExitCodesFollowOneRuleForEveryCommand) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  EmptyRuntimeDir none;
  const std::string missing = sim.RuntimeDir() + "/no-such-file.bin";
  const std::string profile = sim.RuntimeDir() + "/profile.ini";
  std::ofstream(profile) << "[firmware]\nfile = " << missing << "\n";
  const std::string port = std::to_string(FreeUdpPort());
  struct Case {
    const char* name;
    std::string runtimeDir;
    std::vector<std::string> args;
    int exit;
  };
  const std::vector<Case> cases = {
      // Input problems: 2, whichever command reads the input.
      {"upload of an unreadable file", sim.RuntimeDir(), {"upload", missing}, kExitUsage},
      {"apply of an unreadable file", sim.RuntimeDir(), {"apply", profile}, kExitUsage},
      {"an empty --device", sim.RuntimeDir(), {"--device", "", "version"}, kExitUsage},
      {"an empty --device for a change", sim.RuntimeDir(), {"--device", "", "restart"}, kExitUsage},
      // No box: 3, with the error object.
      {"list without a box", none.Path(), {"list"}, kExitNoBox},
      {"discover without a box",
       none.Path(),
       {"discover", "--seconds", "1", "--port", port},
       kExitNoBox},
      {"--device naming no box", sim.RuntimeDir(), {"--device", "SIM0099", "version"}, kExitNoBox},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = c.args;
    args.push_back("--json");
    const auto run = RunCli(c.runtimeDir, args);
    EXPECT_EQ(run.exitCode, c.exit) << Trace(run);
    json out = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << Trace(run);
    EXPECT_EQ(out.size(), 1u) << run.out;
    EXPECT_EQ(out["error"]["exit_code"], c.exit) << run.out;
  }
  // Nothing of the above reached the box.
  EXPECT_EQ(RequestCount(sim), 0);
}

// The exit codes as --help tells them ("  N  meaning" under "Exit codes").
std::set<int> HelpExitCodes(const std::string& help) {
  std::set<int> codes;
  const size_t start = help.find("Exit codes");
  if (start == std::string::npos) return codes;
  std::istringstream in(help.substr(start));
  std::string line;
  std::getline(in, line);
  const std::regex row(R"(  (\d+) +\S.*)");
  std::smatch m;
  while (std::getline(in, line) && !line.empty()) {
    if (std::regex_match(line, m, row)) codes.insert(std::stoi(m.str(1)));
  }
  return codes;
}

TEST(CliUsage, TheReadmesExitCodeTableIsTheHelpsTable) {
  EmptyRuntimeDir dir;
  const std::set<int> help = HelpExitCodes(RunCli(dir.Path(), {"--help"}).out);
  ASSERT_EQ(help, (std::set<int>{0, 1, 2, 3, 4, 5, 130}));
  std::set<int> readme;
  const std::regex row(R"(\| (\d+) \| .*\|)");
  std::smatch m;
  std::ifstream in(QX740_SOURCE_DIR "/README.md");
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("| Exit code |")) inTable = true;
    if (inTable && line.empty()) break;
    if (inTable && std::regex_match(line, m, row)) readme.insert(std::stoi(m.str(1)));
  }
  EXPECT_EQ(readme, help);
}

}  // namespace
}  // namespace qx740::e2e
