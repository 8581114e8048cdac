// "Remote printing": the box's parameters for the remote-printing service.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>

#include "protocol/command.h"
#include "protocol/record_builders.h"
#include "support/ansi.h"
#include "support/app_path.h"
#include "support/fixed_text.h"
#include "support/ini.h"
#include "ui/main/controls.h"
#include "ui/main/f_main.h"
#include "ui/support/box_change.h"
#include "ui/support/failure_report.h"
#include "ui/support/field_problem.h"
#include "ui/support/messages.h"
#include "ui/support/secrets.h"
#include "ui/support/shown_texts.h"
#include "ui/support/when_idle.h"

using qx740::CreateButton;
using qx740::CreateEdit;

void Tmain::CreateRemotePage() {
  // The labels end at x = 130, the fields begin at x = 136.
  lbl6 = CreateLabel(ts4, "lbl6", QStringLiteral("Choose config file:"), QRect(41, 19, 89, 13),
                     Qt::AlignRight);
  cbb_cfgfile = new QComboBox(ts4);
  cbb_cfgfile->setObjectName(QStringLiteral("cbb_cfgfile"));
  cbb_cfgfile->setEditable(true);
  // A typed name stays a typed name; it never becomes a new item.
  cbb_cfgfile->setInsertPolicy(QComboBox::NoInsert);
  cbb_cfgfile->addItems({QStringLiteral("mqtt.ini"), QStringLiteral("config.ini")});
  cbb_cfgfile->setCurrentIndex(0);
  cbb_cfgfile->setGeometry(136, 16, 129, 21);

  lbl10 =
      CreateLabel(ts4, "lbl10", QStringLiteral("App ID:"), QRect(93, 51, 37, 13), Qt::AlignRight);
  edt_appid = CreateEdit(ts4, "edt_appid", QRect(136, 48, 321, 21));
  lbl12 =
      CreateLabel(ts4, "lbl12", QStringLiteral("App Key:"), QRect(86, 78, 44, 13), Qt::AlignRight);
  edt_appkey = CreateEdit(ts4, "edt_appkey", QRect(136, 75, 321, 21));
  edt_appkey->setEchoMode(QLineEdit::Password);  // a secret, like the WiFi password
  lbl13 = CreateLabel(ts4, "lbl13", QStringLiteral("Server URL:"), QRect(72, 105, 58, 13),
                      Qt::AlignRight);
  mmo_ServerURL = new QPlainTextEdit(ts4);
  mmo_ServerURL->setObjectName(QStringLiteral("mmo_ServerURL"));
  mmo_ServerURL->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  mmo_ServerURL->setTabChangesFocus(true);
  mmo_ServerURL->setGeometry(136, 102, 321, 56);
  lbl11 = CreateLabel(ts4, "lbl11", QStringLiteral("Device SN:"), QRect(78, 167, 52, 13),
                      Qt::AlignRight);
  edt_devsno = CreateEdit(ts4, "edt_devsno", QRect(136, 164, 321, 21));

  btn_Query = CreateButton(ts4, "btn_Query", QStringLiteral("Query"), QRect(136, 191, 105, 25));
  btn_SetPar = CreateButton(ts4, "btn_SetPar", QStringLiteral("Apply"), QRect(247, 191, 106, 25));

  connect(btn_Query, &QPushButton::clicked, this, qx740::WhenIdle(this, &Tmain::btn_QueryClick));
  connect(btn_SetPar, &QPushButton::clicked, this, qx740::WhenIdle(this, &Tmain::btn_SetParClick));
}

namespace {

constexpr int32_t kUsbPath = 0;

// Apply's failure is worded as Query's: one text for both.
QString Failed(int32_t result) {
  return qx740::Shown(qx740::Msg::kQueryFailed) + QString::number(result);
}

template <size_t N>
QString FieldToText(const uint8_t (&field)[N]) {
  return qx740::FromAnsi(qx740::GetFixedText(field, N));
}

}  // namespace

// The record holds the app key from the reply on: it is wiped on every way
// out, and the key goes into its edit without an 8-bit copy of its own.
void Tmain::btn_QueryClick() {
  TMQTT mqtt{};
  const struct Wiped {
    TMQTT& record;
    ~Wiped() { qx740::WipeRecord(record); }
  } wiped{mqtt};
  const std::string cfgfile = qx740::ToAnsi(cbb_cfgfile->currentText());
  qx740::RemoteTexts asked;
  asked.cfgfile = cfgfile;
  auto built = qx740::BuildRemoteParams(asked);
  if (const auto* problem = std::get_if<qx740::FieldProblem>(&built)) {
    qx740::ShowFieldProblem(*problem);
    return;
  }
  mqtt = std::get<TMQTT>(built);
  const int32_t result = cmd_mqtt_get_par(kUsbPath, mqtt);
  if (result != 0) {
    qx740::ReportFailure(0, Failed(result));
    return;
  }
  edt_appid->setText(FieldToText(mqtt.appid));
  edt_appkey->setText(qx740::SecretFromField(mqtt.appkey, sizeof mqtt.appkey));
  mmo_ServerURL->setPlainText(qx740::FromAnsi(
      qx740::ServerUrlFromBox(qx740::GetFixedText(mqtt.serverURL, sizeof mqtt.serverURL))));
  // The memo knows one kind of line break; the box may have sent another
  // (a lone LF or CR). Until the operator edits it, the URL goes back as
  // the bytes the box reported.
  reportedUrl_ = {qx740::GetFixedText(mqtt.serverURL, sizeof mqtt.serverURL),
                  mmo_ServerURL->toPlainText()};
  edt_devsno->setText(FieldToText(mqtt.devsno));
}

void Tmain::btn_SetParClick() {
  std::string appkey = qx740::SecretToAnsi(edt_appkey->text());
  TMQTT mqtt{};
  // The key's copies go on every way out: its 8-bit text and the record.
  const struct Wiped {
    TMQTT& record;
    std::string& key;
    ~Wiped() {
      qx740::WipeRecord(record);
      qx740::Wipe(key);
    }
  } wiped{mqtt, appkey};
  const QString devsno = edt_devsno->text();
  const std::string cfgfile = qx740::ToAnsi(cbb_cfgfile->currentText());
  const std::string appid = qx740::ToAnsi(edt_appid->text());
  const QString shownUrl = mmo_ServerURL->toPlainText();
  const bool urlAsReported = reportedUrl_ && reportedUrl_->shown == shownUrl;
  const std::string url = urlAsReported ? reportedUrl_->bytes : qx740::ToAnsi(shownUrl);
  const std::string sn = qx740::ToAnsi(devsno);
  auto built = qx740::BuildRemoteParams({cfgfile, appid, appkey, url, sn, urlAsReported});
  if (const auto* problem = std::get_if<qx740::FieldProblem>(&built)) {
    qx740::ShowFieldProblem(*problem);
    return;
  }
  mqtt = std::get<TMQTT>(built);
  qx740::WipeRecord(std::get<TMQTT>(built));
  qx740::Wipe(appkey);  // the record holds it now
  if (!qx740::MayChangeBox()) return;
  // The serial number is kept before the box is asked, whatever it answers.
  QString error;
  const QString file = qx740::ConfigFilePathForWriting(&error);
  if (file.isEmpty() || !qx740::IniFile(file).WriteString(
                            QStringLiteral("SYSTEM"), QStringLiteral("MQTT_ID"), devsno, &error)) {
    qx740::ShowErrorReport(error);
    return;
  }
  const int32_t result = cmd_mqtt_set_par(kUsbPath, mqtt);
  if (result == 0) {
    MSGDLG(0, QString(), Message(QStringLiteral("M2")));
  } else {
    qx740::ReportFailure(0, Failed(result));
  }
}
