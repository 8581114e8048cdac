#include "cli/output.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "support/shown_bytes.h"

namespace qx740::cli {

std::string ListInWords(const std::vector<std::string>& names, std::string_view lastJoin) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? lastJoin : std::string_view(", ");
    text += names[i];
  }
  return text;
}

std::string PlainText(std::string_view text, bool keepNewlines) {
  return ShownText(text, keepNewlines ? LineBreaks::kKeep : LineBreaks::kEscape);
}

std::string PadRight(const std::string& text, size_t width) {
  size_t characters = 0;
  for (const char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so a two-byte letter counts as one
    // character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;  // not a continuation byte
  }
  // With width 6, "MAC" gets 3 spaces; "SIGNAL" would get none, so it gets the minimum of 2.
  const size_t pad = characters + 2 > width ? 2 : width - characters;
  return text + std::string(pad, ' ');
}

namespace {
bool jsonPrinted = false;
}  // namespace

bool JsonDocumentPrinted() {
  return jsonPrinted;
}

void PrintJson(const nlohmann::json& value) {
  jsonPrinted = true;
  std::cout << EscapeUnsafeInJson(
                   value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            << '\n'
            << std::flush;
}

void PrintDiagnostic(std::string_view line) {
  std::cerr << "qx740ctl: " << ShownText(line, LineBreaks::kKeep) << '\n' << std::flush;
}

nlohmann::json ErrorJson(const std::string& message, int exitCode, const int32_t* result) {
  nlohmann::json error = {{"message", message}, {"exit_code", exitCode}};
  // A null pointer leaves the key out altogether.
  if (result != nullptr) error["result"] = *result;
  return {{"error", error}};
}

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}
bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

}  // namespace qx740::cli
