#include "sim/model/firmware_store.h"

#include <numeric>
#include <utility>

#include "sim/model/base64.h"
#include "sim/model/sha256.h"
#include "support/fixed_text.h"

namespace qx740 {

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
  if (session_->bytes.size() + size > kMaxFileBytes) return kOutOfSequence;
  session_->bytes.insert(session_->bytes.end(), data, data + size);
  session_->sum = std::accumulate(data, data + size, session_->sum);
  return kOk;
}

int32_t FirmwareStore::Check() {
  if (!session_) return kOutOfSequence;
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
  nlohmann::json state;
  if (session_) {
    state["session"] = {{"filename", session_->name},
                        {"filesize", session_->expected_size},
                        {"crc", session_->expected_sum},
                        {"received", session_->bytes.size()},
                        {"sum", session_->sum}};
  } else {
    state["session"] = nullptr;
  }
  state["files"] = nlohmann::json::array();
  for (const auto& file : files_) {
    nlohmann::json entry = {
        {"name", file.name}, {"size", file.size}, {"sum", file.sum}, {"sha256", file.Sha256()}};
    if (with_bytes) entry["base64"] = file.Base64();
    state["files"].push_back(std::move(entry));
  }
  state["rejected"] = nlohmann::json::array();
  for (const auto& r : rejected_) {
    state["rejected"].push_back({{"name", r.name},
                                 {"filesize", r.expected_size},
                                 {"crc", r.expected_sum},
                                 {"received", r.received_size},
                                 {"sum", r.received_sum}});
  }
  return state;
}

}  // namespace qx740
