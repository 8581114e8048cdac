#pragma once
// Small factories for the window's controls: a name, a caption and a place.

#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QString>

namespace qx740 {

inline QPushButton* CreateButton(QWidget* parent, const char* name, const QString& caption,
                                 const QRect& place) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  button->setGeometry(place);
  return button;
}

inline QLineEdit* CreateEdit(QWidget* parent, const char* name, const QRect& place) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(place);
  return edit;
}

}  // namespace qx740
