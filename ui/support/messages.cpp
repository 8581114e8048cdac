#include "ui/support/messages.h"

#include <utility>

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QWidget>
#include <iterator>

#include "support/app_path.h"

namespace qx740 {
namespace {

// The real dialogs: a QMessageBox that never interprets its text as markup.
class DialogPresenter : public MessagePresenter {
 public:
  int Show(const MessageRequest& request, QWidget* parent) override {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;
    QMessageBox box(parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(request.title);
    box.setText(request.text);
    if (!request.detail.isEmpty()) box.setInformativeText(request.detail);
    box.setIcon(request.icon);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* cancel = request.hasCancel ? box.addButton(QMessageBox::Cancel) : nullptr;
    box.setDefaultButton(request.cancelIsDefault && cancel != nullptr ? cancel : ok);
    box.setEscapeButton(cancel != nullptr ? cancel : ok);
    box.exec();
    if (cancel != nullptr && box.clickedButton() == cancel) return IDCANCEL;
    return IDOK;
  }
};

// Returns a reference to the static pointer, so the same call serves to read it and to assign it.
MessagePresenter*& InstalledPresenter() {
  static MessagePresenter* presenter = nullptr;
  return presenter;
}

MessagePresenter& CurrentPresenter() {
  static DialogPresenter dialogs;
  MessagePresenter* installed = InstalledPresenter();
  return installed != nullptr ? *installed : dialogs;
}

// The box is modal to what the operator is working in: an open modal
// window (the WiFi wizard), otherwise the active window.
QWidget* DialogParent() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

int Present(const MessageRequest& request) {
  return CurrentPresenter().Show(request, DialogParent());
}

// One row of kKinds. The row's index is the MSGDLG kind, so the rows must keep their order.
struct KindStyle {
  QMessageBox::Icon icon;
  bool hasCancel;
  bool cancelIsDefault;
};

// The six kinds: 0 OK; 1 information; 2 OK/Cancel question with Cancel as
// the default; 3 warning; 4 error; 5 OK/Cancel error with OK as the default.
constexpr KindStyle kKinds[] = {
    {QMessageBox::NoIcon, false, false},   {QMessageBox::Information, false, false},
    {QMessageBox::Question, true, true},   {QMessageBox::Warning, false, false},
    {QMessageBox::Critical, false, false}, {QMessageBox::Critical, true, false},
};

}  // namespace

MessagePresenter* SetMessagePresenter(MessagePresenter* presenter) {
  return std::exchange(InstalledPresenter(), presenter);
}

QString ApplicationTitle() {
  return ApplicationTitleOf(ExecutableFilePath());
}

QString ApplicationTitleOf(const QString& executableFile) {
  QString name = QFileInfo(executableFile).fileName();
  // Cuts at the first dot, not the last: "MyTool.v2.exe" becomes "MyTool", then "Mytool" once the
  // rest is lowered.
  const qsizetype dot = name.indexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

void ShowErrorReport(const QString& message) {
  MessageRequest request;
  request.source = MessageRequest::Source::kErrorReport;
  request.title = ApplicationTitle();
  request.text = message;
  request.icon = QMessageBox::Critical;
  Present(request);
}

}  // namespace qx740

int MSGDLG(int MSGType, const QString& MSGTitle, const QString& MSG) {
  return MSGDLG(MSGType, MSGTitle, MSG, QString());
}

int MSGDLG(int MSGType, const QString& MSGTitle, const QString& MSG, const QString& detail) {
  using qx740::kKinds;
  if (MSGType < 0 || MSGType >= static_cast<int>(std::size(kKinds))) return -1;
  try {
    const qx740::KindStyle& style = kKinds[MSGType];
    qx740::MessageRequest request;
    request.source = qx740::MessageRequest::Source::kMsgdlg;
    request.kind = MSGType;
    request.title = MSGTitle.isEmpty() ? qx740::ApplicationTitle() : MSGTitle;
    request.text = MSG;
    request.detail = detail;
    request.icon = style.icon;
    request.hasCancel = style.hasCancel;
    request.cancelIsDefault = style.cancelIsDefault;
    return qx740::Present(request);
  } catch (...) {
    return -1;  // a failure while showing is absorbed, never reported
  }
}

void ShowMessage(const QString& text) {
  qx740::MessageRequest request;
  request.source = qx740::MessageRequest::Source::kPlain;
  request.title = qx740::ApplicationTitle();
  request.text = text;
  qx740::Present(request);
}
