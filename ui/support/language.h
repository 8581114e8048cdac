#pragma once
// Captions of a form from its language file beside the executable.

#include <QString>

class QWidget;

// Applies section `title` (a language code such as "CHS" or "ENG") of the
// file "language_" + form name + ".ini" (qx740::LanguageFilePath) to form: its
// caption from key "TITLE", and every named button, label, tab page, group
// box and combo box among its descendants from the key of its own name.
// Anything missing falls back to the names themselves, silently.
void Language_Set(QWidget* form, const QString& title);
