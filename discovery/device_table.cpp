#include "discovery/device_table.h"

namespace qx740 {

int DeviceTable::Upsert(const QString& address) {
  const auto found = rowOf_.constFind(address);
  if (found != rowOf_.constEnd()) return found.value();
  const int row = Size();
  addresses_.append(address);
  rowOf_.insert(address, row);
  return row;
}

int DeviceTable::Find(const QString& address) const {
  return rowOf_.value(address, -1);
}

void DeviceTable::Clear() {
  addresses_.clear();
  rowOf_.clear();
}

}  // namespace qx740
