#include "ui/support/language.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include "support/app_path.h"
#include "support/combo_items.h"
#include "support/ini_document.h"

namespace {

// The tab widget of which widget is a page, or nullptr.
QTabWidget* TabWidgetOfPage(QWidget* widget) {
  for (QWidget* ancestor = widget->parentWidget(); ancestor != nullptr;
       ancestor = ancestor->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(ancestor)) {
      return tabs->indexOf(widget) >= 0 ? tabs : nullptr;
    }
  }
  return nullptr;
}

void SetComboItems(QComboBox* combo, const QString& value) {
  const QStringList items = qx740::SplitComboItems(value);
  combo->clear();
  combo->addItems(items);
  if (!items.isEmpty()) {
    combo->setCurrentIndex(0);
  } else if (combo->isEditable()) {
    combo->setEditText(QString());
  }
}

// The tests are made one after the other, so a component of two kinds (a
// group box that is also a tab page) gets both captions.
void ApplyCaption(QObject* object, const QString& text) {
  if (auto* button = qobject_cast<QAbstractButton*>(object)) button->setText(text);
  if (auto* label = qobject_cast<QLabel*>(object)) label->setText(text);
  if (auto* widget = qobject_cast<QWidget*>(object)) {
    if (QTabWidget* tabs = TabWidgetOfPage(widget)) tabs->setTabText(tabs->indexOf(widget), text);
  }
  if (auto* group = qobject_cast<QGroupBox*>(object)) group->setTitle(text);
  if (auto* combo = qobject_cast<QComboBox*>(object)) SetComboItems(combo, text);
}

// A component of the form, as opposed to the inner parts of Qt's own
// widgets: those are nameless, named "qt_...", or (the scroll buttons of a
// tab bar) children of a tab bar.
bool IsFormComponent(const QObject* object, const QObject* form) {
  const QString name = object->objectName();
  if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) return false;
  for (const QObject* up = object->parent(); up != nullptr && up != form; up = up->parent()) {
    if (qobject_cast<const QTabBar*>(up) != nullptr) return false;
  }
  return true;
}

}  // namespace

void Language_Set(QWidget* form, const QString& title) {
  if (form == nullptr) return;
  const QString formName = form->objectName();
  // Read once, so that the whole form comes from one state of the file.
  const qx740::IniDocument file =
      qx740::IniDocument::FromFileOrEmpty(qx740::LanguageFilePath(formName));
  const qx740::IniSection captions = file.Section(title);
  form->setWindowTitle(captions.Value(QStringLiteral("TITLE")).value_or(formName));

  // findChildren lists descendants depth first, each parent before its
  // children, in the order they were created.
  const QList<QObject*> descendants = form->findChildren<QObject*>();
  for (QObject* object : descendants) {
    if (!IsFormComponent(object, form)) continue;
    const QString name = object->objectName();
    ApplyCaption(object, captions.Value(name).value_or(name));
  }
}
