// wifi scan, wifi join (and the group that holds wifi ip): the steps of the
// WiFi wizard as separate commands.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>

#include "cli/box_session.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/field_checks.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/secret_input.h"
#include "protocol/command.h"
#include "protocol/record_builders.h"
#include "protocol/secret_wipe.h"
#include "support/ap_list.h"
#include "support/fixed_text.h"
#include "support/fixed_texts.h"

namespace qx740::cli {
namespace {

const std::string kWifiFailure = FailureBeforeCode(Msg::kWifiFailed);

struct AccessPoint {
  std::string mac, signal, encryption, ssid;
};

std::vector<AccessPoint> ParseAccessPoints(std::string_view reply) {
  std::vector<AccessPoint> points;
  const std::vector<std::string_view> lines = ParseApListLines(reply);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!IsCompleteApLine(lines[i])) {
      PrintDiagnostic("access point line " + std::to_string(i + 1) +
                      " has fewer than five fields; skipped");
      continue;
    }
    const std::vector<std::string_view> fields = SplitApLine(lines[i]);
    points.push_back({std::string(fields[kApFieldMac]), std::string(fields[kApFieldSignal]),
                      std::string(fields[kApFieldEncryption]), std::string(fields[kApFieldSsid])});
  }
  return points;
}

// The signal as a JSON number (dBm); null when the box sent no integer.
nlohmann::json SignalNumber(const std::string& text) {
  int value = 0;
  // The whole text must be a number: "-67" gives -67, while "-67 dBm", "+5" and an empty text give
  // null, either because from_chars fails or because it stops before the end.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return nullptr;
  return value;
}

void RunScan(const Context& context) {
  BoxSession session(context.options, BoxUse::kQuery);
  qx740::ReplyTextBuffer reply;
  const int32_t result = cmd_wifi_get_ap_list(0, reply);
  StopIfInterrupted();
  if (result != 0) FailWithResult(kWifiFailure, result);
  const auto points = ParseAccessPoints(reply);
  if (context.options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : points) {
      list.push_back({{"mac", p.mac},
                      {"signal", SignalNumber(p.signal)},
                      {"encryption", p.encryption},
                      {"ssid", p.ssid}});
    }
    PrintJson({{"device", session.Path()}, {"access_points", list}});
    return;
  }
  if (points.empty()) {
    std::cout << "no access points\n";
    return;
  }
  // Columns as wide as their widest entry.
  size_t mac = 3, signal = 6, encryption = 10;
  for (const auto& p : points) {
    mac = std::max(mac, PlainText(p.mac).size());
    signal = std::max(signal, PlainText(p.signal).size());
    encryption = std::max(encryption, PlainText(p.encryption).size());
  }
  std::cout << PadRight("MAC", mac + 2) << PadRight("SIGNAL", signal + 2)
            << PadRight("ENCRYPTION", encryption + 2) << "SSID\n";
  for (const auto& p : points) {
    std::cout << PadRight(PlainText(p.mac), mac + 2) << PadRight(PlainText(p.signal), signal + 2)
              << PadRight(PlainText(p.encryption), encryption + 2) << PlainText(p.ssid) << '\n';
  }
}

void RunJoin(const Context& context, const std::string& ssid) {
  if (ssid.empty()) FailUsage("the SSID is empty; give the name of the network to join");
  RequireFits(FieldOf(kWifiNetworkLayout, "ssid"), ssid);
  BoxSession session(context.options, BoxUse::kChange);  // no prompt when there is no box
  std::variant<TWifi_Network_Par, FieldProblem> built;
  {
    Secret password;
    ReadSecret(password, "WiFi password", !context.options.json);
    const RecordField& field = FieldOf(kWifiNetworkLayout, "password");
    if (password.TooLong()) FailUsage(TooLongText(field.name, field.width));
    built = BuildWifiNetwork({ssid, password.View()});
  }
  TWifi_Network_Par& record = RequireBuilt(built);
  // The routine wipes the frame buffers itself.
  const int32_t result = cmd_wifi_set_network(0, record);
  WipeRecord(record);
  StopIfInterrupted();
  if (result != 0) FailWithResult(kWifiFailure, result);
  if (context.options.json) {
    PrintJson({{"device", session.Path()}, {"ssid", ssid}});
  } else {
    std::cout << "WiFi network name and password sent: " << PlainText(ssid) << '\n';
  }
}

}  // namespace

// Only registers things: each callback stores a closure in the context, and the box is not touched
// until that action runs after parsing. The closures hold the context by reference, so it must
// outlive both the parser's callbacks and the action.
void AddWifiCommands(CLI::App& app, Context& context) {
  auto* wifi = app.add_subcommand("wifi", "WiFi: scan, join a network, set the address");
  wifi->require_subcommand(1);

  auto* scan = wifi->add_subcommand("scan", "list the access points that the box sees");
  SetHelpDetails(*scan,
                 "Lines with fewer than five fields are skipped with a warning.\n"
                 "--json fields:\n"
                 "  device         string  the box's path\n"
                 "  access_points  array of objects:\n"
                 "    mac          string\n"
                 "    signal       number  dBm as the box reports it (null if not an integer)\n"
                 "    encryption   string\n"
                 "    ssid         string\n");
  scan->callback([&context] { context.action = [&context] { RunScan(context); }; });

  // Shared ownership keeps the string alive after this function returns: the parser writes the
  // argument into it later, and the action reads it later still.
  auto ssid = std::make_shared<std::string>();
  auto* join = wifi->add_subcommand(
      "join", "send the name and password of the WiFi network the box is to join");
  SetHelpDetails(*join,
                 "The password is read from standard input (one line, its newline removed), or\n"
                 "prompted for without echo on a terminal; empty input (</dev/null) for an open\n"
                 "network. At most 32 bytes; the SSID at most 64, and not empty.\n"
                 "--json (never prompts) fields:\n"
                 "  device  string  the box's path\n"
                 "  ssid    string  the network name sent\n");
  join->add_option("SSID", *ssid, "the network's name (at most 64 bytes)")->required();
  join->callback(
      [&context, ssid] { context.action = [&context, ssid] { RunJoin(context, *ssid); }; });

  AddWifiIpCommand(*wifi, context);
}

}  // namespace qx740::cli
