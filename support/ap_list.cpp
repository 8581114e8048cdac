#include "support/ap_list.h"

#include <algorithm>

namespace qx740 {
namespace {

// The pieces of text between separators, every one kept (empty ones too),
// leaving out the first skipFirst. The list is sized once: a long scan
// reply has hundreds of lines.
template <class Char>
std::vector<std::basic_string_view<Char>> CutAt(std::basic_string_view<Char> text, Char separator,
                                                size_t skipFirst) {
  const auto separators = static_cast<size_t>(std::count(text.begin(), text.end(), separator));
  std::vector<std::basic_string_view<Char>> pieces;
  pieces.reserve(separators + 1 > skipFirst ? separators + 1 - skipFirst : 0);
  size_t from = 0;
  for (size_t at = text.find(separator); at != std::basic_string_view<Char>::npos;
       at = text.find(separator, from)) {
    if (skipFirst > 0) {
      --skipFirst;
    } else {
      pieces.push_back(text.substr(from, at - from));
    }
    from = at + 1;
  }
  if (skipFirst == 0) pieces.push_back(text.substr(from));
  return pieces;
}

template <class Char>
std::vector<std::basic_string_view<Char>> Lines(std::basic_string_view<Char> reply) {
  // Without a line feed there is only the header.
  const size_t last = reply.rfind(Char('\n'));
  if (last == std::basic_string_view<Char>::npos) return {};
  return CutAt(reply.substr(0, last), Char('\n'), 1);
}

template <class Char>
bool Complete(std::basic_string_view<Char> line) {
  return std::count(line.begin(), line.end(), Char('\t')) + 1 >= kApLineMinFields;
}

}  // namespace

std::vector<std::string_view> ParseApListLines(std::string_view reply) {
  return Lines(reply);
}
std::vector<std::u16string_view> ParseApListLines(std::u16string_view reply) {
  return Lines(reply);
}

std::vector<std::string_view> SplitApLine(std::string_view line) {
  return CutAt(line, '\t', 0);
}
std::vector<std::u16string_view> SplitApLine(std::u16string_view line) {
  return CutAt(line, u'\t', 0);
}

bool IsCompleteApLine(std::string_view line) {
  return Complete(line);
}
bool IsCompleteApLine(std::u16string_view line) {
  return Complete(line);
}

}  // namespace qx740
