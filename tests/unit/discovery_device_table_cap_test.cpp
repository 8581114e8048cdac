// The device list against a sender that forges source addresses: rows are
// never dropped, so the table stops at its most; further new senders are
// turned away (and that is told once), known ones keep their rows.

#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "discovery/announcement.h"
#include "discovery/device_table.h"

namespace {

using qx740::DeviceTable;

QString Forged(int i) {
  return QStringLiteral("127.%1.%2.%3").arg(2 + i / 62500).arg(i / 250 % 250).arg(i % 250 + 1);
}

// Datagrams as they come off the wire, each through the decoder, then into
// the table; the number of times the table asked to be told.
int Feed(DeviceTable& table, int from, int count, std::vector<int>* rows = nullptr) {
  const auto datagram = qx740::EncodeAnnouncement(1, 1, "QX740", "V1", "02:00:00:00:00:01");
  int notices = 0;
  for (int i = from; i < from + count; ++i) {
    const auto announcement = qx740::DecodeAnnouncement(datagram->data(), datagram->size());
    if (!announcement) continue;
    const int row = table.Upsert(Forged(i));
    if (rows) rows->push_back(row);
    if (table.TakeFullNotice()) ++notices;
  }
  return notices;
}

TEST(DeviceTableCap, ForgedSendersStopAtTheMostAndKnownRowsStay) {
  DeviceTable table;
  ASSERT_EQ(table.Upsert("192.168.1.7"), 0);  // a real box, first
  EXPECT_EQ(Feed(table, 0, DeviceTable::kMaxRows - 1), 0);
  EXPECT_EQ(table.Size(), DeviceTable::kMaxRows);

  std::vector<int> rows;
  EXPECT_EQ(Feed(table, DeviceTable::kMaxRows - 1, 500, &rows), 1);  // told once
  EXPECT_EQ(rows, std::vector<int>(500, -1));
  EXPECT_EQ(table.Size(), DeviceTable::kMaxRows);
  EXPECT_EQ(table.Find(Forged(DeviceTable::kMaxRows - 1)), -1);

  // Known senders keep their rows, before and after the table filled.
  EXPECT_EQ(table.Upsert("192.168.1.7"), 0);
  EXPECT_EQ(table.Upsert(Forged(DeviceTable::kMaxRows - 2)), DeviceTable::kMaxRows - 1);
  EXPECT_EQ(Feed(table, DeviceTable::kMaxRows + 500, 10), 0);  // still told only once
  EXPECT_TRUE(DeviceTable::FullNotice().contains(QStringLiteral("10000")));
}

TEST(DeviceTableCap, ClearedTableFillsAndTellsAgain) {
  DeviceTable table;
  EXPECT_EQ(Feed(table, 0, DeviceTable::kMaxRows + 1), 1);
  table.Clear();
  EXPECT_FALSE(table.TakeFullNotice());
  EXPECT_EQ(table.Upsert(Forged(DeviceTable::kMaxRows)), 0);  // turned away before, room now
  EXPECT_EQ(Feed(table, 0, DeviceTable::kMaxRows), 1);
  EXPECT_EQ(table.Size(), DeviceTable::kMaxRows);
}

}  // namespace
