#pragma once
// Driving and reading the window's widgets in tests.

#include <QStringList>
#include <QTest>
#include <QTreeWidget>

namespace qx740::test {

// A click with the left button, as the operator presses it.
inline void Press(QWidget* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

// The texts of a list's row, one per column.
inline QStringList RowTexts(const QTreeWidget* list, int row) {
  QStringList texts;
  const QTreeWidgetItem* item = list->topLevelItem(row);
  for (int column = 0; column < list->columnCount(); ++column)
    texts << item->text(column);
  return texts;
}

}  // namespace qx740::test
