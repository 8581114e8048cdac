#include "sim/sim_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>

#include "discovery/udp_packet.h"
#include "protocol/catalogue.h"
#include "sim/announcer.h"
#include "sim/model/box_model.h"
#include "support/whole_file.h"

namespace qx740::sim {
namespace {

// A scan reply far larger than any a box sends; a bound keeps /dev/zero
// or a huge file from being read for ever.
constexpr size_t kLargestApListFile = 1 << 20;

// Reads six hex octets with ':' or '-' between them; out is written only after the whole text has
// passed, so a refused text leaves it as it was.
bool ParseMac(const std::string& text, std::array<uint8_t, 6>& out) {
  unsigned v[6];
  char sep[5];
  char extra;
  // Six octets and five separators make exactly 11 conversions. The twelfth, extra, is there to
  // catch trailing text: "02:51:40:00:00:01x" converts 12 items and is refused, while a text that
  // is too short converts fewer than 11.
  if (std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x%c", &v[0], &sep[0], &v[1], &sep[1],
                  &v[2], &sep[2], &v[3], &sep[3], &v[4], &sep[4], &v[5], &extra) != 11) {
    return false;
  }
  // The %c conversions take whatever character stands there, so the separators are checked here.
  for (const char c : sep) {
    if (c != ':' && c != '-') return false;
  }
  for (int i = 0; i < 6; ++i)
    out[i] = static_cast<uint8_t>(v[i]);
  return true;
}

std::string Description() {
  const uint32_t largest = FirmwareStore::kMaxFileBytes;
  return "Simulates QX740 print servers: serves each box on the virtual USB link (a socket in "
         "$XDG_RUNTIME_DIR/qx740/boxes/, or /tmp/qx740-<uid>/boxes/) and announces it with UDP "
         "datagrams. Prints \"ready\" once the sockets exist; SIGINT, SIGTERM or SIGHUP (its "
         "terminal closed) removes them and ends the program; SIGUSR1 writes the state file at "
         "once. With --batch the boxes come one after another, and SIGUSR2 unplugs the one on the "
         "link. With --gadget it serves one box over a USB printer gadget's character device "
         "instead, as the box's own software does. Each box keeps the firmware files it receives "
         "in memory, at most " +
         std::to_string(largest >> 20) + " MiB (" + std::to_string(largest) +
         " bytes) a file: an upload that announces more is refused at its start with result 3, "
         "and --verbose says why.";
}

constexpr const char* kFaultKinds =
    "refuse:CODE (answer with result CODE, do nothing), drop (no reply), corrupt (wrong "
    "checksum), wrong-cmd (reply carries CMD+1), delay:MS (reply MS milliseconds late), "
    "oversize (reply longer than 4096 bytes), unplug-after:N (answer N requests of CMD, then "
    "leave the link on the next), size:N (a valid reply of exactly N bytes, 16 to 1048576: the "
    "payload padded with zero bytes or cut). Example: 101:unplug-after:2";

// "1 get-sysinfo, 2 get-usbinfo, ...": the codes that --fault takes, from
// the command catalogue, so that the list never misses a command.
std::string CommandCodes() {
  std::string text;
  for (const CommandEntry& entry : kCommands) {
    if (!text.empty()) text += ", ";
    text += std::to_string(entry.code) + " " + entry.name;
  }
  return text;
}

std::string FaultHelp() {
  return "Inject a fault for every request with command code CMD (repeatable, for every box). "
         "CMD: " +
         CommandCodes() + ". KIND: " + kFaultKinds;
}

constexpr const char* kBatchHelp =
    "Serve the boxes one after another, as on a production line: only SIM0001 is on the link "
    "at first; when the box on the link leaves (SIGUSR2, or --batch-leave-after) the next one "
    "appears after --batch-gap. A restart or an unplug-after fault brings the same box back, "
    "not the next. Boxes that left stay in the state file";

// "N:CMD:KIND[:ARG]": the box number, then a fault as --fault takes it.
void AddBoxFault(const std::string& text, int boxes, std::map<int, FaultTable>& out) {
  // Only the first colon matters here: "2:20:refuse:7" splits into box 2 and the fault
  // "20:refuse:7". Without a colon the whole text lands in number, and the test for npos below
  // refuses it.
  const size_t colon = text.find(':');
  const std::string number = text.substr(0, colon);
  // Checked before std::stoi, which would throw its own exceptions on an empty or huge number and
  // would accept a sign or leading spaces. Three digits are enough for the 250 boxes that --boxes
  // allows.
  const bool digits = !number.empty() && number.size() <= 3 &&
                      number.find_first_not_of("0123456789") == std::string::npos;
  // A text that is no number becomes 0, which the range test below refuses along with a real 0.
  const int box = digits ? std::stoi(number) : 0;
  if (colon == std::string::npos || box < 1 || box > boxes) {
    throw CLI::ValidationError("--box-fault", "\"" + text +
                                                  "\": expected BOX:CMD:KIND[:ARG] with BOX from 1 "
                                                  "to the number of boxes (" +
                                                  std::to_string(boxes) + ")");
  }
  std::string why;
  const auto parsed = ParseFaultSpec(std::string_view(text).substr(colon + 1), &why);
  if (!parsed) throw CLI::ValidationError("--box-fault", why);
  // The map is keyed by the box number from 1, not by the index from 0. Faults for the same box
  // and command are appended, so they keep the order of the command line.
  out[box][parsed->cmd].push_back(parsed->fault);
}

}  // namespace

// Index 0 gives "SIM0001". The number is padded to at least four digits, and the buffer has room
// for any int.
std::string BoxSerial(int index) {
  char text[16];
  std::snprintf(text, sizeof text, "SIM%04d", index + 1);
  return text;
}

// Adds the index to the base as one 48-bit number, so a carry moves into the next octet: base
// 02:51:40:00:00:FF with index 1 gives 02:51:40:00:01:00.
std::string BoxMac(const std::array<uint8_t, 6>& base, int index) {
  uint64_t value = 0;
  for (const uint8_t b : base)
    value = value << 8 | b;
  // The mask drops a carry out of the top octet, so FF:FF:FF:FF:FF:FF with index 1 wraps to all
  // zeros.
  value = (value + static_cast<uint64_t>(index)) & 0xFFFFFFFFFFFFull;
  // Six pairs of digits, five colons and the closing zero byte fill exactly 18 characters.
  char text[18];
  std::snprintf(
      text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(value >> 40 & 0xFF),
      static_cast<unsigned>(value >> 32 & 0xFF), static_cast<unsigned>(value >> 24 & 0xFF),
      static_cast<unsigned>(value >> 16 & 0xFF), static_cast<unsigned>(value >> 8 & 0xFF),
      static_cast<unsigned>(value & 0xFF));
  return text;
}

std::optional<int> ParseSimOptions(int argc, char** argv, SimOptions& options) {
  CLI::App app(Description(), "qx740-sim");
  app.get_formatter()->column_width(34);
  app.set_version_flag("--version", "qx740-sim " QX740_VERSION);
  app.footer(
      "Output: one line \"box SIMnnnn virtual:<socket path>\" per box (with --gadget: \"box "
      "SIM0001 gadget:<device>\"), then \"ready\". With --batch: the first box's line and "
      "\"ready\"; then \"left SIMnnnn\" when a box leaves, the next box's line when it appears, "
      "and \"batch done\" after the last.\n"
      "\n"
      "Examples:\n"
      "  qx740-sim --boxes 2 --state-file \"$XDG_RUNTIME_DIR/qx740-sim.json\"\n"
      "  qx740-sim --no-announce --fault 101:unplug-after:2 --fault 1:delay:500\n"
      "  qx740-sim --boxes 3 --batch --batch-leave-after 2 --box-fault 2:20:refuse:7\n"
      "  qx740-sim --gadget /dev/g_printer0 --gadget-udc /sys/kernel/config/usb_gadget/g1/UDC");

  std::string printer = kDefaultPrinterId;
  std::string macText = "02:51:40:00:00:01";
  std::string announceTo = "127.0.0.1:" + std::to_string(kAnnouncePort);
  std::string apListFile;
  std::vector<std::string> faults;
  std::vector<std::string> boxFaults;
  options.versionText = kDefaultVersionText;

  app.add_option("--boxes", options.boxes, "Number of boxes to serve (SIM0001, SIM0002, ...)")
      ->check(CLI::Range(1, 250))
      ->capture_default_str();
  app.add_option("--first-box", options.firstBox,
                 "Number of the first box (default 1: SIM0001), so that several simulators can "
                 "serve boxes side by side on one link")
      ->check(CLI::Range(1, 9000));
  auto* gadgetOpt =
      app.add_option(
             "--gadget", options.gadget,
             "Serve one box over this USB printer gadget device (e.g. /dev/g_printer0): requests "
             "are "
             "cut out of its byte stream by their headers, garbage is skipped; when the host goes "
             "away the device is opened again until it is back")
          ->type_name("DEVICE");
  app.add_option("--gadget-udc", options.gadgetUdc,
                 "The gadget's configfs UDC attribute file: when the box restarts or is "
                 "unplugged it unbinds the gadget (leaves the USB bus) and binds it again after "
                 "the away time; without it the box only ignores requests meanwhile")
      ->type_name("FILE")
      ->needs(gadgetOpt);
  app.add_option("--version-text", options.versionText,
                 "System information text the boxes report (and announce, cut to 32 bytes)")
      ->capture_default_str();
  auto* printerOpt =
      app.add_option("--printer", printer, "IEEE 1284 device ID of the attached printer")
          ->capture_default_str();
  bool withoutPrinter = false;
  auto* noPrinter =
      app.add_flag("--no-printer", withoutPrinter, "No printer attached: the printer query fails");
  noPrinter->excludes(printerOpt);
  // Separate flags for yes and no: a negated alias would show the default
  // of the negation ({false}) beside the option's own default.
  bool withBluetooth = false, withoutBluetooth = false, withWifi = false, withoutWifi = false;
  app.add_flag("--bluetooth", withBluetooth, "Boxes have Bluetooth (announced flag)");
  app.add_flag("--no-bluetooth", withoutBluetooth, "Boxes have no Bluetooth (the default)");
  app.add_flag("--wifi", withWifi, "Boxes have WiFi (the default)");
  app.add_flag("--no-wifi", withoutWifi,
               "Boxes have no WiFi: announced so, and WiFi commands fail");
  app.add_option("--mac-base", macText, "MAC address of box 1; box N gets this plus N-1")
      ->capture_default_str();
  app.add_option("--restart-seconds", options.restartSeconds,
                 "How long a box is away after a restart")
      ->check(CLI::Range(0.0, 3600.0))
      ->capture_default_str();
  app.add_option("--replug-seconds", options.replugSeconds,
                 "How long a box is away after an unplug-after fault")
      ->check(CLI::Range(0.0, 3600.0))
      ->capture_default_str();
  app.add_option("--state-file", options.stateFile,
                 "Write the boxes' state as JSON to this file: at most four times a second while "
                 "requests come, after the last request of a burst, at SIGUSR1 and at the end "
                 "(mode 0600: it holds the passwords and keys the boxes received, so keep it in a "
                 "folder of your own such as $XDG_RUNTIME_DIR, not in /tmp)")
      ->type_name("FILE");
  app.add_option("--state-firmware", options.stateFirmware,
                 "How the state file keeps each received firmware file: digest (name, size, byte "
                 "sum, SHA-256) or bytes (the same and its bytes in base64)")
      ->check(CLI::IsMember({"digest", "bytes"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->capture_default_str();
  app.add_option("--fault", faults, FaultHelp())->type_name("CMD:KIND[:ARG]");
  app.add_option("--box-fault", boxFaults,
                 "Like --fault, for box N only (N from 1, repeatable); faults given with --fault "
                 "apply to every box besides. Example: 2:20:refuse:7")
      ->type_name("N:CMD:KIND[:ARG]");
  auto* batchOpt = app.add_flag("--batch", options.batch, kBatchHelp);
  batchOpt->excludes(gadgetOpt);
  app.add_option("--batch-gap", options.batchGapSeconds,
                 "Seconds between one box leaving and the next one appearing")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.0, 3600.0))
      ->needs(batchOpt)
      ->capture_default_str();
  double leaveAfter = 0;
  auto* leaveAfterOpt =
      app.add_option("--batch-leave-after", leaveAfter,
                     "The box on the link leaves by itself once this many seconds passed "
                     "without a request (counted from its last request: a box that got none "
                     "stays until SIGUSR2)")
          ->type_name("SECONDS")
          ->check(CLI::Range(0.0, 3600.0))
          ->needs(batchOpt);
  app.add_flag("--batch-exit", options.batchExit,
               "End the program (exit status 0) once the last box left; without it the "
               "simulator keeps running with no box on the link")
      ->needs(batchOpt);
  app.add_option("--ap-list", apListFile,
                 "File whose bytes the WiFi scan returns instead of the built-in list")
      ->check(CLI::ExistingFile);
  app.add_option("--announce-to", announceTo,
                 "Where the announcements go (IPv4 address:port); box N sends from 127.0.0.(N+1)")
      ->capture_default_str();
  app.add_option("--interval", options.intervalMs, "Milliseconds between announcements")
      ->check(CLI::Range(10, 3'600'000))
      ->capture_default_str();
  bool silent = false;
  app.add_flag("--no-announce", silent, "Send no announcements");
  app.add_option("--datagram-garbage", options.datagramGarbage,
                 "Also send this many datagrams of wrong lengths with random bytes, one with "
                 "each round of announcements")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--seed", options.seed, "Seed for the random bytes of --datagram-garbage")
      ->capture_default_str();
  app.add_flag("--verbose", options.verbose,
               "Describe every exchange on stderr (command codes and results, never contents)");

  try {
    app.parse(argc, argv);
    if (!options.gadget.empty() && options.boxes > 1) {
      throw CLI::ValidationError("--gadget", "serves one box; leave out --boxes");
    }
    if (withBluetooth && withoutBluetooth) {
      throw CLI::ValidationError("--bluetooth", "give --bluetooth or --no-bluetooth, not both");
    }
    if (withWifi && withoutWifi) {
      throw CLI::ValidationError("--wifi", "give --wifi or --no-wifi, not both");
    }
    if (!ParseMac(macText, options.macBase)) {
      throw CLI::ValidationError("--mac-base", "expected six hex octets like 02:51:40:00:00:01");
    }
    if (!ParseIpv4Endpoint(announceTo, options.announceTo)) {
      throw CLI::ValidationError("--announce-to",
                                 "expected an IPv4 address:port like 127.0.0.1:8899");
    }
    for (const auto& text : faults) {
      std::string why;
      const auto parsed = ParseFaultSpec(text, &why);
      if (!parsed) throw CLI::ValidationError("--fault", why);
      options.faults[parsed->cmd].push_back(parsed->fault);
    }
    for (const auto& text : boxFaults)
      AddBoxFault(text, options.boxes, options.boxFaults);
    if (leaveAfterOpt->count() > 0) options.batchLeaveAfterSeconds = leaveAfter;
    if (!apListFile.empty()) {
      std::string bytes;
      const WholeFileResult read = ReadWholeFile(apListFile, {kLargestApListFile}, bytes);
      if (!read.Read()) {
        throw CLI::ValidationError("--ap-list", "cannot read " + apListFile + ": " +
                                                    WholeFileReason(read, kLargestApListFile));
      }
      options.apList = std::move(bytes);
    }
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (!withoutPrinter) options.printer = printer;
  if (withBluetooth || withoutBluetooth) options.bluetooth = withBluetooth;
  if (withWifi || withoutWifi) options.wifi = withWifi;
  options.announce = !silent;
  return std::nullopt;
}

}  // namespace qx740::sim
