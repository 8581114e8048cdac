// discover: the boxes that announce themselves on the network.

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/help.h"
#include "cli/output.h"
#include "discovery/announcement.h"
#include "discovery/announcement_listener.h"
#include "discovery/device_table.h"

namespace qx740::cli {
namespace {

// Listens on a UDP port for a fixed time and reports which boxes announced themselves. The
// subcommand fills a shared DiscoverOptions and stores an action, which runs a Qt event loop;
// there each datagram is decoded and either noted in a DeviceTable or counted as ignored. A timer
// ends the loop, the listener stops, and only then are the rows printed as a table or as JSON. A
// run without rows ends in a failure.
struct DiscoverOptions {
  int seconds = 5;
  int port = kAnnouncePort;
};

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

void PrintTable(const std::vector<DeviceRow>& boxes) {
  // Widths start at the header lengths (7, 7 and 3) and grow to the longest value. Two spaces are
  // added on output, so a 15-character address gives a column of 17. Values are measured after
  // PlainText because that is the form printed.
  size_t address = 7, version = 7, mac = 3;
  for (const auto& box : boxes) {
    address = std::max(address, static_cast<size_t>(box.address.toStdString().size()));
    version = std::max(version, PlainText(box.last.version).size());
    mac = std::max(mac, PlainText(box.last.mac).size());
  }
  // The 11 and 6 used in the rows are BLUETOOTH and WIFI plus their two spaces, so this header and
  // those widths must change together.
  std::cout << PadRight("ADDRESS", address + 2) << PadRight("VERSION", version + 2)
            << PadRight("MAC", mac + 2) << "BLUETOOTH  WIFI  LAST SEEN\n";
  for (const auto& box : boxes) {
    std::cout << PadRight(box.address.toStdString(), address + 2)
              << PadRight(PlainText(box.last.version), version + 2)
              << PadRight(PlainText(box.last.mac), mac + 2)
              << PadRight(YesNo(box.last.bluetooth), 11) << PadRight(YesNo(box.last.wifi), 6)
              << box.lastSeen.toLocalTime().toString("HH:mm:ss").toStdString() << '\n';
  }
}

void PrintJsonList(const std::vector<DeviceRow>& boxes, int ignored) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& box : boxes) {
    // Texts go in without PlainText here, and the time is not converted to local time as it is in
    // the table.
    list.push_back({{"address", box.address.toStdString()},
                    {"name", box.last.deviceName},
                    {"version", box.last.version},
                    {"mac", box.last.mac},
                    {"bluetooth", box.last.bluetooth},
                    {"wifi", box.last.wifi},
                    {"last_seen", box.lastSeen.toString(Qt::ISODateWithMs).toStdString()},
                    {"datagrams", box.datagrams}});
  }
  PrintJson({{"boxes", list}, {"ignored_datagrams", ignored}});
}

void RunDiscover(const Context& context, const DiscoverOptions& options) {
  int argc = 1;
  char name[] = "qx740ctl";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);

  AnnouncementListener listener;
  listener.SetPort(static_cast<quint16>(options.port));
  QString error;
  if (!listener.Start(&error)) {
    throw CommandFailure(kExitLocalFailure,
                         "cannot listen on UDP port " + std::to_string(options.port) + ": " +
                             error.toStdString() +
                             ". Another program (the QX740 Config window, say) may be "
                             "listening there; close it, or listen on another port with --port");
  }

  DeviceTable seen;
  int ignored = 0;
  const bool verbose = context.options.verbose;
  QObject::connect(
      &listener, &AnnouncementListener::datagramReceived,
      [&](const QByteArray& data, const QString& sender) {
        const auto announcement = DecodeAnnouncement(
            reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
        if (!announcement) {
          ++ignored;
          if (verbose) {
            PrintDiagnostic("ignored a " + std::to_string(data.size()) + "-byte datagram from " +
                            PlainText(sender.toStdString()) + ": an announcement has " +
                            std::to_string(kAnnouncementSize) + " bytes");
          }
          return;
        }
        seen.Note(sender, *announcement);
        if (seen.TakeFullNotice() && verbose) {
          PrintDiagnostic(DeviceTable::FullNotice().toStdString());
        }
      });
  QTimer::singleShot(options.seconds * 1000, &application, &QCoreApplication::quit);
  application.exec();
  listener.Stop();

  if (verbose) {
    PrintDiagnostic("ignored " + std::to_string(ignored) + " datagram(s) of the wrong length");
  }
  // No box is exit 3 with the error object, as for `list` and every command.
  if (seen.Rows().empty()) {
    throw CommandFailure(
        kExitNoBox,
        "no box announced itself within " + std::to_string(options.seconds) + " seconds" +
            (ignored > 0 ? " (" + std::to_string(ignored) + " datagram(s) of the wrong length)"
                         : ""));
  }
  if (context.options.json) {
    PrintJsonList(seen.Rows(), ignored);
  } else {
    PrintTable(seen.Rows());
  }
}

}  // namespace

void AddDiscoverCommand(CLI::App& app, Context& context) {
  // Shared ownership keeps the bound fields alive after this function returns, first for parsing
  // and then for the action.
  auto options = std::make_shared<DiscoverOptions>();
  auto* discover = app.add_subcommand(
      "discover", "list the boxes that announce themselves on the network (UDP, IPv4 and IPv6)");
  SetHelpDetails(*discover,
                 "Listens for --seconds, then lists each announcing box once, with its last\n"
                 "values. Datagrams of the wrong length are ignored (counted with --verbose).\n"
                 "No box announcing itself ends with exit 3.\n"
                 "--json fields:\n"
                 "  boxes              array of objects:\n"
                 "    address          string   the sender's IP address\n"
                 "    name             string\n"
                 "    version          string\n"
                 "    mac              string\n"
                 "    bluetooth        boolean\n"
                 "    wifi             boolean\n"
                 "    last_seen        string   ISO 8601, UTC\n"
                 "    datagrams        number   announcements received from it\n"
                 "  ignored_datagrams  number   datagrams of the wrong length\n");
  discover->add_option("--seconds", options->seconds, "how long to listen")
      ->check(CLI::Range(1, 86400))
      ->capture_default_str();
  discover->add_option("--port", options->port, "the UDP port to listen on")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  discover->callback([&context, options] {
    context.action = [&context, options] { RunDiscover(context, *options); };
  });
}

}  // namespace qx740::cli
