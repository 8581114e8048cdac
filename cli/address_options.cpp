/*
 * Fills, judges and words one set of address options for the commands that share them. CLI11
 * writes the parsed values straight into the caller's AddressOptions, so that object must outlive
 * the parse, and the check makes sense only after it. The check turns the texts into an
 * AddressEntry, so that the rules for legal addresses stay in CheckAddressEntry and only the
 * choice between DHCP and addresses is judged here.
 */
#include "cli/address_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "cli/exit_codes.h"
#include "protocol/records.h"
#include "support/address_entry.h"

namespace qx740::cli {
namespace {

// Ties the width the address check uses to the protocol record's field: changing only one of them
// stops the build.
static_assert(sizeof(TEth0Par::ip) == kAddressFieldWidth);

AddressEntry ToEntry(const AddressOptions& options) {
  return {options.dhcp, {options.ip, options.mask, options.gw, options.dns}};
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

// With --dhcp alone the four texts are empty, and the entry still goes through CheckAddressEntry.
void CheckAddressOptions(const std::string& command, const AddressOptions& options) {
  const AddressEntry entry = ToEntry(options);
  const bool anyAddress = std::any_of(entry.texts.begin(), entry.texts.end(),
                                      [](const std::string& text) { return !text.empty(); });
  if (!options.dhcp && !anyAddress) {
    FailUsage("usage: qx740ctl " + command +
              " --dhcp | --ip A --mask M --gw G --dns D (see qx740ctl " + command + " --help)");
  }
  // The box would take DHCP and drop the addresses: refused rather than lost.
  if (options.dhcp && anyAddress) {
    FailUsage("--dhcp cannot be combined with --ip, --mask, --gw or --dns");
  }
  const AddressVerdict verdict = CheckAddressEntry(entry);
  if (!verdict.accepted) FailUsage(verdict.message.toLocal8Bit().toStdString());
}

std::string DescribeAddressOptions(const AddressOptions& options) {
  if (options.dhcp) return "DHCP";
  return "ip " + options.ip + ", mask " + options.mask + ", gateway " + options.gw + ", dns " +
         options.dns;
}

}  // namespace qx740::cli
