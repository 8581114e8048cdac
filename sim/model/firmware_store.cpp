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

namespace {

const std::string kLargestText =
    std::to_string(FirmwareStore::kMaxFileBytes) + " bytes (64 MiB) the box keeps per file";

}  // namespace

int32_t FirmwareStore::Refuse(int32_t result, std::string why) {
  refusal_ = std::move(why);
  return result;
}

int32_t FirmwareStore::Start(const TFileInfo& info) {
  refusal_.clear();
  session_.reset();  // an unfinished one is gone either way
  if (info.filesize > kMaxFileBytes) {
    return Refuse(kOutOfSequence, "a file of " + std::to_string(info.filesize) +
                                      " bytes announced: more than the " + kLargestText);
  }
  session_ =
      Session{GetFixedText(info.filename, sizeof info.filename), info.filesize, info.crc, {}, 0};
  return kOk;
}

int32_t FirmwareStore::Chunk(int32_t addr, const uint8_t* data, size_t size) {
  refusal_.clear();
  if (!session_) return Refuse(kOutOfSequence, "a chunk without an upload started");
  // Only the next byte of the file is accepted as a chunk's offset.
  if (addr < 0 || static_cast<size_t>(addr) != session_->bytes.size()) {
    return Refuse(kOutOfSequence, "a chunk at offset " + std::to_string(addr) + ", expected " +
                                      std::to_string(session_->bytes.size()));
  }
  if (session_->bytes.size() + size > kMaxFileBytes) {
    return Refuse(kOutOfSequence, "the file would grow to " +
                                      std::to_string(session_->bytes.size() + size) +
                                      " bytes: more than the " + kLargestText);
  }
  session_->bytes.insert(session_->bytes.end(), data, data + size);
  session_->sum = std::accumulate(data, data + size, session_->sum);
  return kOk;
}

int32_t FirmwareStore::Check() {
  refusal_.clear();
  if (!session_) return Refuse(kOutOfSequence, "a check without an upload started");
  Session done = std::move(*session_);
  session_.reset();
  const auto received = static_cast<uint32_t>(done.bytes.size());
  if (received != done.expectedSize || done.sum != done.expectedSum) {
    rejected_.push_back({done.name, done.expectedSize, done.expectedSum, received, done.sum});
    return Refuse(kCheckMismatch, "received " + std::to_string(received) + " bytes with sum " +
                                      std::to_string(done.sum) + ", announced " +
                                      std::to_string(done.expectedSize) + " with sum " +
                                      std::to_string(done.expectedSum));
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

nlohmann::json FirmwareStore::StateJson(bool withBytes) const {
  // Built member by member in place: a braced list builds every pair as a
  // two-element array first, twice the allocations.
  nlohmann::json state;
  auto& session = state["session"];  // null without a session
  if (session_) {
    session["filename"] = session_->name;
    session["filesize"] = session_->expectedSize;
    session["crc"] = session_->expectedSum;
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
    if (withBytes) entry["base64"] = file.Base64();
  }
  auto& rejected = state["rejected"] = nlohmann::json::array();
  for (const auto& r : rejected_) {
    auto& entry = rejected.emplace_back();
    entry["name"] = r.name;
    entry["filesize"] = r.expectedSize;
    entry["crc"] = r.expectedSum;
    entry["received"] = r.receivedSize;
    entry["sum"] = r.receivedSum;
  }
  return state;
}

}  // namespace qx740
