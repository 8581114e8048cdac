#include "ui/main/file_list_view.h"

#include <QApplication>

namespace qx740 {

FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
  pendingEdit_.setSingleShot(true);
  connect(&pendingEdit_, &QTimer::timeout, this, [this] {
    if (pendingIndex_.isValid()) QAbstractItemView::edit(QModelIndex(pendingIndex_));
    pendingIndex_ = QPersistentModelIndex();
  });
  removing_ = connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
                      &FileListView::CancelPendingEdit);
  resetting_ = connect(model(), &QAbstractItemModel::modelAboutToBeReset, this,
                       &FileListView::CancelPendingEdit);
}

// The model empties itself when the list goes, after the timer has gone.
FileListView::~FileListView() {
  disconnect(removing_);
  disconnect(resetting_);
}

bool FileListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (trigger == SelectedClicked && (editTriggers() & SelectedClicked) && index.isValid() &&
      (index.flags() & Qt::ItemIsEditable)) {
    // Wait: the click may be the first half of a double-click.
    pendingIndex_ = index;
    pendingEdit_.start(QApplication::doubleClickInterval());
    return true;
  }
  // As Qt does: a double-click or another current row ends the wait.
  if (trigger == DoubleClicked || trigger == CurrentChanged) CancelPendingEdit();
  return QTreeWidget::edit(index, trigger, event);
}

void FileListView::CancelPendingEdit() {
  pendingEdit_.stop();
  pendingIndex_ = QPersistentModelIndex();
}

}  // namespace qx740
