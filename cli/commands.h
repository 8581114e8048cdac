#pragma once
// Each group of subcommands registers itself on the tool's parser; the
// chosen subcommand leaves its action in the context.

namespace CLI {
class App;
}

namespace qx740::cli {

struct Context;

void AddDeviceCommands(CLI::App& app, Context& context);   // list, version, printer, restart
void AddDiscoverCommand(CLI::App& app, Context& context);  // discover
void AddNetworkCommands(CLI::App& app, Context& context);  // eth, wifi ip
void AddWifiCommands(CLI::App& app, Context& context);     // wifi scan, join, ip
void AddWifiIpCommand(CLI::App& wifi, Context& context);   // wifi ip (from AddWifiCommands)
void AddMqttCommands(CLI::App& app, Context& context);     // mqtt get, mqtt set
void AddUploadCommand(CLI::App& app, Context& context);    // upload
void AddApplyCommand(CLI::App& app, Context& context);     // apply
void AddLedgerCommands(CLI::App& app, Context& context);   // ledger show, ledger export

}  // namespace qx740::cli
