#pragma once
// The boxes heard on the network, as both the window's device list and
// `qx740ctl discover` keep them: one row per sender address, in order of
// first arrival, with the sender's last announcement, when it came and how
// many came, and an index from address text to row for constant-time
// lookup. Rows are never dropped, so the table holds at most kMaxRows: a
// sender on the network that forges source addresses cannot grow it
// without end.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <vector>

#include "discovery/announcement.h"

namespace qx740 {

struct DeviceRow {
  QString address;
  Announcement last;   // the latest announcement noted from it
  QDateTime lastSeen;  // UTC; invalid until an announcement is noted
  int datagrams = 0;   // announcements noted from it
};

class DeviceTable {
 public:
  // Far above any real network.
  static constexpr int kMaxRows = 10'000;

  // Takes an announcement from address: its row gets the announcement,
  // the time and one more datagram. The row, or -1 for a new address when
  // the table is full.
  int Note(const QString& address, const Announcement& announcement);
  // The row of address, appended (without an announcement) when the
  // address is new and the table has room; -1 for a new address when the
  // table is full.
  int Upsert(const QString& address);
  // The row of address, or -1.
  int Find(const QString& address) const;
  // Empties the table; it may fill again, and say so again.
  void Clear();
  int Size() const { return static_cast<int>(rows_.size()); }
  const std::vector<DeviceRow>& Rows() const { return rows_; }

  // True once after a new address was first turned away since the table
  // was made or cleared: the moment to tell the operator, with FullNotice().
  bool TakeFullNotice();
  static QString FullNotice();

 private:
  std::vector<DeviceRow> rows_;
  QHash<QString, int> rowOf_;
  bool refused_ = false;
  bool told_ = false;
};

}  // namespace qx740
