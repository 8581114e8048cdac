#pragma once
// INI files with the semantics of the Windows private-profile functions:
// section and key names in any letter case, the caller's default for
// anything missing, one pair of quotation marks around a value ("..." or
// '...') removed, values up to 2047 characters; lines end in CR LF, LF or
// CR. A file that starts with a UTF-16LE byte-order mark is UTF-16LE, one
// with a UTF-8 mark is UTF-8, any other is local 8-bit text. Every call
// reads the file afresh.

#include <QString>

namespace qx740 {

class IniFile {
 public:
  explicit IniFile(QString fileName);

  const QString& FileName() const { return fileName_; }

  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  // The value as ReadString gives it, read as a number: decimal, or
  // hexadecimal with 0x; non-zero is true; 0, empty or not a number is
  // false; def when the key is missing.
  bool ReadBool(const QString& section, const QString& key, bool def) const;

  // Writes one key: creates the file when missing, changes only that key's
  // line (or adds the key, or the section), keeps every other line, the
  // file's encoding and its line ends. A value that is itself wrapped in
  // quotation marks is written inside one more pair, so that it reads back
  // as written. On failure returns false and sets *error to a message
  // that names the file and gives the system's reason.
  bool WriteString(const QString& section, const QString& key, const QString& value,
                   QString* error);

 private:
  QString fileName_;
};

}  // namespace qx740
