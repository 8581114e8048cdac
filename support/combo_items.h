#pragma once
// The item list of a combo box as a language file writes it.

#include <QString>
#include <QStringList>

namespace qx740 {

// Cuts value at every number sign # and nothing else (blanks belong to the
// items). An empty value gives no items; a # at the very end a last, empty
// item. An item that begins with a double quotation mark runs to the
// matching closing mark, may contain #, and loses its marks; two marks in a
// row inside it stand for one.
QStringList SplitComboItems(const QString& value);

}  // namespace qx740
