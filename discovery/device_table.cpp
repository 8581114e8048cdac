/*
 * Keeps rows in a vector, with a hash from address to index. Rows are only appended or cleared
 * together, so an index stays valid until Clear.
 */
#include "discovery/device_table.h"

#include "support/fixed_texts.h"

namespace qx740 {

int DeviceTable::Note(const QString& address, const Announcement& announcement) {
  const int row = Upsert(address);
  if (row < 0) return row;
  DeviceRow& entry = rows_[static_cast<size_t>(row)];
  entry.last = announcement;
  entry.lastSeen = QDateTime::currentDateTimeUtc();
  ++entry.datagrams;
  return row;
}

int DeviceTable::Upsert(const QString& address) {
  const auto found = rowOf_.constFind(address);
  if (found != rowOf_.constEnd()) return found.value();
  // Known addresses have returned already and keep updating in a full table; indexes 0 to 9999
  // fit, the next new address is refused.
  if (Size() >= kMaxRows) {
    refused_ = true;
    return -1;
  }
  const int row = Size();
  rows_.push_back({address, {}, {}, 0});
  rowOf_.insert(address, row);
  return row;
}

int DeviceTable::Find(const QString& address) const {
  return rowOf_.value(address, -1);
}

void DeviceTable::Clear() {
  rows_.clear();
  rowOf_.clear();
  refused_ = false;
  told_ = false;
}

bool DeviceTable::TakeFullNotice() {
  // refused_ stays set, so told_ limits the notice to one until Clear resets both.
  if (!refused_ || told_) return false;
  told_ = true;
  return true;
}

QString DeviceTable::FullNotice() {
  const std::string_view text = English(Msg::kLogListFull);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).arg(kMaxRows);
}

}  // namespace qx740
