#include "ui/support/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace qx740 {

namespace {

std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

// The language file's code for Chinese; Qt names it zh_CN.
const QString kChinese = QStringLiteral("CHS");

}  // namespace

void SetQtTextLanguage(const QString& code) {
  if (QCoreApplication::instance() == nullptr) return;
  std::unique_ptr<QTranslator>& installed = Installed();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  if (code.compare(kChinese, Qt::CaseInsensitive) != 0) return;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
}

bool QtTextsTranslated() {
  return Installed() != nullptr;
}

}  // namespace qx740
