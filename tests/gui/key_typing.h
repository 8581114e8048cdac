#pragma once
// Typing into the window's editors as the operator does: key by key.

#include <QChar>
#include <QString>
#include <QTest>
#include <QWidget>

namespace qx740::test {

// Types text key by key, any character included; a line break is the
// Return key.
inline void TypeKeys(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    if (c == u'\n') {
      QTest::keyClick(widget, Qt::Key_Return);
    } else {
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

// Replaces what the editor holds: everything selected and deleted, then
// text typed.
inline void RetypeKeys(QWidget* widget, const QString& text) {
  QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(widget, Qt::Key_Delete);
  TypeKeys(widget, text);
}

}  // namespace qx740::test
