#include "ui/support/failure_report.h"

#include <utility>

#include "ui/support/messages.h"

namespace qx740 {

namespace {

FailureSource& Source() {
  static FailureSource source;
  return source;
}

QString LogLine(const QString& text, const QString& reason) {
  return reason.isEmpty() ? text : text + QStringLiteral(" (") + reason + u')';
}

}  // namespace

void SetFailureSource(FailureSource source) {
  Source() = std::move(source);
}

QString LastFailureReason() {
  return Source().reason ? Source().reason() : QString();
}

int ReportFailure(int kind, const QString& text) {
  const QString reason = LastFailureReason();
  if (Source().log) Source().log(LogLine(text, reason));
  return MSGDLG(kind, QString(), text, reason);
}

void NoteFailure(const QString& text) {
  if (Source().log) Source().log(LogLine(text, LastFailureReason()));
}

}  // namespace qx740
