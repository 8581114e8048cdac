/*
 * Asks the box for its version first and, once that is accepted and the profile has remote
 * settings, for the parameters stored under the profile's cfgfile.
 */
#include "provision/box_identity.h"

#include "protocol/command.h"
#include "protocol/record_builders.h"
#include "protocol/records.h"
#include "protocol/secret_wipe.h"
#include "provision/box_steps.h"
#include "support/fixed_text.h"

namespace qx740::provision {

IdentityRead ReadBoxIdentity(
    const std::string& path, const std::string& serial, const Profile& profile,
    const std::function<StepRecord(const std::string&, const std::string&, int32_t)>& describe) {
  IdentityRead read;
  read.identity.path = path;
  read.identity.serial = serial;
  ReplyTextBuffer info;
  const int32_t result = cmd_get_sysinfo(0, info);
  read.version = describe("version", kVersionFailure, result);
  if (result != 0) return read;
  read.identity.version = info.UpToFirstZero();
  if (!profile.remote) return read;
  // The reply carries the app key too: the record is wiped at once.
  RemoteTexts asked;
  // Only cfgfile is filled in: the same record goes out as the question and is read afterwards as
  // the reply.
  asked.cfgfile = profile.remote->cfgfile;
  auto built = BuildRemoteParams(asked);
  if (TMQTT* mqtt = std::get_if<TMQTT>(&built)) {
    // A failed query just leaves heldSn unset; read.version keeps its good result.
    if (cmd_mqtt_get_par(0, *mqtt) == 0)
      read.identity.heldSn = GetFixedText(mqtt->devsno, sizeof mqtt->devsno);
    WipeRecord(*mqtt);
  }
  return read;
}

}  // namespace qx740::provision
