#include "cli/frame_dump.h"

#include <cstddef>
#include <cstdio>

#include "protocol/catalogue.h"
#include "protocol/frame.h"

namespace qx740::cli {
namespace {

void MarkRange(std::vector<bool>& mask, size_t begin, size_t width) {
  for (size_t i = begin; i < begin + width && i < mask.size(); ++i)
    mask[i] = true;
}

// The frame's header, all zero when the frame is shorter than one.
THead ReadHead(const uint8_t* frame, size_t size) {
  return ReadFrameHead(frame, size).value_or(THead{});
}

// Marks the secret fields of code's record, if it has any; true when it did.
bool MarkSecret(std::vector<bool>& mask, uint16_t code) {
  const CommandEntry* entry = FindCommand(code);
  if (entry == nullptr || !HasSecret(entry->record)) return false;
  for (const RecordField& field : entry->record->fields) {
    if (field.secret) MarkRange(mask, head_size + field.offset, field.width);
  }
  return true;
}

}  // namespace

uint16_t FrameCommand(const uint8_t* frame, size_t size) {
  return ReadHead(frame, size).cmd;
}

std::vector<bool> SecretBytes(const uint8_t* frame, size_t size, uint16_t contextCommand) {
  std::vector<bool> mask(size, false);
  const uint16_t own = FrameCommand(frame, size);
  const bool ownSecret = MarkSecret(mask, own);
  const bool requestSecret = MarkSecret(mask, contextCommand);
  if (ownSecret || requestSecret) {
    // The checksum follows the payload; when the header's size is damaged,
    // hide the frame's last four bytes as well.
    const int32_t payload = ReadHead(frame, size).packet_size;
    if (payload >= 0) MarkRange(mask, head_size + static_cast<size_t>(payload), kChecksumSize);
    if (size >= static_cast<size_t>(kChecksumSize))
      MarkRange(mask, size - kChecksumSize, kChecksumSize);
  }
  return mask;
}

std::string CommandWords(uint16_t code) {
  std::string words = "command " + std::to_string(code);
  if (const CommandEntry* entry = FindCommand(code)) words += " (" + std::string(entry->name) + ")";
  return words;
}

std::string FieldNames(const uint8_t* frame, size_t size, uint16_t contextCommand) {
  const uint16_t code = FrameCommand(frame, size);
  const CommandEntry* entry = FindCommand(code);
  // A reply carries a record only when its command's reply is one.
  const bool reply = contextCommand != 0;
  if (entry == nullptr || entry->record->fields.empty() ||
      (reply && entry->reply != ReplyKind::kRecord)) {
    return {};
  }
  std::string out;
  char cell[32];
  for (const RecordField& field : entry->record->fields) {
    std::snprintf(cell, sizeof cell, "  %04zx ", head_size + field.offset);
    out += cell;
    out += std::string(field.field) + " (" + std::to_string(field.width) + ")" +
           (field.secret ? " secret" : "") + "\n";
  }
  return out;
}

std::string HexDump(const uint8_t* data, size_t size, const std::vector<bool>& masked) {
  constexpr size_t kRow = 32;
  std::string out;
  char cell[32];
  for (size_t row = 0; row < size; row += kRow) {
    std::snprintf(cell, sizeof cell, "  %04zx:", row);
    out += cell;
    for (size_t i = row; i < row + kRow && i < size; ++i) {
      if (i < masked.size() && masked[i]) {
        out += " **";
      } else {
        std::snprintf(cell, sizeof cell, " %02x", data[i]);
        out += cell;
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace qx740::cli
