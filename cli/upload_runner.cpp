#include "cli/upload_runner.h"

#include <optional>

#include "cli/exit_codes.h"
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
  const auto fail = [&outcome](UploadStatus status, const ResultReport& why) {
    outcome.status = status;
    // The first failure of the file names its code.
    if (outcome.exitCode == 0) {
      outcome.code = why.code;
      outcome.exitCode = why.exit;
    }
  };

  const int32_t started = cmd_upload_start(0, name, size, static_cast<int32_t>(outcome.checksum));
  if (started != 0) {
    const ResultReport why = DescribeResult("upload file to device fail. code:", started);
    report(why.message);
    fail(UploadStatus::kStartFailed, why);
    return outcome;
  }

  outcome.status = UploadStatus::kUploaded;
  std::optional<ResultReport> chunkFailure;
  for (const UploadChunk& chunk : UploadChunks(size)) {
    const int32_t sent = cmd_upload_tran(0, chunk.addr, bytes.data() + chunk.addr, chunk.size);
    if (sent != 0) {
      chunkFailure = DescribeResult("upload file to device fail err:", sent);
      fail(UploadStatus::kChunkFailed, *chunkFailure);
      break;  // the rest of the file is skipped; the closing check still follows
    }
    outcome.sent += chunk.size;
    progress(outcome.sent);
  }

  const int32_t checked = cmd_upload_crc(0);
  if (checked != 0 && LastExchange().outcome == ExchangeOutcome::kOpenFailed) {
    // The box is gone: one message, not one for the chunk and one for the check.
    const ResultReport gone{kExitExchange,
                            "the box left the link during the upload (" +
                                std::to_string(outcome.sent) + " of " +
                                std::to_string(outcome.size) + " bytes accepted)",
                            -1};
    report(gone.message);
    fail(UploadStatus::kCheckFailed, gone);
    return outcome;
  }
  if (chunkFailure) report(chunkFailure->message);
  if (checked != 0) {
    const ResultReport why = DescribeResult("upload file to device crc err:", checked);
    report(why.message);
    fail(UploadStatus::kCheckFailed, why);
  }
  return outcome;
}

}  // namespace qx740::cli
