// The access-point list of a WiFi scan reply, as the wizard and the
// command-line tool read it: every line between the header and the last
// line feed comes out once, in order, and its fields put back together give
// the line again.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <string_view>

#include "fuzz_check.h"
#include "support/ansi.h"
#include "support/ap_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString reply =
      qx740::FromAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
  const QStringList lines = qx740::ParseApListLines(reply);

  // The reply cut at every line feed: the header, the lines, and whatever
  // follows the last line feed. Views, so that the reference costs no copy
  // of each line.
  const QList<QStringView> pieces = QStringView(reply).split(u'\n', Qt::KeepEmptyParts);
  const qsizetype expected = pieces.size() >= 2 ? pieces.size() - 2 : 0;
  FUZZ_CHECK(lines.size() == expected);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    FUZZ_CHECK(line == pieces[i + 1]);
    const QStringList fields = qx740::SplitApLine(line);
    FUZZ_CHECK(fields.size() == line.count(u'\t') + 1);
    FUZZ_CHECK(fields.join(u'\t') == line);
    const bool complete = qx740::IsCompleteApLine(line);
    FUZZ_CHECK(complete == (fields.size() >= qx740::kApLineMinFields));
    if (complete) {
      // The fields the wizard shows are there, and none holds a separator.
      for (const int field : {qx740::kApFieldMac, qx740::kApFieldSignal, qx740::kApFieldEncryption,
                              qx740::kApFieldSsid})
        FUZZ_CHECK(!fields[field].contains(u'\t') && !fields[field].contains(u'\n'));
    }
  }
  return 0;
}
