// "Remote printing": the box's parameters for the remote-printing service.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/main/controls.h"
#include "ui/main/f_main.h"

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

  connect(btn_Query, &QPushButton::clicked, this, &Tmain::btn_QueryClick);
  connect(btn_SetPar, &QPushButton::clicked, this, &Tmain::btn_SetParClick);
}

void Tmain::btn_QueryClick() {}

void Tmain::btn_SetParClick() {}
