#pragma once
// What every fuzz target shares: a check that stops the run with a message
// (libFuzzer then keeps the input as a crash), and the ways the targets turn
// fuzz bytes into texts.

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

namespace qx740::fuzz {

// Bytes as the tool receives them from outside: 8-bit text from a box, or
// UTF-8 typed by an operator. Invalid sequences become U+FFFD.
inline QString Utf8(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Bytes read as UTF-16LE code units, lone surrogates included: the worst a
// QString can hold.
inline QString Utf16(const std::string& bytes) {
  QString text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high = static_cast<unsigned char>(bytes[i + 1]);
    text.append(QChar(static_cast<char16_t>(low | high << 8)));
  }
  return text;
}

}  // namespace qx740::fuzz
