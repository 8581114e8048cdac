#pragma once
// How a firmware file travels to the box: its byte-sum checksum, announced
// with the start record, and the chunks that follow it (every chunk but the
// last holds kUploadChunkSize bytes; the last holds the remainder and is
// sent short), then the closing check. Shared by the firmware page and the
// command-line tool: they drive FileUpload and only word and show what it
// reports.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "support/fixed_texts.h"

namespace qx740 {

// The plain sum of all bytes, each 0..255, modulo 2^32 (not a CRC, though
// the box's record calls the field crc).
uint32_t FileByteSum(const uint8_t* data, size_t size);

// Length of the chunk that starts at offset in a file of length bytes; 0 at
// or beyond the end.
int32_t UploadChunkSizeAt(int64_t offset, int64_t length, int32_t chunkSize = kUploadChunkSize);

// The window's words for a failed step; the chunk's and the check's are
// followed by the result.
inline constexpr const char* kUploadStartFailedText = English(Msg::kUploadStartFailed).data();
inline constexpr const char* kUploadChunkFailedText = English(Msg::kUploadChunkFailed).data();
inline constexpr const char* kUploadCheckFailedText = English(Msg::kUploadCheckFailed).data();

enum class UploadStatus {
  kUploaded,
  kStartFailed,  // the box did not accept the start; nothing more was sent
  kChunkFailed,  // a chunk failed or the bytes could not be had; the check was accepted
  kCheckFailed,  // the closing check failed (after all chunks or a failed one)
  kNotSent,      // not started (yet), or an earlier file ended the upload
};

// One file's trip through the registered link, one exchange per Step():
// the start record (name, announced size and byte sum), the chunks of the
// bytes in rising order of offset, and the closing check. Once the box has
// accepted the start, the check always follows: after a failed chunk (the
// rest of the file is skipped) and after Abandon(). The upload goes on with
// the next file only when the box accepted the start and the check and the
// bytes could be had.
class FileUpload {
 public:
  enum class Step { kStart, kChunk, kCheck, kDone };

  FileUpload(std::string name, int32_t announcedSize, uint32_t announcedSum);

  // The bytes to send, kept alive by the caller until the upload is done.
  // Before or after the start; without them no chunk goes.
  void SetBytes(const uint8_t* data, int64_t size);
  // The bytes cannot be had: after the start, only the check follows.
  void Abandon();

  Step Next() const { return next_; }
  // Runs the next exchange and returns its result (0: accepted). kDone
  // runs nothing and returns 0.
  int32_t RunStep();

  UploadStatus Status() const { return status_; }
  // The result of the file's first failed step; 0 while none failed.
  int32_t FailureResult() const { return failure_; }
  int64_t Sent() const { return sent_; }
  int64_t Length() const { return length_; }
  bool GoesOn() const;

 private:
  void Fail(UploadStatus status, int32_t result);

  std::string name_;
  int32_t announcedSize_;
  uint32_t announcedSum_;
  const uint8_t* data_ = nullptr;
  int64_t length_ = 0;
  bool haveBytes_ = false;
  bool abandoned_ = false;
  int64_t sent_ = 0;
  Step next_ = Step::kStart;
  UploadStatus status_ = UploadStatus::kNotSent;
  int32_t failure_ = 0;
};

}  // namespace qx740
