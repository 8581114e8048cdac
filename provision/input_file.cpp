#include "provision/input_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "protocol/secret_wipe.h"
#include "support/whole_file.h"

namespace qx740::provision {
namespace {

std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string Reason(const WholeFileResult& read, size_t maxSize) {
  switch (read.problem) {
    case WholeFileProblem::kNone:
      return {};
    case WholeFileProblem::kMissing:
    case WholeFileProblem::kCannotOpen:
      return std::string("cannot open: ") + std::strerror(read.error);
    case WholeFileProblem::kSymbolicLink:
      return "is a symbolic link; give the file itself";
    case WholeFileProblem::kCannotStat:
    case WholeFileProblem::kReadFailed:
      return std::string("cannot read: ") + std::strerror(read.error);
    case WholeFileProblem::kDirectory:
      return "is a directory";
    case WholeFileProblem::kNotRegular:
      return "is not a regular file";
    case WholeFileProblem::kNotOwn:
      return "belongs to uid " + std::to_string(read.owner) + ", not to you (uid " +
             std::to_string(geteuid()) + "); it must be your own file";
    case WholeFileProblem::kOpenToOthers:
      return ((read.mode & 044) != 0 ? "readable by group or others (mode "
                                     : "open to group or others (mode ") +
             Mode(read.mode) + "); chmod 600 it";
    case WholeFileProblem::kTooLarge:
      break;
  }
  return "is larger than " + std::to_string(maxSize) + " bytes";
}

}  // namespace

InputFileResult ReadInputFile(const std::string& path, InputFileKind kind, size_t maxSize,
                              std::string& bytes) {
  WholeFileRules rules;
  rules.maxSize = maxSize;
  rules.privateFile = kind == InputFileKind::kPrivate;
  const WholeFileResult read = ReadWholeFile(path, rules, bytes);
  if (read.Read()) return {true, {}};
  Wipe(bytes);
  return {false, Reason(read, maxSize)};
}

}  // namespace qx740::provision
