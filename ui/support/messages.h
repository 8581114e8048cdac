#pragma once
// Every message box of the tool goes through one presenter: MSGDLG with its
// six kinds, the plain message box (ShowMessage) and the application error
// report. Tests install a presenter that records messages and picks the
// button. Texts are always shown as plain text, never as markup.

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

namespace qx740 {

struct MessageRequest {
  enum class Source { kMsgdlg, kPlain, kErrorReport };
  Source source = Source::kPlain;
  int kind = 0;  // MSGDLG kind 0..5; 0 for the others
  QString title;
  QString text;
  QString detail;  // a second line under the text (why a command failed); may be empty
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool hasCancel = false;        // OK and Cancel, else OK alone
  bool cancelIsDefault = false;  // the second button is the default
};

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // Shows the box modal to parent; returns IDOK or IDCANCEL, 0 when the box
  // cannot be shown.
  virtual int Show(const MessageRequest& request, QWidget* parent) = 0;
};

// nullptr restores the real dialogs. Returns the presenter it replaces.
MessagePresenter* SetMessagePresenter(MessagePresenter* presenter);

// The application title: the executable's name before its first ".", the
// first character as it is and the rest in lower case.
QString ApplicationTitle();
// The same rule for any executable file name.
QString ApplicationTitleOf(const QString& executableFile);

// The application error report: a critical box with the system's message.
void ShowErrorReport(const QString& message);

}  // namespace qx740

// Message box of one of six kinds (0 OK; 1 information; 2 OK/Cancel question,
// Cancel default; 3 warning; 4 error; 5 OK/Cancel error). An empty title
// gives the application title. Returns the pressed button, -1 for a kind
// outside 0..5 (nothing shown).
int MSGDLG(int MSGType, const QString& MSGTitle, const QString& MSG);
// The same with a detail line under the text.
int MSGDLG(int MSGType, const QString& MSGTitle, const QString& MSG, const QString& detail);

// The plain message box: application title, the text, one OK button, no icon.
void ShowMessage(const QString& text);
