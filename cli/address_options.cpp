#include "cli/address_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/output.h"
#include "protocol/records.h"
#include "support/address_entry.h"

namespace qx740::cli {
namespace {

// Ties the width the address check uses to the protocol record's field: changing only one of them
// stops the build.
static_assert(sizeof(TEth0Par::ip) == kAddressFieldWidth);

// The options in the order of the entry's texts.
constexpr const char* kOptionNames[] = {"--ip", "--mask", "--gw", "--dns"};

AddressEntry ToEntry(const AddressOptions& options) {
  return {options.dhcp, {options.ip, options.mask, options.gw, options.dns}};
}

// A fixed address with options left out: those are named, rather than
// their empty texts judged as wrong addresses.
void RequireEveryAddress(const AddressEntry& entry) {
  std::vector<std::string> missing;
  for (size_t i = 0; i < entry.texts.size(); ++i) {
    if (entry.texts[i].empty()) missing.push_back(kOptionNames[i]);
  }
  if (missing.empty()) return;
  FailUsage(ListInWords(missing, " and ") + (missing.size() == 1 ? " is" : " are") +
            " missing: a fixed address needs --ip, --mask, --gw and --dns (or give --dhcp alone)");
}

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
  const AddressEntry entry = ToEntry(options);
  const bool anyAddress = std::any_of(entry.texts.begin(), entry.texts.end(),
                                      [](const std::string& text) { return !text.empty(); });
  if (!options.dhcp && !anyAddress) {
    FailUsage("usage: qx740ctl " + command +
              " --dhcp | --ip A --mask M --gw G --dns D (see qx740ctl " + command + " --help)");
  }
  if (DhcpWithAddresses(entry)) {
    FailUsage("--dhcp cannot be combined with --ip, --mask, --gw or --dns");
  }
  if (!options.dhcp) RequireEveryAddress(entry);
  const AddressVerdict verdict = CheckAddressEntry(entry);
  if (!verdict.accepted) FailUsage(verdict.message);
  for (const AddressReading& reading : AddressesReadOtherwise(entry))
    PrintDiagnostic("warning: " + DescribeReading(reading));
}

std::string DescribeAddressOptions(const AddressOptions& options) {
  if (options.dhcp) return "DHCP";
  return "ip " + options.ip + ", mask " + options.mask + ", gateway " + options.gw + ", dns " +
         options.dns;
}

}  // namespace qx740::cli
