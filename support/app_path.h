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

// Where the tool keeps its two files.
//  Portable: language_main.ini lies in the application directory, so both
//    files live there (the build tree, an unpacked copy).
//  Installed: otherwise captions come from the first qx740-config/ folder of
//    the XDG data folders (the user's, then the system's) that holds the
//    language file, and config.ini lives in the user's XDG configuration
//    folder, under qx740-config/.
struct FileLayout {
  bool portable = true;
  QString languageDir;  // ends with the separator
  QString configFile;
};

// Decided afresh on every call, so that a test's scratch directory and
// environment take effect at once.
FileLayout CurrentFileLayout();

// language_<formName>.ini in the layout's language folder. In the installed
// layout each form's file is looked up on its own; a file found nowhere
// names the user's data folder, where one could be put.
QString LanguageFilePath(const QString& formName);

// config.ini, for reading.
QString ConfigFilePath();

// config.ini, for writing: in the installed layout its folder is made first,
// so that the first write creates the file. On failure returns an empty text
// and sets *error to a message naming the folder.
QString ConfigFilePathForWriting(QString* error);

// The two lines the log pane shows at start-up: the files in use.
QStringList DescribeFileLayout(const FileLayout& layout);
}  // namespace qx740
