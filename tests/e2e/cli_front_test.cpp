// qx740ctl as two programs: the front program runs the single-box
// subcommands without loading Qt, and hands every other word to the whole
// tool beside it, arguments and exit status intact.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/cli_run.h"
#include "e2e/cli_scratch.h"

namespace qx740::e2e {
namespace {

// A command line's exit status and its standard output and error together.
struct Ran {
  int exitCode = -1;
  std::string output;
};

Ran Shell(const std::string& command) {
  Ran ran;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return ran;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    ran.output.append(buffer, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) ran.exitCode = WEXITSTATUS(status);
  return ran;
}

TEST(FrontProgram, LoadsNoQtWhileTheWholeToolDoes) {
  const Ran front = Shell("ldd '" QX740CTL_PATH "'");
  ASSERT_EQ(front.exitCode, 0) << front.output;
  EXPECT_NE(front.output.find("libusb-1.0"), std::string::npos) << front.output;
  EXPECT_EQ(front.output.find("libQt"), std::string::npos) << front.output;
  const Ran whole = Shell("ldd '" QX740CTL_FULL_PATH "'");
  EXPECT_NE(whole.output.find("libQt6Sql"), std::string::npos) << whole.output;
}

TEST(FrontProgram, TheWholeToolRunsTheOtherWordsWithTheirExitStatus) {
  const EmptyRuntimeDir dir;
  const std::string& runtime = dir.Path();
  // The whole help, a usage error the whole tree knows, and a subcommand of
  // the whole tool, each through the front program.
  const CliResult help = CliProcess(runtime, {"--help"}).Finish();
  EXPECT_EQ(help.exitCode, 0) << Trace(help);
  for (const char* subcommand : {"discover", "apply", "ledger", "upload", "eth"})
    EXPECT_NE(help.out.find(subcommand), std::string::npos) << subcommand << "\n" << help.out;
  const CliResult typo = CliProcess(runtime, {"--json", "aply"}).Finish();
  EXPECT_EQ(typo.exitCode, kExitUsage) << Trace(typo);
  EXPECT_NE(typo.err.find("did you mean apply?"), std::string::npos) << Trace(typo);
  EXPECT_TRUE(nlohmann::json::parse(typo.out, nullptr, false).contains("error")) << Trace(typo);
  const CliResult missing = CliProcess(runtime, {"apply", runtime + "/none.ini"}).Finish();
  EXPECT_EQ(missing.exitCode, kExitUsage) << Trace(missing);
  EXPECT_NE(missing.err.find("none.ini"), std::string::npos) << Trace(missing);
}

TEST(FrontProgram, WithoutTheWholeToolSaysSoAndStillServesOneBox) {
  const EmptyRuntimeDir scratch;
  const std::string& dir = scratch.Path();
  const std::string lone = dir + "/qx740ctl";
  std::filesystem::copy_file(QX740CTL_PATH, lone);
  const std::string env = "XDG_RUNTIME_DIR='" + dir + "' ";

  const Ran apply = Shell(env + "'" + lone + "' --json apply p.ini 2>/dev/null");
  EXPECT_EQ(apply.exitCode, 1) << apply.output;
  const nlohmann::json error = nlohmann::json::parse(apply.output, nullptr, false);
  ASSERT_TRUE(error.contains("error")) << apply.output;
  EXPECT_NE(error["error"]["message"].get<std::string>().find("cannot find qx740ctl-full"),
            std::string::npos)
      << apply.output;

  const Ran list = Shell(env + "'" + lone + "' list 2>&1");
  EXPECT_EQ(list.exitCode, kExitNoBox) << list.output;
  EXPECT_EQ(list.output.find("qx740ctl-full"), std::string::npos) << list.output;
}

}  // namespace
}  // namespace qx740::e2e
