// Datagrams on the announcement port and the sender addresses that come with
// them: only a whole announcement is read, its texts never run past their
// fields, and the device list keeps one row per sender, in order of arrival.

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <cstring>
#include <map>
#include <vector>

#include "discovery/announcement.h"
#include "discovery/device_table.h"
#include "fuzz_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The announcement the box meant: each text field up to its first zero byte,
// zero after it.
Bytes Normalized(const Bytes& datagram) {
  Bytes bytes = datagram;
  const size_t fields[][2] = {{8, 32}, {40, 32}, {72, 20}};
  for (const auto& [offset, width] : fields) {
    bool ended = false;
    for (size_t i = offset; i < offset + width; ++i) {
      ended = ended || bytes[i] == 0;
      if (ended) bytes[i] = 0;
    }
  }
  return bytes;
}

int32_t Int32At(const Bytes& bytes, size_t offset) {
  int32_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

void CheckDatagram(const Bytes& datagram) {
  const auto decoded = qx740::DecodeAnnouncement(datagram.data(), datagram.size());
  FUZZ_CHECK(decoded.has_value() == (datagram.size() == qx740::kAnnouncementSize));
  if (!decoded) return;
  FUZZ_CHECK(decoded->bluetooth == (Int32At(datagram, 0) > 0));
  FUZZ_CHECK(decoded->wifi == (Int32At(datagram, 4) > 0));
  for (const auto* text : {&decoded->deviceName, &decoded->version, &decoded->mac})
    FUZZ_CHECK(text->find('\0') == std::string::npos);
  // Written again, the texts give back the datagram as the box meant it.
  const auto encoded =
      qx740::EncodeAnnouncement(Int32At(datagram, 0), Int32At(datagram, 4), decoded->deviceName,
                                decoded->version, decoded->mac);
  FUZZ_CHECK(encoded.has_value());
  FUZZ_CHECK(Bytes(encoded->begin(), encoded->end()) == Normalized(datagram));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  qx740::DeviceTable table;
  std::map<QString, int> rows;  // the table as it must be
  std::vector<QString> order;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        // Mostly whole announcements, sometimes a byte more or less.
        const size_t length = input.ConsumeBool() ? qx740::kAnnouncementSize
                                                  : input.ConsumeIntegralInRange<size_t>(0, 200);
        Bytes datagram = input.ConsumeBytes<uint8_t>(length);
        CheckDatagram(datagram);
        break;
      }
      case 1: {
        // A sender: its address text as the listener would hand it over.
        const std::string raw = input.ConsumeRandomLengthString(64);
        const QString address =
            input.ConsumeBool() ? qx740::fuzz::Utf8(raw) : qx740::fuzz::Utf16(raw);
        const int row = table.Upsert(address);
        const auto known = rows.find(address);
        if (known == rows.end()) {
          FUZZ_CHECK(row == static_cast<int>(order.size()));
          rows.emplace(address, row);
          order.push_back(address);
        } else {
          FUZZ_CHECK(row == known->second);
        }
        FUZZ_CHECK(table.Size() == static_cast<int>(order.size()));
        FUZZ_CHECK(table.Rows()[static_cast<size_t>(row)].address == address);
        break;
      }
      case 2: {
        const QString address = qx740::fuzz::Utf8(input.ConsumeRandomLengthString(64));
        const auto known = rows.find(address);
        FUZZ_CHECK(table.Find(address) == (known == rows.end() ? -1 : known->second));
        break;
      }
      default:
        if (input.ConsumeIntegralInRange(0, 7) == 0) {
          table.Clear();
          rows.clear();
          order.clear();
          FUZZ_CHECK(table.Size() == 0);
        }
        break;
    }
  }
  for (size_t row = 0; row < order.size(); ++row)
    FUZZ_CHECK(table.Rows()[static_cast<size_t>(row)].address == order[row]);
  return 0;
}
