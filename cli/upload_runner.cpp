#include "cli/upload_runner.h"

#include "protocol/command.h"
#include "protocol/upload_plan.h"

namespace qx740::cli {

const char* StatusName(UploadStatus status) {
  switch (status) {
    case UploadStatus::kUploaded:
      return "uploaded";
    case UploadStatus::kStartFailed:
      return "start_failed";
    case UploadStatus::kChunkFailed:
      return "chunk_failed";
    case UploadStatus::kCheckFailed:
      return "check_failed";
    case UploadStatus::kNotSent:
      break;
  }
  return "not_sent";
}

UploadOutcome UploadFile(const std::string& name, const std::vector<uint8_t>& bytes,
                         const std::function<void(const std::string&)>& report,
                         const std::function<void(int64_t)>& progress) {
  UploadOutcome outcome;
  outcome.size = static_cast<int64_t>(bytes.size());
  outcome.checksum = FileByteSum(bytes.data(), bytes.size());
  const auto size = static_cast<int32_t>(bytes.size());  // callers keep files below 2 GiB

  const int32_t started = cmd_upload_start(0, name, size, static_cast<int32_t>(outcome.checksum));
  if (started != 0) {
    report("upload file to device fail. code:" + std::to_string(started));
    outcome.status = UploadStatus::kStartFailed;
    outcome.code = started;
    return outcome;
  }

  outcome.status = UploadStatus::kUploaded;
  for (const UploadChunk& chunk : UploadChunks(size)) {
    const int32_t sent = cmd_upload_tran(0, chunk.addr, bytes.data() + chunk.addr, chunk.size);
    if (sent != 0) {
      report("upload file to device fail err:" + std::to_string(sent));
      outcome.status = UploadStatus::kChunkFailed;
      outcome.code = sent;
      break;  // the rest of the file is skipped; the closing check still follows
    }
    outcome.sent += chunk.size;
    progress(outcome.sent);
  }

  const int32_t checked = cmd_upload_crc(0);
  if (checked != 0) {
    report("upload file to device crc err:" + std::to_string(checked));
    outcome.status = UploadStatus::kCheckFailed;
    // The first failure of the file names its code.
    if (outcome.code == 0) outcome.code = checked;
  }
  return outcome;
}

}  // namespace qx740::cli
