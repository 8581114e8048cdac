#include "support/whole_file.h"

#include <algorithm>

#include "support/opened_file.h"

namespace qx740 {
namespace {

template <class Bytes>
WholeFileResult ReadInto(const std::string& path, const WholeFileRules& rules, Bytes& bytes) {
  bytes.clear();
  WholeFileResult result;
  const auto refuse = [&](WholeFileProblem problem, int error = 0) {
    result.problem = problem;
    result.error = error;
    // A private buffer is left for the caller to wipe; freeing it here would
    // leave the secret in freed memory.
    if (!rules.privateFile) {
      bytes.clear();
      bytes.shrink_to_fit();
    }
    return result;
  };
  OpenedFile file(path, rules.privateFile);
  switch (file.Outcome()) {
    case OpenOutcome::kOpened:
      break;
    case OpenOutcome::kMissing:
      return refuse(WholeFileProblem::kMissing, file.Error());
    case OpenOutcome::kLink:
      return refuse(WholeFileProblem::kSymbolicLink);
    case OpenOutcome::kFailed:
      return refuse(WholeFileProblem::kCannotOpen, file.Error());
  }
  FileFacts facts;
  if (!file.Facts(facts)) return refuse(WholeFileProblem::kCannotStat, file.Error());
  result.owner = facts.owner;
  result.mode = facts.mode;
  if (facts.kind == FileKind::kDirectory) return refuse(WholeFileProblem::kDirectory);
  if (facts.kind != FileKind::kRegular) return refuse(WholeFileProblem::kNotRegular);
  if (rules.privateFile) {
    if (!facts.ownedByUser) return refuse(WholeFileProblem::kNotOwn);
    if (facts.openToOthers) return refuse(WholeFileProblem::kOpenToOthers);
  }
  if (facts.size > rules.maxSize) return refuse(WholeFileProblem::kTooLarge);

  bytes.resize(rules.privateFile ? rules.maxSize + 1 : static_cast<size_t>(facts.size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > rules.maxSize) break;
      bytes.resize(std::min(bytes.size() * 2, rules.maxSize + 1));
    }
    const int64_t n = file.Read(bytes.data() + got, bytes.size() - got);
    if (n < 0) return refuse(WholeFileProblem::kReadFailed, file.Error());
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > rules.maxSize) return refuse(WholeFileProblem::kTooLarge);
  bytes.resize(got);
  return result;
}

}  // namespace

WholeFileResult ReadWholeFile(const std::string& path, const WholeFileRules& rules,
                              std::string& bytes) {
  return ReadInto(path, rules, bytes);
}

WholeFileResult ReadWholeFile(const std::string& path, const WholeFileRules& rules,
                              std::vector<uint8_t>& bytes) {
  return ReadInto(path, rules, bytes);
}

std::string WholeFileReason(const WholeFileResult& read, size_t maxSize) {
  switch (read.problem) {
    case WholeFileProblem::kNone:
      return {};
    case WholeFileProblem::kSymbolicLink:
      return "it is a symbolic link; give the file itself";
    case WholeFileProblem::kDirectory:
      return "it is a directory";
    case WholeFileProblem::kNotRegular:
      return "it is not a regular file";
    case WholeFileProblem::kNotOwn:
      return NotOwnReason(read.owner);
    case WholeFileProblem::kOpenToOthers:
      return OpenToOthersReason(read.mode);
    case WholeFileProblem::kTooLarge:
      return "it is larger than " + std::to_string(maxSize) + " bytes";
    case WholeFileProblem::kMissing:
    case WholeFileProblem::kCannotOpen:
    case WholeFileProblem::kCannotStat:
    case WholeFileProblem::kReadFailed:
      break;
  }
  return SystemErrorText(read.error);
}

}  // namespace qx740
