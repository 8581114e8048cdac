#pragma once
// Usage errors in the tool's own words. The parser's failure says little
// that a technician can act on ("A subcommand is required" for a mistyped
// option), so the words of the command line are walked again against the
// tree of subcommands and options to name the first word that does not
// fit, with the nearest known name as a "did you mean".

#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace qx740::cli {

// The message for a failed parse of words (the command line without the
// program's name), without the "qx740ctl: " that every diagnostic gets.
std::string UsageMessage(const CLI::App& app, const CLI::ParseError& error,
                         const std::vector<std::string>& words);

// An option given an empty value (--device ''), which names nothing.
std::string EmptyValueMessage(const std::string& option);

// The known name nearest to word (at most two edits away, and fewer than
// half its letters), or empty when none is that close.
std::string NearestName(const std::string& word, const std::vector<std::string>& names);

// The message for the first word that fits nowhere (an unknown option or
// subcommand, an argument where none is taken); empty when each fits. A
// call for help checks it: `qx740ctl help foo` is no help of foo.
std::string MisfitWord(const CLI::App& app, const std::vector<std::string>& words);

}  // namespace qx740::cli
