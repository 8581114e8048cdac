#include "ui/main/device_list_view.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QScrollBar>

namespace qx740 {

DeviceListView::DeviceListView(QWidget* parent) : QTreeWidget(parent) {
  // What dataChanged relies on: rows of one height, scrolled row by row.
  setUniformRowHeights(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
}

// The model finds an item's row from a remembered guess, or else by a
// search from the last row. Asking once, while the new row is the last one,
// makes that search immediate and leaves the guess that every later change
// of the row uses.
QTreeWidgetItem* DeviceListView::AppendRow(const QStringList& texts) {
  auto* item = new QTreeWidgetItem(texts);
  addTopLevelItem(item);
  static_cast<void>(indexFromItem(item));
  return item;
}

void DeviceListView::mousePressEvent(QMouseEvent* event) {
  if (!indexAt(event->position().toPoint()).isValid()) clearSelection();
  QTreeWidget::mousePressEvent(event);
}

// A changed row keeps its height, so it needs only a repaint, and only when
// it may lie in the visible part. A pending layout repaints everything
// anyway once it has run.
void DeviceListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& /*roles*/) {
  if (!topLeft.isValid() || !bottomRight.isValid()) return;
  if (isVisible() && MayBeShown(topLeft.row(), bottomRight.row())) viewport()->update();
#if QT_CONFIG(accessibility)
  if (QAccessible::isActive()) {
    QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
    event.setFirstRow(topLeft.row());
    event.setFirstColumn(topLeft.column());
    event.setLastRow(bottomRight.row());
    event.setLastColumn(bottomRight.column());
    QAccessible::updateAccessibility(&event);
  }
#endif
}

// Scrolling goes by whole rows, so the scroll bar's value is the first row
// shown; a row is at least one line of text high, which bounds how many
// rows fit. Erring on the wide side costs only a needless repaint.
bool DeviceListView::MayBeShown(int firstRow, int lastRow) const {
  const int top = verticalScrollBar()->value();
  const int rowsThatFit = viewport()->height() / qMax(1, fontMetrics().height()) + 1;
  return lastRow >= top && firstRow <= top + rowsThatFit;
}

}  // namespace qx740
