// eth and wifi ip: the box's wired and WiFi address settings.

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli/address_options.h"
#include "cli/box_session.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/field_checks.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "protocol/command.h"
#include "protocol/record_builders.h"
#include "support/fixed_texts.h"

namespace qx740::cli {
namespace {

// Sets the box's wired or WiFi address from the same kind of options. Each action checks them,
// opens a session for a change, sends one command and, on a zero result, calls PrintDone, which
// reports the values requested rather than values read back from the box. The wired command takes
// them as separate arguments, the WiFi command as a record of fixed-size fields.
void PrintDone(const Context& context, const std::string& path, const AddressOptions& options,
               const std::string& what) {
  if (context.options.json) {
    PrintJson({{"device", path},
               {"dhcp", options.dhcp},
               {"ip", options.ip},
               {"mask", options.mask},
               {"gw", options.gw},
               {"dns", options.dns}});
  } else {
    std::cout << what << " set: " << PlainText(DescribeAddressOptions(options)) << '\n';
  }
}

void RunEth(const Context& context, const AddressOptions& options) {
  CheckAddressOptions("eth", options);
  BoxSession session(context.options, BoxUse::kChange);
  const int32_t result =
      cmd_set_eth0(0, options.dhcp, options.ip, options.mask, options.gw, options.dns);
  StopIfInterrupted();
  if (result != 0) FailWithResult(FailureBeforeCode(Msg::kNetworkFailed), result);
  PrintDone(context, session.Path(), options, "wired network");
}

void RunWifiIp(const Context& context, const AddressOptions& options) {
  CheckAddressOptions("wifi ip", options);
  auto built = BuildAddress({options.dhcp, {options.ip, options.mask, options.gw, options.dns}});
  const TWifi_Network_IP& record = RequireBuilt(built);
  BoxSession session(context.options, BoxUse::kChange);
  const int32_t result = cmd_wifi_set_ip(0, record);
  StopIfInterrupted();
  if (result != 0) FailWithResult(FailureBeforeCode(Msg::kWifiFailed), result);
  PrintDone(context, session.Path(), options, "WiFi address");
}

// Shared by both commands, whose JSON comes from PrintDone; a field added or renamed there must be
// changed here too.
std::string AddressHelp() {
  return "Give --dhcp alone, or all four addresses. They are checked in the order ip,\n"
         "mask, gw, dns; the first illegal one ends the run (\"Wrong IP address\n"
         "entered\", ...). Each must fit its 20-byte field.\n"
         "--json fields:\n"
         "  device  string   the box's path\n"
         "  dhcp    boolean\n"
         "  ip      string   empty with --dhcp\n"
         "  mask    string   empty with --dhcp\n"
         "  gw      string   empty with --dhcp\n"
         "  dns     string   empty with --dhcp\n";
}

}  // namespace

void AddNetworkCommands(CLI::App& app, Context& context) {
  // Parsing fills this object later, so the callback and the action keep it alive.
  auto options = std::make_shared<AddressOptions>();
  auto* eth = app.add_subcommand("eth", "set the wired network: --dhcp, or --ip --mask --gw --dns");
  AddAddressOptions(*eth, *options);
  SetHelpDetails(*eth, AddressHelp());
  eth->callback(
      [&context, options] { context.action = [&context, options] { RunEth(context, *options); }; });
}

// Attaches to the wifi command passed in rather than to the app, so the caller must create that
// command first. Its options are separate from those of eth.
void AddWifiIpCommand(CLI::App& wifi, Context& context) {
  auto options = std::make_shared<AddressOptions>();
  auto* ip = wifi.add_subcommand("ip", "set the WiFi address: --dhcp, or --ip --mask --gw --dns");
  AddAddressOptions(*ip, *options);
  SetHelpDetails(*ip, AddressHelp());
  ip->callback([&context, options] {
    context.action = [&context, options] { RunWifiIp(context, *options); };
  });
}

}  // namespace qx740::cli
