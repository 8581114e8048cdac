#pragma once
// The list view of the firmware page. A click on the row that is already
// selected opens the name's editor once the time for a double-click has
// passed; here that pending edit belongs to the clicked row, and a double-
// click or a removed row cancels it. (Qt's own pending edit opens on
// whatever row is current when its time comes, so a double-click that
// deletes the row would let the next keystrokes rename another file.)

#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeWidget>

namespace qx740 {

class FileListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit FileListView(QWidget* parent = nullptr);
  ~FileListView() override;

  bool EditPending() const { return pendingEdit_.isActive(); }

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  void CancelPendingEdit();

  QTimer pendingEdit_;
  QPersistentModelIndex pendingIndex_;
  QMetaObject::Connection removing_;
  QMetaObject::Connection resetting_;
};

}  // namespace qx740
