/*
 * Collects one firmware upload at a time in a session and sorts finished uploads into kept and
 * rejected ones. Start opens the session, Chunk appends to its bytes and running sum, and Check
 * compares both with the announced values and closes it. Without an open session, Chunk and Check
 * answer kOutOfSequence. StateJson shows the open session and both lists.
 */
#include "sim/model/firmware_store.h"

#include <numeric>
#include <utility>

#include "sim/model/base64.h"
#include "sim/model/sha256.h"
#include "support/fixed_text.h"

namespace qx740 {

// Call it only once bytes is final: a later change would leave the cached text stale. The same
// holds for Sha256().
const std::string& ReceivedFile::Base64() const {
  if (!base64_) base64_ = EncodeBase64(bytes);
  return *base64_;
}

const std::string& ReceivedFile::Sha256() const {
  if (!sha256_) sha256_ = Sha256Hex(bytes.data(), bytes.size());
  return *sha256_;
}

int32_t FirmwareStore::Start(const TFileInfo& info) {
  session_ =
      Session{GetFixedText(info.filename, sizeof info.filename), info.filesize, info.crc, {}, 0};
  return kOk;
}

int32_t FirmwareStore::Chunk(int32_t addr, const uint8_t* data, size_t size) {
  if (!session_) return kOutOfSequence;
  // Only the next byte of the file is accepted as a chunk's offset.
  if (addr < 0 || static_cast<size_t>(addr) != session_->bytes.size()) return kOutOfSequence;
  // Refuses the whole chunk but keeps the session open, so the size stays within 64 MiB and fits
  // the 32-bit count in Check.
  if (session_->bytes.size() + size > kMaxFileBytes) return kOutOfSequence;
  session_->bytes.insert(session_->bytes.end(), data, data + size);
  // The start value is a uint32_t, so the sum wraps modulo 2^32. A sum of 250 and a chunk of 10,
  // 20 give 280.
  session_->sum = std::accumulate(data, data + size, session_->sum);
  return kOk;
}

int32_t FirmwareStore::Check() {
  if (!session_) return kOutOfSequence;
  // Taken out and closed before the comparison, so after a mismatch another try needs a new Start.
  Session done = std::move(*session_);
  session_.reset();
  const auto received = static_cast<uint32_t>(done.bytes.size());
  if (received != done.expected_size || done.sum != done.expected_sum) {
    rejected_.push_back({done.name, done.expected_size, done.expected_sum, received, done.sum});
    return kCheckMismatch;
  }
  ReceivedFile file;
  file.name = std::move(done.name);
  file.size = received;
  file.sum = done.sum;
  file.bytes = std::move(done.bytes);
  files_.push_back(std::move(file));
  return kOk;
}

void FirmwareStore::Abort() {
  session_.reset();
}

nlohmann::json FirmwareStore::StateJson(bool with_bytes) const {
  // Built member by member in place: a braced list builds every pair as a
  // two-element array first, twice the allocations.
  nlohmann::json state;
  auto& session = state["session"];  // null without a session
  if (session_) {
    session["filename"] = session_->name;
    session["filesize"] = session_->expected_size;
    session["crc"] = session_->expected_sum;
    session["received"] = session_->bytes.size();
    session["sum"] = session_->sum;
  }
  auto& files = state["files"] = nlohmann::json::array();
  for (const auto& file : files_) {
    auto& entry = files.emplace_back();
    entry["name"] = file.name;
    entry["size"] = file.size;
    entry["sum"] = file.sum;
    entry["sha256"] = file.Sha256();
    if (with_bytes) entry["base64"] = file.Base64();
  }
  auto& rejected = state["rejected"] = nlohmann::json::array();
  for (const auto& r : rejected_) {
    auto& entry = rejected.emplace_back();
    entry["name"] = r.name;
    entry["filesize"] = r.expected_size;
    entry["crc"] = r.expected_sum;
    entry["received"] = r.received_size;
    entry["sum"] = r.received_sum;
  }
  return state;
}

}  // namespace qx740
