#pragma once
// A window message about a failed command names the cause when the box left
// the link during the exchange: the code alone, -1, reads like a box that
// stayed silent. (A box that cannot be opened at all may never have been
// there: a refused folder of virtual boxes, a missing permission.)

#include <QString>

namespace qx740 {

// text, followed by " (the box left the link)" when the box left during the
// last exchange, or when boxLeft says it left earlier in the same operation.
QString WithFailureCause(const QString& text, bool boxLeft = false);

}  // namespace qx740
