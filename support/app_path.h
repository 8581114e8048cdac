#pragma once

#include <QString>

// Directory of the running executable, ending with the path separator.
QString GetApplicationPath();

namespace qx740 {
// Tests point the application directory at a scratch folder; an empty text
// restores the executable's own directory.
void SetApplicationPathOverride(const QString& dir);

// Full file name of the running executable (not affected by the override);
// empty when it cannot be found.
QString ExecutableFilePath();
}  // namespace qx740
