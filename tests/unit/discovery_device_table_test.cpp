// The table both programs keep of the boxes heard: one row per sender in
// order of first arrival, each with the last announcement and a count.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include "discovery/announcement.h"
#include "discovery/device_table.h"

namespace {

using qx740::Announcement;
using qx740::DeviceTable;

Announcement Heard(const char* version, bool wifi) {
  const auto datagram = qx740::EncodeAnnouncement(0, wifi ? 1 : 0, "QX740", version, "AA:BB");
  return *qx740::DecodeAnnouncement(datagram->data(), datagram->size());
}

TEST(DeviceTable, RowsKeepFirstArrivalOrderAndTheLastAnnouncement) {
  DeviceTable table;
  const QDateTime before = QDateTime::currentDateTimeUtc();
  EXPECT_EQ(table.Note("10.0.0.2", Heard("V1", false)), 0);
  EXPECT_EQ(table.Note("10.0.0.1", Heard("V7", true)), 1);
  EXPECT_EQ(table.Note("10.0.0.2", Heard("V2", true)), 0);
  EXPECT_EQ(table.Note("10.0.0.2", Heard("V3", false)), 0);

  ASSERT_EQ(table.Rows().size(), 2u);
  const auto& first = table.Rows()[0];
  EXPECT_EQ(first.address, QStringLiteral("10.0.0.2"));
  EXPECT_EQ(first.last.version, "V3");
  EXPECT_FALSE(first.last.wifi);
  EXPECT_EQ(first.datagrams, 3);
  EXPECT_GE(first.lastSeen, before);
  EXPECT_EQ(first.lastSeen.timeSpec(), Qt::UTC);
  const auto& second = table.Rows()[1];
  EXPECT_EQ(second.address, QStringLiteral("10.0.0.1"));
  EXPECT_EQ(second.last.version, "V7");
  EXPECT_EQ(second.datagrams, 1);
  EXPECT_EQ(table.Find("10.0.0.1"), 1);
}

// The window re-indexes rows from its list without announcements: such rows
// count nothing until one is noted, and keep their place.
TEST(DeviceTable, RowsMadeWithoutAnAnnouncementCountNone) {
  DeviceTable table;
  EXPECT_EQ(table.Upsert("10.0.0.5"), 0);
  EXPECT_EQ(table.Rows()[0].datagrams, 0);
  EXPECT_FALSE(table.Rows()[0].lastSeen.isValid());
  EXPECT_EQ(table.Note("10.0.0.5", Heard("V1", true)), 0);
  EXPECT_EQ(table.Rows()[0].datagrams, 1);
  EXPECT_EQ(table.Rows()[0].last.version, "V1");
}

TEST(DeviceTable, AFullTableTurnsNewSendersAwayAndStillUpdatesKnownOnes) {
  DeviceTable table;
  for (int i = 0; i < DeviceTable::kMaxRows; ++i)
    ASSERT_EQ(table.Upsert(QString::number(i)), i);
  EXPECT_EQ(table.Note("new", Heard("V1", true)), -1);
  EXPECT_EQ(table.Size(), DeviceTable::kMaxRows);
  EXPECT_TRUE(table.TakeFullNotice());
  EXPECT_EQ(table.Note("7", Heard("V9", true)), 7);
  EXPECT_EQ(table.Rows()[7].last.version, "V9");
}

}  // namespace
