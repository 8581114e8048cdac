/*
 * Reads an input file whole or words why it could not, and scans text already in memory for lines
 * that hold a NUL or break their encoding. The two halves share no state: the scan works on
 * whatever bytes it is handed. It looks for a byte-order mark once, then sends the rest to the
 * UTF-16LE scanner or the narrow one. Both count lines alike and append to the given list, so one
 * bad line does not hide the next.
 */
#include "provision/input_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "protocol/secret_wipe.h"
#include "provision/checks.h"
#include "support/byte_order_mark.h"
#include "support/shown_bytes.h"
#include "support/whole_file.h"

namespace qx740::provision {
namespace {

constexpr const char* kNotUtf8 = "the line is not valid UTF-8 text; save the file as UTF-8";
constexpr const char* kNotUtf16 = "the line is not valid UTF-16 text; save the file as UTF-8";

void CheckNarrowLines(const std::string& path, std::string_view text,
                      std::vector<InputProblem>& problems) {
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    ++number;
    if (line.find('\0') != std::string_view::npos) AddProblem(problems, path, number, kNulLine);
    if (!IsWellFormedUtf8(line)) AddProblem(problems, path, number, kNotUtf8);
    if (end == std::string_view::npos) break;
    text.remove_prefix(text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1);
  }
}

// UTF-16LE after its mark: code units, lines ending at the units CR and LF;
// a surrogate must come in a pair, and an odd byte at the end is half a
// unit.
void CheckWideLines(const std::string& path, std::string_view bytes,
                    std::vector<InputProblem>& problems) {
  const size_t units = bytes.size() / 2;
  const bool oddByte = bytes.size() % 2 != 0;
  const auto unit = [&](size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  };
  int number = 0;
  for (size_t start = 0; start < units || (oddByte && start == units);) {
    size_t end = start;
    bool nul = false;
    bool valid = true;
    for (; end < units && unit(end) != u'\r' && unit(end) != u'\n'; ++end) {
      const char16_t c = unit(end);
      nul = nul || c == 0;
      if (c >= 0xD800 && c <= 0xDBFF) {
        const bool paired = end + 1 < units && unit(end + 1) >= 0xDC00 && unit(end + 1) <= 0xDFFF;
        valid = valid && paired;
        // The low half is stepped over here, or the next turn would take it for an unpaired one.
        // After an unpaired high half nothing is skipped, so a line end that follows still ends
        // the line.
        if (paired) ++end;
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        valid = false;
      }
    }
    ++number;
    if (end == units && oddByte) valid = false;
    if (nul) AddProblem(problems, path, number, kNulLine);
    if (!valid) AddProblem(problems, path, number, kNotUtf16);
    if (end == units) break;
    start = end + 1;
    if (unit(end) == u'\r' && start < units && unit(start) == u'\n') ++start;
  }
}

// A file's problem as every input file words it: "cannot read it: it is a
// directory".
std::string Reason(const WholeFileResult& read, size_t maxSize) {
  return "cannot read it: " + WholeFileReason(read, maxSize);
}

}  // namespace

InputFileResult ReadInputFile(const std::string& path, InputFileKind kind, size_t maxSize,
                              std::string& bytes) {
  WholeFileRules rules;
  rules.maxSize = maxSize;
  rules.privateFile = kind == InputFileKind::kPrivate;
  const WholeFileResult read = ReadWholeFile(path, rules, bytes);
  if (read.Read()) return {true, {}};
  // A failed read hands back no partial content, whichever kind of file it was.
  Wipe(bytes);
  return {false, Reason(read, maxSize)};
}

void CheckTextLines(const std::string& path, std::string_view bytes,
                    std::vector<InputProblem>& problems) {
  const ByteOrderMark found = FindByteOrderMark(bytes);
  bytes.remove_prefix(found.size);
  if (found.mark == TextMark::kUtf16Le) return CheckWideLines(path, bytes, problems);
  CheckNarrowLines(path, bytes, problems);
}

}  // namespace qx740::provision
