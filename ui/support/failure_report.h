#pragma once
// A failed command keeps its fixed text (the system's own words and code);
// why it failed goes to the message box's detail line and to the log pane:
// "no box on the link", "no reply from the box within 5 s", "the box's
// reply was not valid", "the box left the link", or the box's own code.
// The window's link knows why; it registers itself here, so that the
// wizard and the firmware upload report as the window's pages do.

#include <QString>
#include <functional>

namespace qx740 {

struct FailureSource {
  std::function<QString()> reason;          // why the last exchange failed; empty if unknown
  std::function<void(const QString&)> log;  // a line for the log pane
};

// An empty source: failures are shown without a reason.
void SetFailureSource(FailureSource source);

// The reason of the last exchange, as the registered link tells it.
QString LastFailureReason();

// MSGDLG of kind with text, the reason as its detail line; the same in the
// log pane. Returns what MSGDLG returns.
int ReportFailure(int kind, const QString& text);
// For a failure that shows no message (a restart): the log pane only.
void NoteFailure(const QString& text);

}  // namespace qx740
