/*
 * Looks for the executable kWholeToolName near the running program and replaces this process with
 * it; a failed search or start ends in a CommandFailure.
 */
#include "cli/whole_tool.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/exit_codes.h"

namespace qx740::cli {
namespace {

constexpr const char* kWholeToolName = "qx740ctl-full";

// A failed read gives an empty path instead of throwing.
std::filesystem::path ThisProgram() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

// The whole tool beside this program; empty when it is not there.
std::string WholeToolPath() {
  const std::filesystem::path here = ThisProgram().parent_path();
  // Joined to an empty folder, the bare name would be looked up in the working directory.
  if (here.empty()) return {};
  for (const std::filesystem::path& candidate :
       {here / QX740_LIBEXEC_FROM_BIN / kWholeToolName, here / kWholeToolName}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
  }
  return {};
}

}  // namespace

void RunWholeTool(int argc, char** argv) {
  const std::string path = WholeToolPath();
  if (path.empty()) {
    throw CommandFailure(kExitLocalFailure,
                         std::string("cannot find ") + kWholeToolName + " beside " +
                             ThisProgram().string() +
                             ", which runs discover, apply, ledger and the help of every "
                             "subcommand; is the package installed whole?");
  }
  std::vector<char*> args(argv, argv + argc);
  // execv finds the end of the arguments by a null pointer, which the copied range leaves out.
  args.push_back(nullptr);
  execv(path.c_str(), args.data());
  // Reached only when execv failed; on success the new program already runs.
  throw CommandFailure(kExitLocalFailure, "cannot start " + path + ": " + std::strerror(errno));
}

}  // namespace qx740::cli
