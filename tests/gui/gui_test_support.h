#pragma once
// Fixtures shared by the window tests: a scratch application directory
// holding a copy of the shipped language file and, when asked, a config.ini;
// the captions of a window's localised controls; the values of a language
// file's section.

#include <QAbstractButton>
#include <QByteArray>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <map>
#include <utility>
#include <vector>

#include "support/app_path.h"
#include "support/ini.h"
#include "ui/main/f_main.h"

#ifndef QX740_LANGUAGE_FILE
#error "QX740_LANGUAGE_FILE must name the shipped language file"
#endif

namespace qx740::test {

inline const QString kShippedLanguageFile = QStringLiteral(QX740_LANGUAGE_FILE);

// The application directory of one test. While it lives, GetApplicationPath()
// points at it and virtual boxes are looked for in a private, empty runtime
// directory, so that boxes served on this machine stay out of the test; a
// window made meanwhile listens for announcements on a free port of its own.
class AppDir {
 public:
  explicit AppDir(bool withLanguageFile = true) {
    QVERIFY(dir_.isValid());
    QVERIFY(runtime_.isValid());
    if (withLanguageFile) {
      QVERIFY(QFile::copy(kShippedLanguageFile, FilePath(QStringLiteral("language_main.ini"))));
    }
    // The installed layout reads the user's folders: point them at empty
    // ones of this test, so that an installed copy or the tester's own
    // settings never take part.
    const QString runtime = runtime_.path();
    for (const auto& [name, value] :
         {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"XDG_CONFIG_HOME", runtime + "/config"},
          std::pair{"XDG_DATA_HOME", runtime + "/data"},
          std::pair{"XDG_DATA_DIRS", runtime + "/system-data"}}) {
      saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
      qputenv(name, value.toLocal8Bit());
    }
    SetApplicationPathOverride(dir_.path());
    Tmain::SetAnnouncePortForTesting(0);
  }

  ~AppDir() {
    SetApplicationPathOverride(QString());
    for (const auto& variable : saved_) {
      if (variable.wasSet) {
        qputenv(variable.name, variable.value);
      } else {
        qunsetenv(variable.name);
      }
    }
  }

  AppDir(const AppDir&) = delete;
  AppDir& operator=(const AppDir&) = delete;

  QString Path() const { return dir_.path(); }
  QString FilePath(const QString& name) const { return dir_.filePath(name); }

  void WriteConfig(const QByteArray& contents) const {
    QFile file(FilePath(QStringLiteral("config.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
  }

  // Settings that choose the English texts, for a test that reads them.
  void UseEnglish() const { WriteConfig("[SYSTEM]\r\nLANGUAGE=ENG\r\n"); }

  QByteArray ReadFile(const QString& name) const {
    QFile file(FilePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QStringList Entries() const {
    return QDir(dir_.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  QString ConfigValue(const QString& key) const {
    return IniFile(FilePath(QStringLiteral("config.ini")))
        .ReadString(QStringLiteral("SYSTEM"), key, QStringLiteral("<missing>"));
  }

 private:
  QTemporaryDir dir_;
  QTemporaryDir runtime_;
  struct SavedVariable {
    const char* name;
    QByteArray value;
    bool wasSet;
  };
  std::vector<SavedVariable> saved_;
};

// The key=value lines of one section of an INI text file (UTF-8, with or
// without a byte-order mark), keys as written.
inline std::map<QString, QString> SectionValues(const QString& fileName, const QString& section) {
  std::map<QString, QString> values;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return values;
  QString text = QString::fromUtf8(file.readAll());
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  bool inSection = false;
  for (const QString& raw : text.split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      inSection = line.mid(1, line.size() - 2).compare(section, Qt::CaseInsensitive) == 0;
    } else if (inSection && line.contains(u'=')) {
      const qsizetype eq = line.indexOf(u'=');
      values[line.left(eq)] = line.mid(eq + 1);
    }
  }
  return values;
}

// A localised control is a named label, button, group box, combo box or
// page of a tab widget (Qt's own parts, such as the scroll buttons of a tab
// bar, are not); its caption as one text (combo items joined by #).
inline bool IsLocalised(const QWidget* widget) {
  if (widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_"))) {
    return false;
  }
  for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (qobject_cast<QTabBar*>(up) != nullptr) return false;
  }
  if (qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
      qobject_cast<const QGroupBox*>(widget) || qobject_cast<const QComboBox*>(widget)) {
    return true;
  }
  for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(up)) return tabs->indexOf(widget) >= 0;
  }
  return false;
}

inline QString CaptionOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
      items << combo->itemText(i);
    return items.join(u'#');
  }
  for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(up)) return tabs->tabText(tabs->indexOf(widget));
  }
  return {};
}

// Captions of every localised control of form, by object name.
inline std::map<QString, QString> Captions(QWidget* form) {
  std::map<QString, QString> captions;
  for (QWidget* widget : form->findChildren<QWidget*>()) {
    if (IsLocalised(widget)) captions[widget->objectName()] = CaptionOf(widget);
  }
  return captions;
}

// The captions that section `language` of the language file gives the
// controls of form: the key's value, or the control's name when missing.
inline std::map<QString, QString> ExpectedCaptions(QWidget* form, const QString& languageFile,
                                                   const QString& language) {
  const std::map<QString, QString> values = SectionValues(languageFile, language);
  std::map<QString, QString> expected;
  for (const auto& [name, caption] : Captions(form)) {
    const auto found = values.find(name);
    expected[name] = found != values.end() ? found->second : name;
  }
  return expected;
}

// The keys of the shipped file's section that name controls (all but the
// window title and the messages).
inline QStringList ControlKeys(const QString& language) {
  QStringList keys;
  for (const auto& [key, value] : SectionValues(kShippedLanguageFile, language)) {
    if (key != QLatin1String("TITLE") && key != QLatin1String("M1") && key != QLatin1String("M2")) {
      keys << key;
    }
  }
  return keys;
}

inline QStringList Names(const std::map<QString, QString>& captions) {
  QStringList names;
  for (const auto& [name, caption] : captions)
    names << name;
  return names;
}

// "name=caption" lines, so that a failed comparison shows the control.
inline QStringList Lines(const std::map<QString, QString>& captions) {
  QStringList lines;
  for (const auto& [name, caption] : captions)
    lines << name + u'=' + caption;
  return lines;
}

}  // namespace qx740::test
