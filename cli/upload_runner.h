#pragma once
// One file's trip to the box, as the firmware page sends it (the core's
// FileUpload): the start record (name, size, byte sum), the chunks in
// rising order of offset, and the closing check, which follows also when a
// chunk failed. Here only the words and the exit codes are the tool's.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/firmware_read.h"
#include "protocol/upload_plan.h"

namespace qx740::cli {

// Reads every file before anything is sent, so that what is sent is what was
// read here: a name too long for the box or a file too large is a usage
// failure, an unreadable file a local one.
std::vector<FirmwareFile> LoadFirmwareFiles(const std::vector<std::string>& paths);

// The status's name in --json output.
const char* StatusName(UploadStatus status);

struct UploadOutcome {
  UploadStatus status = UploadStatus::kNotSent;
  int32_t code = 0;  // the result that ended the file's success (0 when uploaded): the
                     // box's own code, or -1 when no valid reply came
  int exitCode = 0;  // the tool's exit code for that result
  int64_t size = 0;  // the file's length
  int64_t sent = 0;  // bytes of accepted chunks
  uint32_t checksum = 0;
  bool stopsUpload = true;  // the upload must not go on with the next file
  bool StopsUpload() const { return stopsUpload; }
};

// Sends one file through the registered link. Every failure message (the
// window's texts, or what went wrong when no valid reply came) goes to
// report; a box that leaves the link part-way is reported once. progress
// gets the bytes sent so far after each accepted chunk; checking, when
// given, is called as the closing check goes to the box (which may work on
// it for seconds before it answers).
UploadOutcome UploadFile(const std::string& name, const std::vector<uint8_t>& bytes,
                         const std::function<void(const std::string&)>& report,
                         const std::function<void(int64_t)>& progress,
                         const std::function<void()>& checking = {});

}  // namespace qx740::cli
