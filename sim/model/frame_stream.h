#pragma once
// Cuts request frames out of a byte stream that keeps no write boundaries
// (the box's end of a USB printer link): bytes go in as they come, whole
// frames come out, cut by their header.
//
// - Bytes before a start mark are garbage: skipped and counted.
// - A header whose packet_size is negative or larger than the largest
//   request payload is no frame: its start mark is skipped and cutting
//   resumes at the next one.
// - A frame comes out only once all of its header, payload and checksum
//   bytes are there. Its checksum is not checked here: the box decides what
//   to do with a frame it cannot read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qx740 {

class FrameStream {
 public:
  void Feed(const uint8_t* data, size_t size);
  // The next whole frame, or nothing until more bytes arrive.
  std::optional<std::vector<uint8_t>> Next();

  // Gives up on the frame whose rest has not come: its start mark is
  // skipped, so cutting resumes at the next start mark after it. For a
  // header that looked right but announced bytes that never follow.
  void SkipPartial();
  // Forgets every byte kept so far (counters stay).
  void Clear();

  // Bytes kept for a frame not yet whole (after Next() returned nothing).
  size_t Pending() const { return buffer_.size() - begin_; }
  // Bytes skipped as garbage: outside any frame, or start marks of bogus
  // headers and of frames given up on.
  uint64_t SkippedBytes() const { return skipped_; }
  // Headers refused for their packet_size.
  uint64_t BogusHeaders() const { return bogusHeaders_; }

 private:
  void Skip(size_t count);
  const uint8_t* Data() const { return buffer_.data() + begin_; }

  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;  // bytes before this are used up
  uint64_t skipped_ = 0;
  uint64_t bogusHeaders_ = 0;
};

}  // namespace qx740
