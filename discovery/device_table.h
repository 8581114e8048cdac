#pragma once
// The rows of the device list: one per sender address, in order of first
// arrival, with an index from address text to row for constant-time lookup.

#include <QHash>
#include <QString>
#include <QStringList>

namespace qx740 {

class DeviceTable {
 public:
  // The row of address, appended at the end when the address is new.
  int Upsert(const QString& address);
  // The row of address, or -1.
  int Find(const QString& address) const;
  void Clear();
  int Size() const { return static_cast<int>(addresses_.size()); }
  QString AddressAt(int row) const { return addresses_.at(row); }

 private:
  QStringList addresses_;
  QHash<QString, int> rowOf_;
};

}  // namespace qx740
