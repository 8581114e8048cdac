// Per-box values: a CSV (RFC 4180) whose header names profile fields, one
// row per box, put into the profile and checked again.

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <map>

#include "provision/checks.h"
#include "provision/input_file.h"
#include "provision/profile.h"
#include "support/ansi.h"
#include "support/byte_order_mark.h"
#include "support/shown_bytes.h"

namespace qx740::provision {
namespace {

constexpr size_t kMaxValuesSize = 16 << 20;

enum class Target { kRemote, kWifiSsid, kWifiAddress, kWired };

struct Column {
  const char* name;
  Target target;
  size_t index;  // the remote field or the address text
};

// Remote fields, in the order of RemoteSettings.
enum RemoteField : size_t { kCfgFile, kAppId, kServerUrl, kDeviceSn };

constexpr Column kColumns[] = {
    {"device_sn", Target::kRemote, kDeviceSn},
    {"app_id", Target::kRemote, kAppId},
    {"server_url", Target::kRemote, kServerUrl},
    {"cfgfile", Target::kRemote, kCfgFile},
    {"wifi_ssid", Target::kWifiSsid, 0},
    {"wifi_ip", Target::kWifiAddress, 0},
    {"wifi_mask", Target::kWifiAddress, 1},
    {"wifi_gateway", Target::kWifiAddress, 2},
    {"wifi_dns", Target::kWifiAddress, 3},
    {"wired_ip", Target::kWired, 0},
    {"wired_mask", Target::kWired, 1},
    {"wired_gateway", Target::kWired, 2},
    {"wired_dns", Target::kWired, 3},
};

const Column* FindColumn(const std::string& name) {
  for (const Column& column : kColumns) {
    if (name == column.name) return &column;
  }
  return nullptr;
}

std::string ColumnNames() {
  std::string names;
  for (const Column& column : kColumns)
    names += (names.empty() ? "" : ", ") + std::string(column.name);
  return names;
}

std::string Counted(size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

QString Decode(const std::string& bytes) {
  const ByteOrderMark found = FindByteOrderMark(bytes);
  const QByteArray text = QByteArray::fromStdString(bytes.substr(found.size));
  if (found.mark == TextMark::kUtf16Le) {
    QStringDecoder decoder(QStringConverter::Utf16LE);
    return decoder(text);
  }
  if (found.mark == TextMark::kUtf8) return QString::fromUtf8(text);
  return QString::fromLocal8Bit(text);
}

struct Record {
  int line = 0;  // where it starts
  QStringList cells;
  bool blank = false;  // an empty line
};

// RFC 4180 records: cells split at commas, records at CR LF, LF or CR; a
// quoted cell may hold commas, line breaks and "" for a quotation mark.
// Blanks around an unquoted cell are dropped.
class CsvReader {
 public:
  CsvReader(const QString& text, const std::string& path, std::vector<InputProblem>& problems)
      : text_(text), path_(path), problems_(problems) {}

  // The records but empty lines: a file of nothing but line breaks keeps
  // nothing.
  std::vector<Record> Records() {
    std::vector<Record> records;
    while (pos_ < text_.size()) {
      Record record = ReadRecord();
      if (!record.blank) records.push_back(std::move(record));
    }
    return records;
  }

 private:
  bool At(char16_t c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool AtLineEnd() const { return At(u'\r') || At(u'\n'); }

  Record ReadRecord() {
    Record record;
    record.line = line_;
    bool quotedAny = false;
    for (;;) {
      bool quoted = false;
      record.cells.append(ReadCell(record.line, quoted));
      quotedAny = quotedAny || quoted;
      if (At(u',')) {
        ++pos_;
        continue;
      }
      break;
    }
    // At a line end or the end of the text.
    if (At(u'\r')) ++pos_;
    if (At(u'\n')) ++pos_;
    ++line_;
    record.blank = !quotedAny && record.cells.size() == 1 && record.cells[0].isEmpty();
    return record;
  }

  QString ReadCell(int recordLine, bool& quoted) {
    while (At(u' ') || At(u'\t'))
      ++pos_;
    if (!At(u'"')) return ReadPlainCell(recordLine);
    quoted = true;
    ++pos_;
    QString cell;
    for (;;) {
      if (pos_ >= text_.size()) {
        Problem(recordLine, "a quoted value is not closed");
        return cell;
      }
      const QChar c = text_[pos_++];
      if (c == u'"') {
        if (!At(u'"')) break;
        ++pos_;
      } else if (c == u'\n' || (c == u'\r' && !At(u'\n'))) {
        ++line_;
      }
      cell += c;
    }
    while (At(u' ') || At(u'\t'))
      ++pos_;
    if (pos_ < text_.size() && !At(u',') && !AtLineEnd()) {
      Problem(line_, "text after a closing quotation mark; quote the whole value");
      while (pos_ < text_.size() && !At(u',') && !AtLineEnd())
        ++pos_;
    }
    return cell;
  }

  QString ReadPlainCell(int recordLine) {
    const qsizetype start = pos_;
    while (pos_ < text_.size() && !At(u',') && !AtLineEnd())
      ++pos_;
    const QString cell = text_.mid(start, pos_ - start).trimmed();
    if (cell.contains(u'"')) {
      Problem(recordLine,
              "a quotation mark inside an unquoted value; quote the value and write \"\" for "
              "the mark");
    }
    return cell;
  }

  void Problem(int line, std::string message) {
    AddProblem(problems_, path_, line, std::move(message));
  }

  const QString& text_;
  const std::string& path_;
  std::vector<InputProblem>& problems_;
  qsizetype pos_ = 0;
  int line_ = 1;
};

// Whether the header is one cell holding ';' but no ',': a spreadsheet
// that separates its columns with semicolons (Excel in some locales).
bool SemicolonSeparated(const Record& header) {
  return header.cells.size() == 1 && header.cells[0].contains(u';') &&
         !header.cells[0].contains(u',');
}

bool ReadHeader(const Record& record, ValueTable& table, std::vector<InputProblem>& problems) {
  const size_t first = problems.size();
  table.headerLine = record.line;
  if (SemicolonSeparated(record)) {
    AddProblem(problems, table.path, record.line,
               "the columns are separated by ';': save the file with commas as separators");
    return false;
  }
  for (qsizetype i = 0; i < record.cells.size(); ++i) {
    const std::string name = record.cells[i].trimmed().toCaseFolded().toStdString();
    if (name.empty()) {
      AddProblem(problems, table.path, record.line,
                 "column " + std::to_string(i + 1) + " has no name");
    } else if (FindColumn(name) == nullptr) {
      AddProblem(problems, table.path, record.line,
                 "unknown column '" + name + "'; the columns are " + ColumnNames());
    } else if (std::find(table.header.begin(), table.header.end(), name) != table.header.end()) {
      AddProblem(problems, table.path, record.line, "column '" + name + "' given twice");
    }
    table.header.push_back(name);
  }
  return !ProblemsSince(problems, first);
}

bool HasTarget(const Profile& profile, Target target) {
  switch (target) {
    case Target::kRemote:
      return profile.remote.has_value();
    case Target::kWifiSsid:
      return profile.wifiSsid.has_value();
    case Target::kWifiAddress:
      return profile.wifiAddress.has_value();
    case Target::kWired:
      return profile.wired.has_value();
  }
  return false;
}

const char* TargetWords(Target target) {
  switch (target) {
    case Target::kRemote:
      return "a [remote] section";
    case Target::kWifiSsid:
      return "an ssid in [wifi] (it asks for the WiFi password)";
    case Target::kWifiAddress:
      return "address settings in [wifi] (dhcp, or ip, mask, gateway and dns)";
    case Target::kWired:
      return "a [wired] section";
  }
  return "";
}

void Put(Profile& profile, const Column& column, const std::string& value) {
  switch (column.target) {
    case Target::kRemote: {
      RemoteSettings& remote = *profile.remote;
      std::string* fields[] = {&remote.cfgfile, &remote.appId, &remote.serverUrl, &remote.deviceSn};
      *fields[column.index] = column.index == kServerUrl ? ServerUrlFromFile(value) : value;
      break;
    }
    case Target::kWifiSsid:
      *profile.wifiSsid = value;
      break;
    case Target::kWifiAddress:
      profile.wifiAddress->texts[column.index] = value;
      break;
    case Target::kWired:
      profile.wired->texts[column.index] = value;
      break;
  }
}

// The columns whose values must differ from row to row: the key, and the
// addresses that two boxes on one network cannot share.
void CheckUniqueness(ValueTable& table, std::vector<InputProblem>& problems) {
  const auto named = std::find(table.header.begin(), table.header.end(), "device_sn");
  table.keyColumn =
      named == table.header.end() ? 0 : static_cast<size_t>(named - table.header.begin());
  std::vector<size_t> unique = {table.keyColumn};
  for (const char* address : {"wired_ip", "wifi_ip"}) {
    const auto at = std::find(table.header.begin(), table.header.end(), address);
    const auto column = static_cast<size_t>(at - table.header.begin());
    // The key may be an address itself (no deviceSn, wired_ip first).
    if (at != table.header.end() && column != table.keyColumn) unique.push_back(column);
  }
  for (ValueRow& row : table.rows)
    row.key = row.fields[table.keyColumn].second;
  for (size_t column : unique) {
    std::map<std::string, int> seen;
    const std::string& name = table.header[column];
    for (const ValueRow& row : table.rows) {
      const std::string& value = row.fields[column].second;
      if (column == table.keyColumn && value.empty()) {
        AddProblem(problems, table.path, row.line,
                   "the row's key (" + name + ") is empty; every row needs its own");
        continue;
      }
      const auto [earlier, added] = seen.emplace(value, row.line);
      if (!added) {
        AddProblem(problems, table.path, row.line,
                   name + " " + ShownText(value) + " is given twice: on line " +
                       std::to_string(earlier->second) + " and on line " +
                       std::to_string(row.line));
      }
    }
  }
}

}  // namespace

std::optional<ValueTable> LoadValues(const std::string& path, std::vector<InputProblem>& problems) {
  std::string bytes;
  const InputFileResult read = ReadInputFile(path, InputFileKind::kPlain, kMaxValuesSize, bytes);
  if (!read.ok) {
    AddProblem(problems, path, 0, read.reason);
    return std::nullopt;
  }
  const size_t first = problems.size();
  CheckTextLines(path, bytes, problems);
  const QString text = Decode(bytes);
  std::string().swap(bytes);  // the text holds it now
  std::vector<Record> records = CsvReader(text, path, problems).Records();

  ValueTable table;
  table.path = path;
  if (records.empty()) {
    AddProblem(problems, path, 0, "is empty; its first row names the columns");
    return std::nullopt;
  }
  const bool headerOk = ReadHeader(records.front(), table, problems);
  if (records.size() == 1) {
    AddProblem(problems, path, 0, "has no rows below its header; give one row per box");
  }
  // Rows split at other marks than the header's say nothing more.
  const bool countCells = !SemicolonSeparated(records.front());
  for (size_t r = 1; r < records.size(); ++r) {
    const Record& record = records[r];
    if (static_cast<size_t>(record.cells.size()) != table.header.size()) {
      if (!countCells) continue;
      AddProblem(problems, path, record.line,
                 "the row has " + Counted(record.cells.size(), "value") + ", the header names " +
                     Counted(table.header.size(), "column"));
      continue;
    }
    ValueRow row;
    row.line = record.line;
    for (size_t i = 0; i < table.header.size(); ++i) {
      row.fields.emplace_back(table.header[i], ToAnsi(record.cells[static_cast<qsizetype>(i)]));
    }
    table.rows.push_back(std::move(row));
  }
  if (headerOk) CheckUniqueness(table, problems);
  std::stable_sort(problems.begin() + static_cast<std::ptrdiff_t>(first), problems.end(),
                   [](const InputProblem& a, const InputProblem& b) { return a.line < b.line; });
  if (!headerOk || ProblemsSince(problems, first)) return std::nullopt;
  return table;
}

bool CheckValuesAgainst(const Profile& profile, const ValueTable& table,
                        std::vector<InputProblem>& problems) {
  bool fits = true;
  for (const std::string& name : table.header) {
    const Column* column = FindColumn(name);
    if (column == nullptr) continue;  // refused when the table was read
    if (!HasTarget(profile, column->target)) {
      AddProblem(
          problems, table.path, table.headerLine,
          "column " + name + " needs " + TargetWords(column->target) + " in " + profile.path);
      fits = false;
    }
  }
  return fits;
}

std::optional<Profile> WithValues(const Profile& profile, const ValueTable& table,
                                  const ValueRow& row, std::vector<InputProblem>& problems) {
  if (!CheckValuesAgainst(profile, table, problems)) return std::nullopt;
  Profile result = profile;
  for (const auto& [name, value] : row.fields) {
    if (const Column* column = FindColumn(name)) Put(result, *column, value);
  }
  // The profile's own settings passed already: whatever fails now, the row
  // put in.
  const size_t first = problems.size();
  FieldPlaces places;
  places.file = table.path;
  places.everywhere = row.line;
  CheckSettings(result, places, problems);
  if (ProblemsSince(problems, first)) return std::nullopt;
  return result;
}

}  // namespace qx740::provision
