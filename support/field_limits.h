#pragma once
// The wording with which a window refuses a text that does not fit its
// fixed byte field: the operator learns which field and its limit.

#include <QString>
#include <cstddef>
#include <string>

// "The <field> is longer than <limit> bytes."
QString TooLongMessage(const QString& field, int limit);

// The same for a field named in local 8-bit text, in local 8-bit text.
std::string TooLongMessage(const std::string& field, size_t limit);
