#pragma once
// The fixed texts (support/fixed_texts.h) in the window's language: each
// key is looked up in the language file's section of the current language;
// a key missing there (an operator's older file) gives the built-in English
// text. The window sets the language whenever it applies one; the wizard and
// every page then show their texts in it. Qt's own texts (the file dialog,
// the standard buttons, an edit's context menu) follow it too.

#include <QString>

#include "support/fixed_texts.h"

namespace qx740 {

// Reads the texts of section code from languageFile, once per call, and puts
// Qt's translations for that language in force (Chinese for "CHS"; none for
// any other code). An empty code brings back the built-in English texts.
void SetTextLanguage(const QString& languageFile, const QString& code);

// The language code last set; empty before the first.
QString TextLanguage();

// The text of id in the language set; in the file, "\n" stands for a line
// break.
QString Shown(Msg id);

// "The <field> is longer than <limit> bytes." in the language set.
QString ShownTooLong(Msg field, int limit);

// Whether Qt's own texts are translated for the language set (false where
// the translation file is not installed).
bool QtTextsTranslated();

}  // namespace qx740
