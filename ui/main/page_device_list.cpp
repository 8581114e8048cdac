// "Device List": the boxes that announce themselves on the network, the
// commands for the box on USB, and the log pane.

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/main/artwork.h"
#include "ui/main/controls.h"
#include "ui/main/f_main.h"

namespace {

constexpr int kLogPaneHeight = 53;
constexpr int kButtonStripHeight = 39;

using qx740::CreateButton;

}  // namespace

void Tmain::CreateDeviceListPage() {
  lv_device = new QTreeWidget(ts1);
  lv_device->setObjectName(QStringLiteral("lv_device"));
  lv_device->setHeaderLabels({QStringLiteral("IP Addr"), QStringLiteral("Device Name"),
                              QStringLiteral("Version"), QStringLiteral("Bluetooth"),
                              QStringLiteral("Wifi"), QStringLiteral("MAC")});
  const int widths[] = {120, 100, 100, 60, 50, 150};
  for (int column = 0; column < 6; ++column)
    lv_device->setColumnWidth(column, widths[column]);
  lv_device->header()->setStretchLastSection(false);
  lv_device->header()->setSectionsClickable(false);
  lv_device->setRootIsDecorated(false);
  lv_device->setItemsExpandable(false);
  lv_device->setUniformRowHeights(true);
  lv_device->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_device->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_device->setSelectionMode(QAbstractItemView::SingleSelection);
  lv_device->setSortingEnabled(false);
  lv_device->setContextMenuPolicy(Qt::CustomContextMenu);

  mmo1 = new QPlainTextEdit(ts1);
  mmo1->setObjectName(QStringLiteral("mmo1"));
  mmo1->setFrameShape(QFrame::NoFrame);
  mmo1->setBackgroundRole(QPalette::ToolTipBase);
  {
    QPalette palette = mmo1->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
    mmo1->setPalette(palette);
  }
  mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo1->setFixedHeight(kLogPaneHeight);
  mmo1->hide();

  pnl1 = new QWidget(ts1);
  pnl1->setObjectName(QStringLiteral("pnl1"));
  pnl1->setFixedHeight(kButtonStripHeight);
  btn_restart = CreateButton(pnl1, "btn_restart", QStringLiteral("Restart"), QRect(247, 9, 75, 25));
  btn6 = CreateButton(pnl1, "btn6", QStringLiteral("Version"), QRect(328, 9, 75, 25));
  btn_next1 = CreateButton(pnl1, "btn_next1", QStringLiteral("Display the connected USB printer"),
                           QRect(409, 9, 176, 25));

  // The list takes all the height that the log pane and the strip leave;
  // a hidden log pane gives its height back to the list.
  auto* column = new QVBoxLayout(ts1);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(lv_device, 1);
  column->addWidget(mmo1);
  column->addWidget(pnl1);

  il_icons.append(qx740::DrawRestartIcon());
  pm1 = new QMenu(this);
  pm1->setObjectName(QStringLiteral("pm1"));
  Restart1 = pm1->addAction(il_icons.at(0), QStringLiteral("(&R)Restart"));
  Restart1->setObjectName(QStringLiteral("Restart1"));
  N1 = pm1->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  FRefresh1 = pm1->addAction(QStringLiteral("(&F)Refresh"));
  FRefresh1->setObjectName(QStringLiteral("FRefresh1"));

  connect(pm1, &QMenu::aboutToShow, this, &Tmain::pm1Popup);
  connect(Restart1, &QAction::triggered, this, &Tmain::Restart1Click);
  connect(FRefresh1, &QAction::triggered, this, &Tmain::FRefresh1Click);
  connect(lv_device, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { pm1->popup(lv_device->viewport()->mapToGlobal(pos)); });
  connect(btn_restart, &QPushButton::clicked, this, &Tmain::btn_restartClick);
  connect(btn6, &QPushButton::clicked, this, &Tmain::btn6Click);
  connect(btn_next1, &QPushButton::clicked, this, &Tmain::btn_next1Click);
}

void Tmain::idpsrvr1UDPRead(const QByteArray& /*data*/, const QString& /*senderAddress*/) {}

void Tmain::AddDevice(const UDPpacket& /*udp*/, const QString& /*senderAddress*/) {}

void Tmain::pm1Popup() {}

void Tmain::FRefresh1Click() {}

void Tmain::Restart1Click() {}

void Tmain::btn_restartClick() {}

void Tmain::btn6Click() {}

void Tmain::btn_next1Click() {}
