// The whole of qx740ctl, every subcommand and the help of them all; qx740ctl
// starts it for the words it does not run itself.

#include "cli/app.h"
#include "cli/command_groups.h"
#include "support/no_core_dump.h"

namespace {

constexpr qx740::cli::CommandGroup kGroups[] = {
    qx740::cli::kDeviceGroup, qx740::cli::kDiscoverGroup, qx740::cli::kNetworkGroup,
    qx740::cli::kWifiGroup,   qx740::cli::kMqttGroup,     qx740::cli::kUploadGroup,
    qx740::cli::kApplyGroup,  qx740::cli::kLedgerGroup,
};

}  // namespace

int main(int argc, char** argv) {
  qx740::KeepSecretsOutOfDumps();
  return qx740::cli::Run(argc, argv, {kGroups});
}
