#pragma once
// The groups of subcommands, each with the top-level words it adds. The
// single-box ones need no Qt, so that `qx740ctl` runs them without loading
// it; discover (Qt's event loop), apply and ledger (Qt SQL) run in the
// whole tool (whole_tool.h).

#include <string_view>

#include "cli/app.h"
#include "cli/commands.h"

namespace qx740::cli {

inline constexpr std::string_view kDeviceWords[] = {"list", "version", "printer", "restart"};
inline constexpr std::string_view kDiscoverWords[] = {"discover"};
inline constexpr std::string_view kNetworkWords[] = {"eth"};
inline constexpr std::string_view kWifiWords[] = {"wifi"};
inline constexpr std::string_view kMqttWords[] = {"mqtt"};
inline constexpr std::string_view kUploadWords[] = {"upload"};
inline constexpr std::string_view kApplyWords[] = {"apply"};
inline constexpr std::string_view kLedgerWords[] = {"ledger"};

inline constexpr CommandGroup kDeviceGroup{kDeviceWords, AddDeviceCommands};
inline constexpr CommandGroup kDiscoverGroup{kDiscoverWords, AddDiscoverCommand};
inline constexpr CommandGroup kNetworkGroup{kNetworkWords, AddNetworkCommands};
inline constexpr CommandGroup kWifiGroup{kWifiWords, AddWifiCommands};
inline constexpr CommandGroup kMqttGroup{kMqttWords, AddMqttCommands};
inline constexpr CommandGroup kUploadGroup{kUploadWords, AddUploadCommand};
inline constexpr CommandGroup kApplyGroup{kApplyWords, AddApplyCommand};
inline constexpr CommandGroup kLedgerGroup{kLedgerWords, AddLedgerCommands};

}  // namespace qx740::cli
