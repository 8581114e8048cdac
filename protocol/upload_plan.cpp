#include "protocol/upload_plan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "protocol/command.h"

namespace qx740 {

// Firmware files run to megabytes, so the sum takes eight bytes per step:
// the even and the odd bytes of each 64-bit word go into four 16-bit lanes.
// A word adds at most 2 * 255 to a lane, so a block of 128 words cannot
// overflow one before the lanes are folded into the total.
uint32_t FileByteSum(const uint8_t* data, size_t size) {
  constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
  constexpr size_t kWordsPerBlock = 128;
  uint64_t total = 0;
  size_t i = 0;
  while (size - i >= sizeof(uint64_t)) {
    const size_t words = std::min((size - i) / sizeof(uint64_t), kWordsPerBlock);
    const size_t end = i + words * sizeof(uint64_t);
    uint64_t lanes = 0;
    for (; i < end; i += sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
    }
    total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
  }
  for (; i < size; ++i)
    total += data[i];
  return static_cast<uint32_t>(total);  // the sum modulo 2^32
}

int32_t UploadChunkSizeAt(int64_t offset, int64_t length, int32_t chunkSize) {
  if (offset >= length || chunkSize <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(chunkSize, length - offset));
}

FileUpload::FileUpload(std::string name, int32_t announcedSize, uint32_t announcedSum)
    : name_(std::move(name)), announcedSize_(announcedSize), announcedSum_(announcedSum) {}

void FileUpload::SetBytes(const uint8_t* data, int64_t size) {
  data_ = data;
  length_ = size;
  haveBytes_ = true;
  if (next_ == Step::kChunk && length_ <= 0) next_ = Step::kCheck;
}

void FileUpload::Abandon() {
  abandoned_ = true;
  if (next_ == Step::kStart) next_ = Step::kDone;
  if (next_ == Step::kChunk) next_ = Step::kCheck;
}

void FileUpload::Fail(UploadStatus status, int32_t result) {
  status_ = status;
  if (failure_ == 0) failure_ = result;
}

int32_t FileUpload::RunStep() {
  switch (next_) {
    case Step::kStart: {
      const int32_t result =
          cmd_upload_start(0, name_, announcedSize_, static_cast<int32_t>(announcedSum_));
      if (result != 0) {
        Fail(UploadStatus::kStartFailed, result);
        next_ = Step::kDone;
        return result;
      }
      status_ = UploadStatus::kUploaded;
      next_ = haveBytes_ && length_ <= 0 ? Step::kCheck : Step::kChunk;
      if (abandoned_) next_ = Step::kCheck;
      return result;
    }
    case Step::kChunk: {
      if (!haveBytes_) {  // nothing to send yet: the caller must give the bytes first
        Abandon();
        return RunStep();
      }
      const int32_t size = UploadChunkSizeAt(sent_, length_);
      const int32_t result = cmd_upload_tran(0, static_cast<int32_t>(sent_), data_ + sent_, size);
      if (result != 0) {
        Fail(UploadStatus::kChunkFailed, result);
        next_ = Step::kCheck;  // the rest is skipped; the box's session is still closed
        return result;
      }
      sent_ += size;
      if (sent_ >= length_) next_ = Step::kCheck;
      return result;
    }
    case Step::kCheck: {
      const int32_t result = cmd_upload_crc(0);
      next_ = Step::kDone;
      if (result != 0) {
        Fail(UploadStatus::kCheckFailed, result);
      } else if (abandoned_) {
        status_ = UploadStatus::kChunkFailed;
      }
      return result;
    }
    case Step::kDone:
      break;
  }
  return 0;
}

bool FileUpload::GoesOn() const {
  return next_ == Step::kDone && !abandoned_ &&
         (status_ == UploadStatus::kUploaded || status_ == UploadStatus::kChunkFailed);
}

}  // namespace qx740
