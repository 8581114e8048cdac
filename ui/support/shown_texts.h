#pragma once
// The fixed texts (support/fixed_texts.h) as the window and the wizard show
// them: the built-in English, whatever the language. The language file
// reaches only the captions of the main window's controls, its title and
// the two success messages.

#include <QString>

#include "support/fixed_texts.h"

namespace qx740 {

QString Shown(Msg id);

}  // namespace qx740
