#include "ui/support/shown_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <optional>

#include "support/ini_document.h"

namespace qx740 {

namespace {

struct TextState {
  QString code;
  IniDocument file;
  std::unique_ptr<QTranslator> qtTexts;
};

TextState& State() {
  static TextState state;
  return state;
}

// The language file's code for Chinese; Qt names it zh_CN.
const QString kChinese = QStringLiteral("CHS");

void UseQtTranslations(const QString& code) {
  TextState& state = State();
  if (state.qtTexts) {
    QCoreApplication::removeTranslator(state.qtTexts.get());
    state.qtTexts.reset();
  }
  if (code.compare(kChinese, Qt::CaseInsensitive) != 0) return;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  state.qtTexts = std::move(translator);
}

}  // namespace

void SetTextLanguage(const QString& languageFile, const QString& code) {
  TextState& state = State();
  state.code = code;
  state.file = code.isEmpty() || languageFile.isEmpty()
                   ? IniDocument()
                   : IniDocument::FromFileOrEmpty(languageFile);
  if (QCoreApplication::instance() != nullptr) UseQtTranslations(code);
}

QString TextLanguage() {
  return State().code;
}

QString Shown(Msg id) {
  const FixedText& text = Fixed(id);
  const TextState& state = State();
  if (!state.code.isEmpty()) {
    const QString key =
        QString::fromLatin1(text.key.data(), static_cast<qsizetype>(text.key.size()));
    // A line of the file holds no line break: "\n" stands for one.
    if (std::optional<QString> value = state.file.Value(state.code, key))
      return value->replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  }
  return QString::fromUtf8(text.english.data(), static_cast<qsizetype>(text.english.size()));
}

QString ShownTooLong(Msg field, int limit) {
  return Shown(Msg::kTooLong).arg(Shown(field)).arg(limit);
}

bool QtTextsTranslated() {
  return State().qtTexts != nullptr;
}

}  // namespace qx740
