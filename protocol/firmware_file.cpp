/*
 * Loads a firmware file by handing a size cap to the shared whole-file reader and folding its
 * finer outcomes into the smaller set that callers see, with the reason worded from the same
 * result and cap.
 */
#include "protocol/firmware_file.h"

#include "support/whole_file.h"

namespace qx740 {
namespace {

FirmwareFileProblem ProblemOf(WholeFileProblem problem) {
  switch (problem) {
    case WholeFileProblem::kNone:
      return FirmwareFileProblem::kNone;
    case WholeFileProblem::kMissing:
    case WholeFileProblem::kCannotOpen:
    case WholeFileProblem::kSymbolicLink:
      return FirmwareFileProblem::kCannotOpen;
    case WholeFileProblem::kDirectory:
      return FirmwareFileProblem::kDirectory;
    case WholeFileProblem::kNotRegular:
      return FirmwareFileProblem::kNotRegular;
    case WholeFileProblem::kTooLarge:
      return FirmwareFileProblem::kTooLarge;
    // These outcomes leave the switch for the final return, which also covers a value outside the
    // enumeration. With no default label, compilers can warn about an enumerator nobody handled.
    case WholeFileProblem::kCannotStat:
    case WholeFileProblem::kNotOwn:
    case WholeFileProblem::kOpenToOthers:
    case WholeFileProblem::kReadFailed:
      break;
  }
  return FirmwareFileProblem::kReadFailed;
}

}  // namespace

FirmwareFileResult LoadFirmwareBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  WholeFileRules rules;
  rules.maxSize = static_cast<size_t>(kLargestFirmwareFile);
  const WholeFileResult read = ReadWholeFile(path, rules, bytes);
  return {ProblemOf(read.problem), WholeFileReason(read, rules.maxSize)};
}

}  // namespace qx740
