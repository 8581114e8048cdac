// Captions of a form from its language file.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "support/app_path.h"
#include "support/ini.h"
#include "ui/support/language.h"

namespace {

// A small form with one component of each kind, all named, plus unnamed
// and Qt-internal ones that must stay as they are.
struct Form {
  // The starting texts differ from the object names, so a test can tell three outcomes apart for a
  // component: text kept, text taken from the file, or name used in its place.
  Form() {
    widget.setObjectName(QStringLiteral("form1"));
    widget.setWindowTitle(QStringLiteral("built-in title"));
    // The argument is an assignment, so one call creates the component, stores it in its field and
    // names it.
    auto name = [](QObject* object, const char* objectName) {
      object->setObjectName(QString::fromLatin1(objectName));
    };
    name(button = new QPushButton(QStringLiteral("button"), &widget), "btn1");
    name(check = new QCheckBox(QStringLiteral("check"), &widget), "chk1");
    name(group = new QGroupBox(QStringLiteral("group"), &widget), "grp1");
    // The parent is the group box, not the form, so this label gets its caption only if the search
    // goes below the direct children.
    name(nestedLabel = new QLabel(QStringLiteral("nested"), group), "lbl2");
    name(tabs = new QTabWidget(&widget), "pgc1");
    for (const char* pageName : {"ts1", "ts2"}) {
      // Created without a parent: addTab() puts the page under the tab widget, which then deletes
      // it.
      auto* page = new QWidget;
      name(page, pageName);
      tabs->addTab(page, QStringLiteral("page"));
    }
    name(edit = new QLineEdit(QStringLiteral("keep"), tabs->widget(0)), "edt1");
    name(editableCombo = new QComboBox(&widget), "cbb1");
    editableCombo->setEditable(true);
    editableCombo->addItems({"old1", "old2"});
    // Starting on the second item makes a reset to index 0 visible.
    editableCombo->setCurrentIndex(1);
    name(fixedCombo = new QComboBox(&widget), "cbb2");
    fixedCombo->addItem(QStringLiteral("old"));
    unnamedLabel = new QLabel(QStringLiteral("unnamed"), &widget);
    // Carries the qt_ prefix that Qt uses for its internal objects. The first test has a key for
    // this name in its file and still expects the text to stay.
    name(internalLabel = new QLabel(QStringLiteral("internal"), &widget), "qt_label");
  }

  // Owns the components directly or through their parents, so they go when the form goes and the
  // raw pointers below must not outlive it.
  QWidget widget;
  QPushButton* button;
  QCheckBox* check;
  QGroupBox* group;
  QLabel* nestedLabel;
  QTabWidget* tabs;
  QLineEdit* edit;
  QComboBox* editableCombo;
  QComboBox* fixedCombo;
  QLabel* unnamedLabel;
  QLabel* internalLabel;
};

// Empty items are kept in the list, so a trailing separator shows: "a#b#" comes back as "a", "b"
// and "".
QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i)
    items.append(combo->itemText(i));
  return items;
}

}  // namespace

class LanguageSetTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs this before each test function and each data row. Replacing the pointer deletes
  // the previous directory, so no language file is carried over from an earlier row.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    qx740::SetApplicationPathOverride(dir_->path());
  }

  // Runs after a failed test too, so the override does not stay in force. The directory itself
  // remains until the next init() or the end of the test object.
  void cleanup() { qx740::SetApplicationPathOverride(QString()); }

  // The section is written as [eng] but asked for as "ENG", so the section name too is matched in
  // any letter case. The [CHS] title ahead of it would show up if the wrong section were read.
  void captionsComeFromTheSection() {
    WriteLanguageFile(
        "[CHS]\nTITLE=chinese\n"
        "[eng]\n"
        "title=English title\n"
        "Btn1=Apply\n"  // any letter case
        "CHK1=Use DHCP\n"
        "grp1=Network\n"
        "lbl2=Nested label\n"
        "ts2=Second page\n"
        "edt1=changed\n"
        "qt_label=changed\n"
        "cbb1=a#b#\n"
        "cbb2=\n");
    Form form;
    form.editableCombo->setEditText(QStringLiteral("typed"));
    Language_Set(&form.widget, QStringLiteral("ENG"));

    QCOMPARE(form.widget.windowTitle(), QStringLiteral("English title"));
    QCOMPARE(form.button->text(), QStringLiteral("Apply"));
    QCOMPARE(form.check->text(), QStringLiteral("Use DHCP"));
    QCOMPARE(form.group->title(), QStringLiteral("Network"));
    QCOMPARE(form.nestedLabel->text(), QStringLiteral("Nested label"));
    QCOMPARE(form.tabs->tabText(1), QStringLiteral("Second page"));
    QCOMPARE(form.tabs->tabText(0), QStringLiteral("ts1"));  // missing key: its name
    // The combo boxes: items split at #, the first one selected; no items, no text.
    QCOMPARE(Items(form.editableCombo), QStringList({"a", "b", ""}));
    QCOMPARE(form.editableCombo->currentIndex(), 0);
    QCOMPARE(form.editableCombo->currentText(), QStringLiteral("a"));
    // "cbb2=" is a key that is present with an empty value, which empties the box. A key that is
    // absent gives the object name instead, as for ts1 above.
    QCOMPARE(form.fixedCombo->count(), 0);
    QCOMPARE(form.fixedCombo->currentText(), QString());
    // Everything else keeps its text.
    QCOMPARE(form.edit->text(), QStringLiteral("keep"));
    QCOMPARE(form.unnamedLabel->text(), QStringLiteral("unnamed"));
    QCOMPARE(form.internalLabel->text(), QStringLiteral("internal"));
    // The tab bar's own scroll buttons carry names too, but are no components.
    const auto scrollButtons = form.tabs->tabBar()->findChildren<QToolButton*>();
    // Without this check an empty list would let the loop below pass without comparing anything.
    QVERIFY(!scrollButtons.isEmpty());
    for (const QToolButton* scroll : scrollButtons)
      QCOMPARE(scroll->text(), QString());
  }

  // An editable box can show text that belongs to no item, so a count of 0 does not prove that the
  // typed text is gone; both are checked.
  void anEmptyComboValueClearsTypedText() {
    WriteLanguageFile("[ENG]\ncbb1=\n");
    Form form;
    form.editableCombo->setEditText(QStringLiteral("typed"));
    Language_Set(&form.widget, QStringLiteral("ENG"));
    QCOMPARE(form.editableCombo->count(), 0);
    QCOMPARE(form.editableCombo->currentText(), QString());
  }

  void namesStandInWhenNothingIsFound_data() {
    QTest::addColumn<QByteArray>("file");  // empty: no file at all
    QTest::addColumn<QString>("language");
    QTest::newRow("no file") << QByteArray() << "CHS";
    // The CHS section has values for btn1 and the title, so falling back to another section would
    // show "x" and "y" instead of the names.
    QTest::newRow("no section") << QByteArray("[CHS]\nbtn1=x\nTITLE=y\n") << "XYZ";
  }

  void namesStandInWhenNothingIsFound() {
    QFETCH(QByteArray, file);
    QFETCH(QString, language);
    // With no file written, the fresh directory from init() makes this a real case of a missing
    // file.
    if (!file.isEmpty()) WriteLanguageFile(file);
    Form form;
    Language_Set(&form.widget, language);
    QCOMPARE(form.widget.windowTitle(), QStringLiteral("form1"));
    QCOMPARE(form.button->text(), QStringLiteral("btn1"));
    QCOMPARE(form.nestedLabel->text(), QStringLiteral("lbl2"));
    QCOMPARE(form.group->title(), QStringLiteral("grp1"));
    QCOMPARE(form.tabs->tabText(0), QStringLiteral("ts1"));
    // The name goes through the same path as a value: it has no #, so it becomes the single item.
    QCOMPARE(Items(form.editableCombo), QStringList({"cbb1"}));
    QCOMPARE(form.editableCombo->currentText(), QStringLiteral("cbb1"));
    QCOMPARE(form.edit->text(), QStringLiteral("keep"));
  }

  // One row per key, so a failure names the key. The list is the 30 control names of the shipped
  // captions plus TITLE, M1 and M2; a new caption needs a row here.
  void shippedFileHoldsEveryKeyInBothLanguages_data() {
    QTest::addColumn<QString>("key");
    for (const char* key :
         {"TITLE",       "lbl7",      "lbl8",       "lbl9",  "ts1",   "btn_next1", "btn6",
          "btn_restart", "ts2",       "grp1",       "lbl1",  "lbl2",  "lbl3",      "lbl4",
          "lbl5",        "chk_dhcp",  "btn1",       "btn2",  "ts3",   "btn4",      "btn5",
          "btn_upload",  "ts4",       "lbl6",       "lbl10", "lbl11", "lbl12",     "lbl13",
          "cbb_cfgfile", "btn_Query", "btn_SetPar", "M1",    "M2"}) {
      QTest::newRow(key) << QString::fromLatin1(key);
    }
  }

  void shippedFileHoldsEveryKeyInBothLanguages() {
    QFETCH(QString, key);
    // The macro must expand to a string literal, as QStringLiteral accepts nothing else. This
    // reads the shipped file directly, not one in the temporary directory.
    const qx740::IniFile shipped(QStringLiteral(QX740_LANGUAGE_FILE));
    for (const char* language : {"CHS", "ENG"}) {
      // The marker default tells an absent key from one that is present but empty; both fail, and
      // the message names the section.
      const QString value = shipped.ReadString(language, key, QStringLiteral("<missing>"));
      QVERIFY2(value != "<missing>" && !value.isEmpty(), language);
    }
  }

  void shippedFileHasTheBuiltInEnglishTexts() {
    const qx740::IniFile shipped(QStringLiteral(QX740_LANGUAGE_FILE));
    QCOMPARE(shipped.ReadString("ENG", "TITLE", ""),
             QStringLiteral("QX740 printer server config tool"));
    QCOMPARE(shipped.ReadString("ENG", "chk_dhcp", ""),
             QStringLiteral("Use DHCP to obtain an IP address from the network"));
    for (const char* language : {"CHS", "ENG"}) {
      QCOMPARE(shipped.ReadString(language, "lbl7", ""), QStringLiteral("中文"));
      QCOMPARE(shipped.ReadString(language, "lbl8", ""), QStringLiteral("|"));
      QCOMPARE(shipped.ReadString(language, "lbl9", ""), QStringLiteral("ENG"));
      QCOMPARE(shipped.ReadString(language, "cbb_cfgfile", ""),
               QStringLiteral("mqtt.ini#config.ini"));
    }
  }

 private:
  // The file name contains "form1", the object name of the form, so the two must change together.
  // The path and name are joined without a separator, which relies on GetApplicationPath() ending
  // in one. The file is closed when the function returns, so the text is on disk before
  // Language_Set() reads it.
  void WriteLanguageFile(const QByteArray& text) {
    QFile file(GetApplicationPath() + QStringLiteral("language_form1.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  // Held by pointer so that init() can put a new directory in its place; destroying the old one
  // removes it from disk.
  std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_MAIN(LanguageSetTest)
#include "support_language_test.moc"
