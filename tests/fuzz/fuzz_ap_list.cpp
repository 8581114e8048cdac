// The access-point list of a WiFi scan reply, as the command-line tool (on
// the reply's bytes) and the wizard (on its decoded text) read it: every
// line between the header and the last line feed comes out once, in order,
// its fields put back together give the line again, and both readings cut
// the same lines and fields.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "support/ansi.h"
#include "support/ap_list.h"

namespace {

QString Decoded(std::string_view bytes) {
  return qx740::FromAnsi(bytes);
}

bool SameText(std::string_view bytes, std::u16string_view text) {
  return Decoded(bytes) == QStringView(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string_view Utf16(const QString& text) {
  return {QStringView(text).utf16(), static_cast<size_t>(text.size())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = qx740::ParseApListLines(reply);

  // The reply cut at every line feed: the header, the lines, and whatever
  // follows the last line feed.
  std::vector<std::string_view> pieces;
  for (size_t from = 0;;) {
    const size_t at = reply.find('\n', from);
    pieces.push_back(reply.substr(from, at == std::string_view::npos ? reply.npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  const size_t expected = pieces.size() >= 2 ? pieces.size() - 2 : 0;
  FUZZ_CHECK(lines.size() == expected);

  const QString text = Decoded(reply);
  const std::vector<std::u16string_view> textLines = qx740::ParseApListLines(Utf16(text));
  FUZZ_CHECK(textLines.size() == lines.size());

  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    FUZZ_CHECK(line == pieces[i + 1]);
    FUZZ_CHECK(SameText(line, textLines[i]));
    const std::vector<std::string_view> fields = qx740::SplitApLine(line);
    FUZZ_CHECK(fields.size() ==
               static_cast<size_t>(std::count(line.begin(), line.end(), '\t')) + 1);
    std::string joined;
    for (size_t f = 0; f < fields.size(); ++f) {
      if (f > 0) joined += '\t';
      joined += fields[f];
    }
    FUZZ_CHECK(joined == line);
    const bool complete = qx740::IsCompleteApLine(line);
    FUZZ_CHECK(complete == (fields.size() >= static_cast<size_t>(qx740::kApLineMinFields)));
    FUZZ_CHECK(complete == qx740::IsCompleteApLine(textLines[i]));
    const std::vector<std::u16string_view> textFields = qx740::SplitApLine(textLines[i]);
    FUZZ_CHECK(textFields.size() == fields.size());
    for (size_t f = 0; f < fields.size(); ++f)
      FUZZ_CHECK(SameText(fields[f], textFields[f]));
  }
  return 0;
}
