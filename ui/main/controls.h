#pragma once
// Small factories for the window's controls: a name, a caption and a place.

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QSignalBlocker>
#include <QString>
#include <QTreeView>
#include <initializer_list>

namespace qx740 {

inline QPushButton* CreateButton(QWidget* parent, const char* name, const QString& caption,
                                 const QRect& place) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  // Enter presses the button that has the focus, as in a dialog.
  button->setAutoDefault(true);
  button->setGeometry(place);
  return button;
}

inline QLineEdit* CreateEdit(QWidget* parent, const char* name, const QRect& place) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(place);
  return edit;
}

// Sets a list view's column widths, left to right. While the view is not
// shown, its header is resized quietly: told of each change, the view would
// measure its header at once (in a bold face that Qt loads for that alone),
// although it lays itself out again when it is first shown.
inline void SetColumnWidths(QTreeView* view, std::initializer_list<int> widths) {
  const QSignalBlocker quiet(view->isVisible() ? nullptr : view->header());
  int column = 0;
  for (const int width : widths)
    view->header()->resizeSection(column++, width);
}

}  // namespace qx740
