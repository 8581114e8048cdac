#pragma once
// The text a reply carries (the box's version, the printer's description,
// the access-point list), held in storage of the caller's own. A reply is
// one read of at most kMaxReplyRead bytes, so every payload fits and taking
// a text allocates nothing: a fresh string for each version text cost a
// tenth of the whole exchange.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "protocol/frame.h"

namespace qx740 {

// The largest payload a reply can carry.
inline constexpr size_t kMaxReplyPayload =
    static_cast<size_t>(kMaxReplyRead - head_size - kChecksumSize);

class ReplyTextBuffer {
 public:
  // User-provided, so that ReplyTextBuffer{} does not clear the 4 KiB of
  // storage: only the first Size() bytes are ever read.
  ReplyTextBuffer() noexcept {}
  explicit ReplyTextBuffer(std::string_view text) { Assign(text); }
  ReplyTextBuffer(const ReplyTextBuffer& other) { Assign(other.View()); }
  ReplyTextBuffer& operator=(const ReplyTextBuffer& other) {
    if (this != &other) Assign(other.View());
    return *this;
  }

  // The exact bytes of text, zero bytes included, cut to kMaxReplyPayload
  // (more never comes from a reply).
  void Assign(std::string_view text) {
    size_ = text.size() < kMaxReplyPayload ? text.size() : kMaxReplyPayload;
    if (size_ > 0) std::memcpy(bytes_, text.data(), size_);
  }
  void Clear() { size_ = 0; }

  std::string_view View() const { return {bytes_, size_}; }
  // The text as it is shown: up to its first zero byte (padding or junk
  // after it is not part of it).
  std::string_view UpToFirstZero() const { return View().substr(0, View().find('\0')); }
  // As the text helpers take it (FromAnsi, UpToFirstZero).
  operator std::string_view() const { return View(); }
  std::string Str() const { return std::string(View()); }
  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

 private:
  size_t size_ = 0;
  char bytes_[kMaxReplyPayload];
};

}  // namespace qx740
