#include "discovery/device_table.h"

namespace qx740 {

int DeviceTable::Upsert(const QString& address) {
  const auto found = rowOf_.constFind(address);
  if (found != rowOf_.constEnd()) return found.value();
  if (Size() >= kMaxRows) {
    refused_ = true;
    return -1;
  }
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
  refused_ = false;
  told_ = false;
}

bool DeviceTable::TakeFullNotice() {
  if (!refused_ || told_) return false;
  told_ = true;
  return true;
}

QString DeviceTable::FullNotice() {
  return QStringLiteral(
             "The device list holds %1 boxes, its most: announcements from further new senders "
             "are not listed")
      .arg(kMaxRows);
}

}  // namespace qx740
