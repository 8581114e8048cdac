#pragma once
// The wording with which a window refuses a text that does not fit its
// fixed byte field: the operator learns which field and its limit.

#include <QString>

// "The <field> is longer than <limit> bytes."
QString TooLongMessage(const QString& field, int limit);
