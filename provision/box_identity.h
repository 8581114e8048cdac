#pragma once
// Who a box is, read before a row is claimed for it or anything is sent:
// its version text (the first step of every box) and, for a profile with
// remote printing, the Device SN it already holds in the profile's
// configuration file. A box that holds an SN the ledger gave out is done.

#include <functional>
#include <string>

#include "provision/box_record.h"
#include "provision/profile.h"

namespace qx740::provision {

struct IdentityRead {
  BoxIdentity identity;
  StepRecord version;  // step "version": ok, or why the box did not answer
};

// Over the registered command link. describe words a routine's result as in
// StepHooks.
IdentityRead ReadBoxIdentity(
    const std::string& path, const std::string& serial, const Profile& profile,
    const std::function<StepRecord(const std::string&, const std::string&, int32_t)>& describe);

}  // namespace qx740::provision
