#pragma once
// The list view of the device list: a flat list of rows of one height in
// which a datagram may change any row, thousands of times a second. Qt's
// tree view looks a changed row up among all of its rows (a linear search,
// to refresh that row's cached height and find its place); here a changed
// row costs the same however long the list is. Rows are added at the end
// only, through AppendRow.

#include <QTreeWidget>

namespace qx740 {

class DeviceListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit DeviceListView(QWidget* parent = nullptr);

  // Appends a row with texts for its columns.
  QTreeWidgetItem* AppendRow(const QStringList& texts);

 protected:
  // A press on the empty part of the list, with any button, leaves no row
  // selected, as the system's list views do.
  void mousePressEvent(QMouseEvent* event) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;

 private:
  bool MayBeShown(int firstRow, int lastRow) const;
};

}  // namespace qx740
