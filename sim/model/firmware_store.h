#pragma once
// Firmware uploads as the simulated box takes them: a start record
// announces name, size and byte sum; chunks must follow each other from
// offset 0 without gap or overlap; the closing check compares what arrived
// with the announcement and keeps the file when both agree.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/records.h"

namespace qx740 {

struct ReceivedFile {
  std::string name;
  uint32_t size = 0;
  uint32_t sum = 0;  // byte sum modulo 2^32
  std::vector<uint8_t> bytes;

  // Worked out on first use, then kept: only a state file shows them, so a
  // box whose state is never written never encodes or hashes its uploads.
  const std::string& Base64() const;
  const std::string& Sha256() const;  // lower-case hex

 private:
  mutable std::optional<std::string> base64_;
  mutable std::optional<std::string> sha256_;
};

class FirmwareStore {
 public:
  // Results of the three steps: 0, or the box's result code for a refusal.
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kOutOfSequence = 3;  // no session, gap, overlap, too large
  static constexpr int32_t kCheckMismatch = 4;  // size or sum differ from the start record
  // A session never holds more than this many bytes (64 MiB): the box keeps
  // every file it received in memory, and a simulator serves up to 250
  // boxes. A start record that announces more is refused at once.
  static constexpr uint32_t kMaxFileBytes = 64u << 20;

  // Opens a new session; an unfinished one is discarded.
  int32_t Start(const TFileInfo& info);
  int32_t Chunk(int32_t addr, const uint8_t* data, size_t size);
  // Ends the session either way; on a match the file is kept.
  int32_t Check();
  // Forgets an unfinished session (restart, unplug).
  void Abort();

  // Why the last step was refused ("" after one that passed), in words for
  // --verbose: the result code alone does not tell a gap from a file too
  // large.
  const std::string& Refusal() const { return refusal_; }

  const std::vector<ReceivedFile>& Files() const { return files_; }
  bool SessionOpen() const { return session_.has_value(); }
  // Each kept file as name, size, byte sum and SHA-256; with bytes also its
  // "base64" (the state file adds the encoded bytes kept in Files() itself).
  nlohmann::json StateJson(bool withBytes = true) const;

 private:
  struct Session {
    std::string name;
    uint32_t expectedSize = 0;
    uint32_t expectedSum = 0;
    std::vector<uint8_t> bytes;
    uint32_t sum = 0;
  };
  struct Rejected {
    std::string name;
    uint32_t expectedSize, expectedSum, receivedSize, receivedSum;
  };

  int32_t Refuse(int32_t result, std::string why);

  std::optional<Session> session_;
  std::string refusal_;
  std::vector<ReceivedFile> files_;
  std::vector<Rejected> rejected_;
};

}  // namespace qx740
