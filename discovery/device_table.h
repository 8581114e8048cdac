#pragma once
// The rows of the device list: one per sender address, in order of first
// arrival, with an index from address text to row for constant-time lookup.
// Rows are never dropped, so the table holds at most kMaxRows: a sender on
// the network that forges source addresses cannot grow it without end.

#include <QHash>
#include <QString>
#include <QStringList>

namespace qx740 {

class DeviceTable {
 public:
  // Far above any real network.
  static constexpr int kMaxRows = 10'000;

  // The row of address, appended at the end when the address is new and the
  // table has room; -1 for a new address when the table is full.
  int Upsert(const QString& address);
  // The row of address, or -1.
  int Find(const QString& address) const;
  // Empties the table; it may fill again, and say so again.
  void Clear();
  int Size() const { return static_cast<int>(addresses_.size()); }
  QString AddressAt(int row) const { return addresses_.at(row); }

  // True once after Upsert first turned an address away since the table
  // was made or cleared: the moment to tell the operator, with FullNotice().
  bool TakeFullNotice();
  static QString FullNotice();

 private:
  QStringList addresses_;
  QHash<QString, int> rowOf_;
  bool refused_ = false;
  bool told_ = false;
};

}  // namespace qx740
