// mqtt get, mqtt set: the box's remote-printing parameters. The app key is
// a secret: read from standard input, shown only on request.

#include <CLI/CLI.hpp>
#include <algorithm>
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
#include "support/fixed_text.h"
#include "support/fixed_texts.h"

namespace qx740::cli {
namespace {

// Reads and writes the box's remote-printing parameters, one TMQTT record of fixed-size fields per
// exchange. Both actions check text lengths before opening a BoxSession and then make a single
// command call. RunGet names the file in the record and finds the parameters in that same record
// afterwards; RunSet fills it from the options and an app key from standard input. Because the
// record holds the key, RunSet clears it as soon as the command returns, and RunGet after
// printing.
constexpr const char* kDefaultCfgFile = "mqtt.ini";

struct MqttSetOptions {
  std::string cfgfile = kDefaultCfgFile;
  std::string appId, serverUrl, sn;
};

// N is deduced from the array itself, so the length handed to GetFixedText matches the field; a
// plain pointer would not compile.
template <size_t N>
std::string FieldText(const uint8_t (&field)[N]) {
  return GetFixedText(field, N);
}

void RunGet(const Context& context, const std::string& cfgfile, bool showKey) {
  RemoteTexts asked;
  asked.cfgfile = cfgfile;
  auto built = BuildRemoteParams(asked);
  TMQTT& record = RequireBuilt(built);
  BoxSession session(context.options, BoxUse::kQuery);
  const int32_t result = cmd_mqtt_get_par(0, record);  // wipes the frame buffers
  if (Interrupted()) WipeRecord(record);
  StopIfInterrupted();
  if (result != 0) FailWithResult(FailureBeforeCode(Msg::kQueryFailed), result);

  std::string key = FieldText(record.appkey);
  if (context.options.json) {
    nlohmann::json out = {{"device", session.Path()},
                          {"cfgfile", cfgfile},
                          {"app_id", FieldText(record.appid)},
                          {"app_key_set", !key.empty()},
                          {"server_url", FieldText(record.serverURL)},
                          {"sn", FieldText(record.devsno)}};
    if (showKey) out["app_key"] = key;
    PrintJson(out);
  } else {
    const std::string shownKey = showKey       ? PlainText(key)
                                 : key.empty() ? "(empty)"
                                               : "******** (--show-key shows it)";
    std::cout << "cfgfile:    " << PlainText(cfgfile) << '\n'
              << "app id:     " << PlainText(FieldText(record.appid)) << '\n'
              << "app key:    " << shownKey << '\n'
              << "server url: " << PlainText(FieldText(record.serverURL)) << '\n'
              << "sn:         " << PlainText(FieldText(record.devsno)) << '\n';
  }
  Wipe(key);
  WipeRecord(record);
}

void RunSet(const Context& context, const MqttSetOptions& options) {
  RemoteTexts texts{options.cfgfile, options.appId, {}, options.serverUrl, options.sn};
  // Every text but the key is checked before the key is asked for.
  auto checked = BuildRemoteParams(texts);
  RequireBuilt(checked);
  BoxSession session(context.options, BoxUse::kChange);  // no prompt when there is no box
  std::variant<TMQTT, FieldProblem> built;
  {
    Secret key;
    ReadSecret(key, "App key", !context.options.json);
    const RecordField& keyField = FieldOf(kRemoteParamsLayout, "appkey");
    if (key.TooLong()) FailUsage(TooLongText(keyField.name, keyField.width));
    texts.appkey = key.View();
    built = BuildRemoteParams(texts);
    texts.appkey = {};
  }
  TMQTT& record = RequireBuilt(built);

  const int32_t result = cmd_mqtt_set_par(0, record);  // wipes the frame buffers
  WipeRecord(record);
  StopIfInterrupted();
  if (result != 0) FailWithResult(FailureBeforeCode(Msg::kQueryFailed), result);
  if (context.options.json) {
    PrintJson({{"device", session.Path()},
               {"cfgfile", options.cfgfile},
               {"app_id", options.appId},
               {"server_url", options.serverUrl},
               {"sn", options.sn}});
  } else {
    std::cout << "remote-printing parameters set in " << PlainText(options.cfgfile) << '\n';
  }
}

}  // namespace

void AddMqttCommands(CLI::App& app, Context& context) {
  auto* mqtt = app.add_subcommand("mqtt", "the box's remote-printing (MQTT) parameters");
  mqtt->require_subcommand(1);

  auto* get = mqtt->add_subcommand(
      "get", "show the parameters kept in one of the box's configuration files");
  SetHelpDetails(*get,
                 "The app key is shown masked unless --show-key is given.\n"
                 "--json fields:\n"
                 "  device       string   the box's path\n"
                 "  cfgfile      string\n"
                 "  app_id       string\n"
                 "  app_key_set  boolean  whether the box holds a non-empty app key\n"
                 "  app_key      string   only with --show-key\n"
                 "  server_url   string\n"
                 "  sn           string\n");
  auto getFile = std::make_shared<std::string>(kDefaultCfgFile);
  get->add_option("--cfgfile", *getFile, "the box's configuration file (mqtt.ini, config.ini)")
      ->capture_default_str();
  auto showKey = std::make_shared<bool>(false);
  get->add_flag("--show-key", *showKey, "show the app key (also in --json output)");
  get->callback([&context, getFile, showKey] {
    context.action = [&context, getFile, showKey] { RunGet(context, *getFile, *showKey); };
  });

  auto* set = mqtt->add_subcommand(
      "set", "send the remote-printing parameters to one of the box's configuration files");
  SetHelpDetails(*set,
                 "The app key is read from standard input (one line, its newline removed), or\n"
                 "prompted for without echo on a terminal; empty input sends an empty key.\n"
                 "--json (never prompts) fields:\n"
                 "  device      string  the box's path\n"
                 "  cfgfile     string\n"
                 "  app_id      string\n"
                 "  server_url  string\n"
                 "  sn          string\n");
  auto setOptions = std::make_shared<MqttSetOptions>();
  set->add_option("--cfgfile", setOptions->cfgfile, "the box's configuration file")
      ->capture_default_str();
  set->add_option("--app-id", setOptions->appId, "application id (at most 128 bytes)")->required();
  set->add_option("--server-url", setOptions->serverUrl,
                  "server address (at most 256 bytes; each line break is sent as CR LF and "
                  "counts as two)")
      ->required();
  set->add_option("--sn", setOptions->sn, "device serial number (at most 32 bytes)")->required();
  set->callback([&context, setOptions] {
    context.action = [&context, setOptions] { RunSet(context, *setOptions); };
  });
}

}  // namespace qx740::cli
