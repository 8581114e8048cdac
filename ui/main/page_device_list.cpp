// "Device List": the boxes that announce themselves on the network, the
// commands for the box on USB, and the log pane.

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <string>
#include <string_view>

#include "discovery/announcement.h"
#include "discovery/announcement_listener.h"
#include "protocol/command.h"
#include "support/ansi.h"
#include "support/shown_text.h"
#include "ui/main/artwork.h"
#include "ui/main/controls.h"
#include "ui/main/device_list_view.h"
#include "ui/main/f_main.h"
#include "ui/main/focus_mark.h"
#include "ui/support/box_change.h"
#include "ui/support/failure_report.h"
#include "ui/support/messages.h"
#include "ui/support/shown_texts.h"
#include "ui/support/when_idle.h"

namespace {

constexpr int kLogPaneHeight = 53;
// Every stray datagram from the network adds a line to the log pane; past
// this many the oldest lines go, so that a flood cannot grow the window's
// memory without end (a line costs the pane nearly a kilobyte).
constexpr int kLogPaneMaxLines = 20000;
constexpr int kButtonStripHeight = 39;
constexpr int kVersionColumn = 2;
// Whether a row is greyed.
constexpr int kSilentRole = Qt::UserRole + 1;

using qx740::CreateButton;

}  // namespace

void Tmain::CreateDeviceListPage() {
  lv_device = new qx740::DeviceListView(ts1);
  lv_device->setObjectName(QStringLiteral("lv_device"));
  lv_device->setHeaderLabels(
      {qx740::Shown(qx740::Msg::kColumnIp), qx740::Shown(qx740::Msg::kColumnDeviceName),
       qx740::Shown(qx740::Msg::kColumnVersion), qx740::Shown(qx740::Msg::kColumnBluetooth),
       qx740::Shown(qx740::Msg::kColumnWifi), qx740::Shown(qx740::Msg::kColumnMac)});
  qx740::SetColumnWidths(lv_device, {120, 100, 100, 60, 50, 150});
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
  lv_device->setTextElideMode(Qt::ElideRight);
  heardClock_.start();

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
  mmo1->setMaximumBlockCount(kLogPaneMaxLines);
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

  il_icons.append(qx740::RestartIcon());
  pm1 = new QMenu(this);
  pm1->setObjectName(QStringLiteral("pm1"));
  Restart1 = pm1->addAction(il_icons.at(0), qx740::Shown(qx740::Msg::kMenuRestart));
  Restart1->setObjectName(QStringLiteral("Restart1"));
  N1 = pm1->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  FRefresh1 = pm1->addAction(qx740::Shown(qx740::Msg::kMenuRefresh));
  FRefresh1->setObjectName(QStringLiteral("FRefresh1"));

  connect(pm1, &QMenu::aboutToShow, this, &Tmain::pm1Popup);
  connect(Restart1, &QAction::triggered, this, qx740::WhenIdle(this, &Tmain::Restart1Click));
  connect(FRefresh1, &QAction::triggered, this, &Tmain::FRefresh1Click);
  connect(lv_device, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { pm1->popup(lv_device->viewport()->mapToGlobal(pos)); });
  // Shift+F10 opens the menu as the menu key does: at the current row, or
  // at the list's corner when there is none.
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), lv_device);
  menuKey->setContext(Qt::WidgetWithChildrenShortcut);
  connect(menuKey, &QShortcut::activated, this, [this] {
    const QTreeWidgetItem* current = lv_device->currentItem();
    const QPoint at =
        current != nullptr ? lv_device->visualItemRect(current).bottomLeft() : QPoint(4, 4);
    pm1->popup(lv_device->viewport()->mapToGlobal(at));
  });
  qx740::MarkFocusWhenEmpty(lv_device);
  connect(btn_restart, &QPushButton::clicked, this,
          qx740::WhenIdle(this, &Tmain::btn_restartClick));
  connect(btn6, &QPushButton::clicked, this, qx740::WhenIdle(this, &Tmain::btn6Click));
  connect(btn_next1, &QPushButton::clicked, this, qx740::WhenIdle(this, &Tmain::btn_next1Click));
}

// The three buttons lie at the strip's right end; a caption wider than its
// button's design width (the printer button's, in English) widens it, and
// the row grows to the left, so that no caption touches its button's edges.
void Tmain::FitDeviceButtons() {
  constexpr int kRight = 585;   // the printer button's right edge
  constexpr int kGap = 6;       // between two buttons
  constexpr int kPadding = 12;  // on each side of a caption
  const struct {
    QPushButton* button;
    int designWidth;
  } row[] = {{btn_next1, 176}, {btn6, 75}, {btn_restart, 75}};
  int right = kRight;
  for (const auto& [button, designWidth] : row) {
    const int width =
        qMax(designWidth, button->fontMetrics().horizontalAdvance(button->text()) + 2 * kPadding);
    button->setGeometry(right - width, button->y(), width, button->height());
    right -= width + kGap;
  }
}

// --- Announcement listener ---

namespace {

quint16 announcePort = kAnnouncePort;

}  // namespace

void Tmain::SetAnnouncePortForTesting(quint16 port) {
  announcePort = port;
}

// Goes live while the window is built, before FormCreate; datagrams arrive
// only once the event loop runs, so they always find the window complete.
// A port that cannot be bound is kept for Create, which then gives up.
void Tmain::StartListener() {
  idpsrvr1 = new qx740::AnnouncementListener(this);
  idpsrvr1->setObjectName(QStringLiteral("idpsrvr1"));
  idpsrvr1->SetPort(announcePort);
  connect(idpsrvr1, &qx740::AnnouncementListener::datagramReceived, this, &Tmain::idpsrvr1UDPRead);
  if (!idpsrvr1->Start(&listenerError_) && listenerError_.isEmpty()) {
    listenerError_ = QStringLiteral("Could not bind socket.");
  }
}

std::unique_ptr<Tmain> Tmain::Create() {
  auto window = std::make_unique<Tmain>();
  if (window->listenerError_.isEmpty()) return window;
  const QString error = window->listenerError_;
  window.reset();
  qx740::ShowErrorReport(error);
  return nullptr;
}

// --- Rows ---

namespace {

// Texts from the network and the box are shown without controls that could
// reorder them (support/shown_text.h).
QString FieldText(const std::string& text) {
  return qx740::ShownText(qx740::FromAnsi(text));
}

// A reply text as the platform's message box shows it: up to its first zero
// byte; padding or junk after it is not shown.
QString ReplyText(const qx740::ReplyTextBuffer& info) {
  return qx740::ShownText(qx740::FromAnsi(info.UpToFirstZero()), qx740::LineBreaks::kKeep);
}

QString Flag(bool present) {
  return present ? QStringLiteral("O") : QStringLiteral("-");
}

}  // namespace

void Tmain::idpsrvr1UDPRead(const QByteArray& data, const QString& senderAddress) {
  const auto announcement = qx740::DecodeAnnouncement(
      reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
  if (announcement) {
    AddDevice(*announcement, senderAddress);
    return;
  }
  // Worded as qx740ctl discover --verbose words it.
  PutMsg(qx740::Shown(qx740::Msg::kLogStrayDatagram)
             .arg(data.size())
             .arg(qx740::ShownText(senderAddress))
             .arg(qx740::kAnnouncementSize));
}

// The sender's row is found through the index, not by walking the rows, so
// a datagram costs the same however many boxes are listed.
void Tmain::AddDevice(const qx740::Announcement& announcement, const QString& senderAddress) {
  const QString cells[] = {device_name, FieldText(announcement.version),
                           Flag(announcement.bluetooth), Flag(announcement.wifi),
                           FieldText(announcement.mac)};
  if (deviceRows_.Size() != lv_device->topLevelItemCount()) ReindexDeviceRows();
  const int row = deviceRows_.Note(senderAddress, announcement);
  if (row < 0) {
    if (deviceRows_.TakeFullNotice())
      PutMsg(qx740::Shown(qx740::Msg::kLogListFull).arg(qx740::DeviceTable::kMaxRows));
    return;
  }
  QTreeWidgetItem* item = lv_device->topLevelItem(row);
  if (item != nullptr) {
    for (int column = 1; column <= 5; ++column)
      item->setText(column, cells[column - 1]);
  } else {
    // lv_device is the DeviceListView made in CreateDeviceListPage.
    item = static_cast<qx740::DeviceListView*>(lv_device)->AppendRow(
        {senderAddress, cells[0], cells[1], cells[2], cells[3], cells[4]});
  }
  // A version longer than its column is cut with an ellipsis; the whole
  // text is its tooltip.
  if (item->toolTip(kVersionColumn) != cells[1]) item->setToolTip(kVersionColumn, cells[1]);
  MarkHeard(item, true);
}

qint64 Tmain::NowMs() const {
  return clockForTesting_ ? clockForTesting_() : heardClock_.elapsed();
}

void Tmain::SetClockForTesting(std::function<qint64()> clock) {
  clockForTesting_ = std::move(clock);
}

// A row heard now keeps its time; a row not heard for kSilentAfterMs is
// drawn greyed until its box is heard again.
// The time is kept beside the list, not in it: a datagram that changes no
// cell then changes nothing the list must repaint.
void Tmain::MarkHeard(QTreeWidgetItem* item, bool heard) {
  if (heard) heardAt_.insert(item, NowMs());
  const bool silent = NowMs() - heardAt_.value(item, NowMs()) >= kSilentAfterMs;
  if (item->data(0, kSilentRole).toBool() == silent) return;
  item->setData(0, kSilentRole, silent);
  const QBrush text =
      silent ? lv_device->palette().brush(QPalette::Disabled, QPalette::Text) : QBrush();
  for (int column = 0; column < lv_device->columnCount(); ++column)
    item->setForeground(column, text);
}

void Tmain::GreySilentDevices() {
  for (int row = 0; row < lv_device->topLevelItemCount(); ++row)
    MarkHeard(lv_device->topLevelItem(row), false);
}

// Rows removed behind the index's back: rebuild it from the list.
void Tmain::ReindexDeviceRows() {
  deviceRows_.Clear();
  for (int row = 0; row < lv_device->topLevelItemCount(); ++row)
    deviceRows_.Upsert(lv_device->topLevelItem(row)->text(0));
}

// --- Popup menu and buttons ---

// Restart and its separator need a selected row; Refresh is always there.
void Tmain::pm1Popup() {
  const bool selected = !lv_device->selectedItems().isEmpty();
  const QList<QAction*> items = pm1->actions();
  for (qsizetype i = 0; i + 1 < items.size(); ++i)
    items.at(i)->setEnabled(selected);
}

void Tmain::FRefresh1Click() {
  lv_device->clear();
  heardAt_.clear();
  deviceRows_.Clear();
}

// The box on USB restarts, whichever row is selected.
void Tmain::Restart1Click() {
  if (!qx740::MayChangeBox()) return;
  // No message, whatever the outcome; a failure is noted in the log pane.
  if (const int32_t result = cmd_restart(0); result != 0)
    qx740::NoteFailure(qx740::Shown(qx740::Msg::kRestartFailed) +
                       qx740::Shown(qx740::Msg::kCodeLabel) + QString::number(result));
}

void Tmain::btn_restartClick() {
  Restart1Click();
}

void Tmain::btn6Click() {
  qx740::ReplyTextBuffer info;
  if (cmd_get_sysinfo(0, info) == 0) {
    ShowMessage(ReplyText(info));
  } else {
    qx740::ReportFailure(3, qx740::Shown(qx740::Msg::kDeviceInfoFailed));
  }
}

void Tmain::btn_next1Click() {
  int32_t count = 0;
  qx740::ReplyTextBuffer info;
  if (cmd_get_usbinfo(0, count, info) == 0) {
    ShowMessage(ReplyText(info));
  } else {
    qx740::ReportFailure(3, qx740::Shown(qx740::Msg::kUsbInfoFailed));
  }
}
