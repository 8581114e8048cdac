// qx740ctl: runs the single-box subcommands itself, with no Qt loaded (a
// script pays the tool's start for every command), and hands every other
// word to the whole tool.

#include "cli/app.h"
#include "cli/command_groups.h"
#include "cli/whole_tool.h"
#include "support/no_core_dump.h"

namespace {

constexpr qx740::cli::CommandGroup kGroups[] = {
    qx740::cli::kDeviceGroup, qx740::cli::kNetworkGroup, qx740::cli::kWifiGroup,
    qx740::cli::kMqttGroup,   qx740::cli::kUploadGroup,
};

}  // namespace

int main(int argc, char** argv) {
  qx740::KeepSecretsOutOfDumps();
  return qx740::cli::Run(argc, argv, {kGroups, qx740::cli::RunWholeTool});
}
