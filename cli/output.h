#pragma once
// Output helpers: texts that come from a box or the network are printed as
// plain text (control characters shown as '?', so a box cannot drive the
// terminal or reorder what it shows), JSON is printed in one stable form,
// diagnostics go to stderr.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qx740::cli {

// text with every C0, C1 and bidirectional control except TAB replaced by
// '?', and its line breaks (CR LF, LF, CR) written "\n" (or "\r"), so that
// it stays on its line; line breaks kept as they are when keepNewlines
// (support/shown_bytes.h).
std::string PlainText(std::string_view text, bool keepNewlines = false);

// The names as a list in words: "a", "a and b", "a, b and c" (lastJoin
// " and ", or " or ").
std::string ListInWords(const std::vector<std::string>& names, std::string_view lastJoin);

// text followed by spaces up to width characters (UTF-8 code points), and
// always at least two spaces, so that columns of a table stay apart.
std::string PadRight(const std::string& text, size_t width);

// Prints value as one line of JSON on stdout; invalid UTF-8 becomes U+FFFD,
// control characters are written as escapes.
void PrintJson(const nlohmann::json& value);
// Whether PrintJson has run: a run prints at most one JSON document, so a
// failure after the document adds no error object.
bool JsonDocumentPrinted();

// One line on stderr, prefixed with the program's name; controls but line
// breaks and TAB become '?'.
void PrintDiagnostic(std::string_view line);

// The JSON form of a failure: {"error": {"message", "exit_code"[, "result"]}}.
nlohmann::json ErrorJson(const std::string& message, int exitCode, const int32_t* result);

bool StdoutIsTerminal();
bool StdinIsTerminal();

}  // namespace qx740::cli
