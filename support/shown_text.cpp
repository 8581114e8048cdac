#include "support/shown_text.h"

namespace qx740 {

QString ShownText(QStringView text, LineBreaks breaks) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Every unsafe character lies in the Basic Multilingual Plane, so code
    // units suffice; a surrogate is never one of them.
    const char16_t next = i + 1 < text.size() ? text[i + 1].unicode() : 0;
    const ShownCharacter shown = ShowCharacter(text[i].unicode(), next, breaks);
    switch (shown.kind) {
      case ShownCharacter::kAsIs:
        out.append(text[i]);
        break;
      case ShownCharacter::kReplaced:
        out.append(QChar(kShownInstead));
        break;
      case ShownCharacter::kEscaped:
        out.append(QLatin1StringView(shown.escape.data(), shown.escape.size()));
        i += static_cast<qsizetype>(shown.taken) - 1;
        break;
    }
  }
  return out;
}

}  // namespace qx740
