// "Config Parameter": the box's wired network settings and the way into
// the WiFi wizard.

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <optional>
#include <string>

#include "protocol/command.h"
#include "support/address_entry.h"
#include "ui/main/controls.h"
#include "ui/main/f_main.h"
#include "ui/main/window_style.h"
#include "ui/support/address_edits.h"
#include "ui/support/box_change.h"
#include "ui/support/failure_report.h"
#include "ui/support/messages.h"
#include "ui/support/shown_texts.h"
#include "ui/support/when_idle.h"
#include "ui/wizard/f_wifi_wizard.h"

using qx740::CreateButton;
using qx740::CreateEdit;

void Tmain::CreateNetworkPage() {
  grp1 = new QGroupBox(QStringLiteral("Device network parameter setting"), ts2);
  grp1->setObjectName(QStringLiteral("grp1"));
  grp1->setStyle(style_);  // its frame without loading a picture
  grp1->setGeometry(3, 3, 580, 158);

  chk_dhcp =
      new QCheckBox(QStringLiteral("Use DHCP to obtain an IP address from the network"), grp1);
  chk_dhcp->setObjectName(QStringLiteral("chk_dhcp"));
  chk_dhcp->setGeometry(18, 24, 281, 17);

  lbl1 =
      CreateLabel(grp1, "lbl1", QStringLiteral("IP Addr:"), QRect(58, 60, 40, 13), Qt::AlignRight);
  edt_ip = CreateEdit(grp1, "edt_ip", QRect(104, 56, 121, 21));
  lbl2 = CreateLabel(grp1, "lbl2", QStringLiteral("Subnet mask:"), QRect(33, 85, 65, 13),
                     Qt::AlignRight);
  edt_mask = CreateEdit(grp1, "edt_mask", QRect(104, 83, 121, 21));
  lbl3 =
      CreateLabel(grp1, "lbl3", QStringLiteral("Gateway:"), QRect(283, 60, 47, 13), Qt::AlignRight);
  edt_gw = CreateEdit(grp1, "edt_gw", QRect(336, 56, 121, 21));
  lbl4 = CreateLabel(grp1, "lbl4", QStringLiteral("DNS:"), QRect(306, 85, 24, 13), Qt::AlignRight);
  edt_dns = CreateEdit(grp1, "edt_dns", QRect(336, 83, 121, 21));
  edt_dns->setToolTip(qx740::Shown(qx740::Msg::kTipDns));

  btn1 = CreateButton(grp1, "btn1", QStringLiteral("Apply"), QRect(478, 80, 75, 25));

  bvl1 = new QFrame(grp1);
  bvl1->setObjectName(QStringLiteral("bvl1"));
  bvl1->setFrameShape(QFrame::HLine);
  bvl1->setFrameShadow(QFrame::Sunken);
  bvl1->setGeometry(18, 112, 543, 5);

  lbl5 = CreateLabel(grp1, "lbl5",
                     QStringLiteral("If the product is equipped with WIFI function, you can"),
                     QRect(18, 128, 261, 13));
  btn2 = CreateButton(grp1, "btn2", QStringLiteral("WIFI configuration wizard"),
                      QRect(285, 123, 268, 25));

  // Keyboard order: the four addresses, then DHCP, Apply and the wizard.
  QWidget::setTabOrder(edt_ip, edt_mask);
  QWidget::setTabOrder(edt_mask, edt_gw);
  QWidget::setTabOrder(edt_gw, edt_dns);
  QWidget::setTabOrder(edt_dns, chk_dhcp);
  QWidget::setTabOrder(chk_dhcp, btn1);
  QWidget::setTabOrder(btn1, btn2);

  connect(btn1, &QPushButton::clicked, this, qx740::WhenIdle(this, &Tmain::btn1Click));
  connect(btn2, &QPushButton::clicked, this, qx740::WhenIdle(this, &Tmain::btn2Click));
}

// Apply: the four address texts go to the box as 8-bit text, once the
// shared address check has passed them. The page itself never changes.
void Tmain::btn1Click() {
  const std::optional<qx740::AddressEntry> taken =
      qx740::TakeAddressEntry(chk_dhcp, edt_ip, edt_mask, edt_gw, edt_dns);
  if (!taken) return;
  const qx740::AddressEntry& entry = *taken;
  if (!qx740::MayChangeBox()) return;

  const int32_t result =
      cmd_set_eth0(0, entry.dhcp, entry.texts[0], entry.texts[1], entry.texts[2], entry.texts[3]);
  if (result == 0) {
    MSGDLG(0, QString(), Message(QStringLiteral("M1")));
  } else {
    qx740::ReportFailure(0, qx740::Shown(qx740::Msg::kNetworkFailed) + QString::number(result));
  }
}

// Each press opens a fresh wizard, modal and centred on this window. No
// window owns it; it is released as soon as it closes.
void Tmain::btn2Click() {
  const auto wizard = std::make_unique<Twifi_wizard>(this);
  wifi_wizard = wizard.get();
  wizard->exec();
  wifi_wizard = nullptr;
}
