#pragma once
// Qt's own texts (the file dialog, the standard buttons of a message box,
// an edit's context menu) in the window's language: Chinese for "CHS", the
// toolkit's English for any other code.

#include <QString>

namespace qx740 {

// Puts Qt's translation for code in force at once, taking back the one
// before; an empty code takes it back only.
void SetQtTextLanguage(const QString& code);

// Whether Qt's own texts are translated now (false where the translation
// file is not installed).
bool QtTextsTranslated();

}  // namespace qx740
