#include "cli/upload_runner.h"

#include <filesystem>
#include <optional>

#include "cli/exit_codes.h"
#include "cli/field_checks.h"
#include "protocol/command.h"
#include "protocol/firmware_file.h"

namespace qx740::cli {

std::vector<FirmwareFile> LoadFirmwareFiles(const std::vector<std::string>& paths) {
  std::vector<FirmwareFile> files;
  for (const auto& path : paths) {
    FirmwareFileRead read = ReadFirmwareFile(path);
    // An unreadable file is the input's problem, like one too long: exit 2.
    if (read.problem != FirmwareFileRead::Problem::kNone) FailUsage(read.message);
    files.push_back(std::move(read.file));
  }
  return files;
}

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
      // Shares the return below with a value outside the enum.
      break;
  }
  return "not_sent";
}

UploadOutcome UploadFile(const std::string& name, const std::vector<uint8_t>& bytes,
                         const std::function<void(const std::string&)>& report,
                         const std::function<void(int64_t)>& progress,
                         const std::function<void()>& checking) {
  UploadOutcome outcome;
  outcome.size = static_cast<int64_t>(bytes.size());
  outcome.checksum = FileByteSum(bytes.data(), bytes.size());
  // Callers keep files below 2 GiB.
  FileUpload upload(name, static_cast<int32_t>(bytes.size()), outcome.checksum);
  upload.SetBytes(bytes.data(), outcome.size);
  const auto noteFailure = [&outcome](const ResultReport& why) {
    // The first failure of the file names its code.
    if (outcome.exitCode == 0) {
      outcome.code = why.code;
      outcome.exitCode = why.exit;
    }
  };
  const auto finish = [&] {
    outcome.status = upload.Status();
    outcome.sent = upload.Sent();
    outcome.stopsUpload = !upload.GoesOn();
    return outcome;
  };

  std::optional<ResultReport> chunkFailure;
  while (upload.Next() != FileUpload::Step::kDone) {
    const FileUpload::Step step = upload.Next();
    if (step == FileUpload::Step::kCheck && checking) checking();
    const int32_t result = upload.RunStep();
    if (step == FileUpload::Step::kStart && result != 0) {
      const ResultReport why =
          DescribeResult(std::string(kUploadStartFailedText) + " code:", result);
      report(why.message);
      noteFailure(why);
    } else if (step == FileUpload::Step::kChunk) {
      if (result == 0) {
        progress(upload.Sent());
      } else {
        chunkFailure = DescribeResult(kUploadChunkFailedText, result);
        noteFailure(*chunkFailure);
      }
    } else if (step == FileUpload::Step::kCheck) {
      if (result != 0 && LastExchangeLostTheBox()) {
        // The box is gone: one message, not one for the chunk and one for the check.
        const ResultReport gone{kExitExchange,
                                std::string(kBoxLeftText) + " during the upload (" +
                                    std::to_string(upload.Sent()) + " of " +
                                    std::to_string(outcome.size) + " bytes accepted)",
                                -1};
        report(gone.message);
        noteFailure(gone);
        return finish();
      }
      if (chunkFailure) report(chunkFailure->message);
      if (result != 0) {
        const ResultReport why = DescribeResult(kUploadCheckFailedText, result);
        report(why.message);
        noteFailure(why);
      }
    }
  }
  return finish();
}

}  // namespace qx740::cli
