#include "cli/address_options.h"

#include <CLI/CLI.hpp>
#include <QString>
#include <algorithm>
#include <iterator>

#include "cli/exit_codes.h"
#include "cli/field_checks.h"
#include "protocol/records.h"
#include "support/text.h"

namespace qx740::cli {
namespace {

struct AddressField {
  const char* name;       // for the too-long message
  const char* wrongText;  // the window's message for an illegal address
  std::string AddressOptions::*text;
};

constexpr AddressField kFields[] = {
    {"IP address", "Wrong IP address entered", &AddressOptions::ip},
    {"subnet mask", "Wrong mask address entered", &AddressOptions::mask},
    {"gateway address", "Wrong gw address entered", &AddressOptions::gw},
    {"DNS address", "Wrong dns address entered", &AddressOptions::dns},
};

constexpr size_t kAddressWidth = sizeof(TEth0Par::ip);

}  // namespace

void AddAddressOptions(CLI::App& command, AddressOptions& options) {
  command.add_flag("--dhcp", options.dhcp,
                   "obtain the address by DHCP (not together with the address options)");
  command.add_option("--ip", options.ip, "fixed IP address, dotted IPv4");
  command.add_option("--mask", options.mask, "subnet mask, dotted IPv4");
  command.add_option("--gw", options.gw, "gateway, dotted IPv4");
  command.add_option("--dns", options.dns,
                     "DNS server, dotted IPv4 (if unsure, the gateway's address)");
}

void CheckAddressOptions(const std::string& command, const AddressOptions& options) {
  const bool anyAddress =
      std::any_of(std::begin(kFields), std::end(kFields),
                  [&](const AddressField& f) { return !(options.*f.text).empty(); });
  if (!options.dhcp && !anyAddress) {
    FailUsage("usage: qx740ctl " + command +
              " --dhcp | --ip A --mask M --gw G --dns D (see qx740ctl " + command + " --help)");
  }
  // The box would take DHCP and drop the addresses: refused rather than lost.
  if (options.dhcp && anyAddress) {
    FailUsage("--dhcp cannot be combined with --ip, --mask, --gw or --dns");
  }
  if (!options.dhcp) {
    for (const auto& field : kFields) {
      if (!IsLegalIP(QString::fromLocal8Bit(options.*field.text))) FailUsage(field.wrongText);
    }
  }
  for (const auto& field : kFields)
    RequireFits(field.name, options.*field.text, kAddressWidth);
}

std::string DescribeAddressOptions(const AddressOptions& options) {
  if (options.dhcp) return "DHCP";
  return "ip " + options.ip + ", mask " + options.mask + ", gateway " + options.gw + ", dns " +
         options.dns;
}

}  // namespace qx740::cli
