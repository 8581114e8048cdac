#pragma once
// How a firmware file travels to the box: its byte-sum checksum, announced
// with the start record, and the chunks that follow it (every chunk but the
// last holds kUploadChunkSize bytes; the last holds the remainder and is
// sent short). Shared by the firmware page and the command-line tool.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/records.h"

namespace qx740 {

// The plain sum of all bytes, each 0..255, modulo 2^32 (not a CRC, though
// the box's record calls the field crc).
uint32_t FileByteSum(const uint8_t* data, size_t size);

struct UploadChunk {
  int32_t addr;  // offset within the file
  int32_t size;
};

// Length of the chunk that starts at offset in a file of length bytes; 0 at
// or beyond the end.
int32_t UploadChunkSizeAt(int64_t offset, int64_t length, int32_t chunkSize = kUploadChunkSize);

// Every chunk of a file of length bytes, in rising order of offset from 0;
// none for an empty file.
std::vector<UploadChunk> UploadChunks(int64_t length, int32_t chunkSize = kUploadChunkSize);

}  // namespace qx740
