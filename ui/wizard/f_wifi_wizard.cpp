// The wizard's handlers: scan, choose, send name and password, send the
// address settings.

#include "ui/wizard/f_wifi_wizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/command.h"
#include "protocol/record_builders.h"
#include "protocol/records.h"
#include "support/address_entry.h"
#include "support/ansi.h"
#include "support/ap_list.h"
#include "ui/support/address_edits.h"
#include "ui/support/box_change.h"
#include "ui/support/failure_report.h"
#include "ui/support/field_problem.h"
#include "ui/support/messages.h"
#include "ui/support/on_screen.h"
#include "ui/support/secrets.h"
#include "ui/support/shown_texts.h"
#include "ui/support/when_idle.h"

Twifi_wizard* wifi_wizard = nullptr;

namespace {

using qx740::Msg;
using qx740::Shown;

void ShowCommandFailure(int32_t result) {
  qx740::ReportFailure(0, Shown(Msg::kWifiFailed) + QString::number(result));
}

QString IncompleteLineWarning(const QList<int>& lineNumbers) {
  QStringList numbers;
  for (int number : lineNumbers)
    numbers.append(QString::number(number));
  if (lineNumbers.size() == 1) {
    return Shown(Msg::kWizardIncompleteLine).arg(numbers.first());
  }
  return Shown(Msg::kWizardIncompleteLines).arg(numbers.join(QStringLiteral(", ")));
}

// The combo entry of a line too short to carry an SSID: it keeps entry i
// and line i in step and says why it cannot be chosen.
QString IncompleteLineEntry(int lineNumber) {
  return Shown(Msg::kWizardIncompleteEntry).arg(lineNumber);
}

// The access-point list's rule on the decoded text of the reply.
QStringList ApPieces(const std::vector<std::u16string_view>& pieces) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(pieces.size()));
  for (const std::u16string_view piece : pieces)
    texts.append(QString::fromUtf16(piece.data(), static_cast<qsizetype>(piece.size())));
  return texts;
}

std::u16string_view Utf16(const QString& text) {
  return {QStringView(text).utf16(), static_cast<size_t>(text.size())};
}

QStringList ApLines(const QString& reply) {
  return ApPieces(qx740::ParseApListLines(Utf16(reply)));
}

QStringList ApFields(const QString& line) {
  return ApPieces(qx740::SplitApLine(Utf16(line)));
}

}  // namespace

Twifi_wizard::~Twifi_wizard() = default;

void Twifi_wizard::ConnectHandlers() {
  connect(btn10, &QPushButton::clicked, this, qx740::WhenIdle(this, &Twifi_wizard::btn10Click));
  connect(btn4, &QPushButton::clicked, this, qx740::WhenIdle(this, &Twifi_wizard::btn4Click));
  connect(btn6, &QPushButton::clicked, this, qx740::WhenIdle(this, &Twifi_wizard::btn6Click));
  connect(btn7, &QPushButton::clicked, this, qx740::WhenIdle(this, &Twifi_wizard::btn7Click));
  connect(btn1, &QPushButton::clicked, this, qx740::WhenIdle(this, &Twifi_wizard::btn1Click));
  connect(btn8, &QPushButton::clicked, this, qx740::WhenIdle(this, &Twifi_wizard::btn8Click));
  connect(btn9, &QPushButton::clicked, this, qx740::WhenIdle(this, &Twifi_wizard::btn9Click));
  connect(btn11, &QPushButton::clicked, this, qx740::WhenIdle(this, &Twifi_wizard::btn11Click));
  for (QLineEdit* edit : {edt_ip, edt_mask, edt_gw, edt_dns})
    connect(edit, &QLineEdit::textEdited, this, &Twifi_wizard::AddressEdited);
  connect(chk_dhcp, &QCheckBox::clicked, this, &Twifi_wizard::AddressEdited);
}

bool Twifi_wizard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbl3 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
      lbl3Click();
      return true;
    }
  }
  if (watched == lbl3 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      lbl3->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
    lbl3Click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void Twifi_wizard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void Twifi_wizard::ShowPage(QWidget* page) {
  pgc1->setCurrentWidget(page);
  QWidget* first = page == ts2   ? static_cast<QWidget*>(btn10)
                   : page == ts3 ? static_cast<QWidget*>(edt_ssid)
                                 : static_cast<QWidget*>(edt_ip);
  first->setFocus(Qt::TabFocusReason);
}

void Twifi_wizard::showEvent(QShowEvent* event) {
  if (!placed_ && placement_ != nullptr) {
    placed_ = true;
    QWidget* window = placement_->window();
    // Centred frame on frame: the wizard's frame is not known before it is
    // first shown, so it is taken to be as wide as the window's.
    const QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                         window->geometry().top() - window->frameGeometry().top(),
                         window->frameGeometry().right() - window->geometry().right(),
                         window->frameGeometry().bottom() - window->geometry().bottom());
    QRect placed(QPoint(), size().grownBy(frame));
    placed.moveCenter(window->frameGeometry().center());
    // Where the frame is not known yet (X11 before the window is mapped),
    // a move places the client area: it goes inside the frame's corner.
    const bool frameKnown = frameGeometry() != geometry();
    move(frameKnown ? placed.topLeft() : placed.topLeft() + QPoint(frame.left(), frame.top()));
    // A screen narrower than the wizard (a small one at a high scale)
    // gets a narrower wizard.
    if (const QScreen* screen = this->screen()) {
      const QSize frame = frameGeometry().size() - geometry().size();
      const QSize room = screen->availableGeometry().size() - frame;
      if (!room.isEmpty() && size().boundedTo(room) != size()) setFixedSize(size().boundedTo(room));
    }
    qx740::KeepOnScreen(this);
    if (windowHandle() != nullptr && window->windowHandle() != nullptr)
      windowHandle()->setTransientParent(window->windowHandle());
  }
  QDialog::showEvent(event);
}

void Twifi_wizard::FormCreate() {
  pgc1->tabBar()->hide();
  ShowPage(ts2);
  wifilist = QStringList();
  check_save = false;
  btn11->setEnabled(false);  // until settings have been applied
}

void Twifi_wizard::btn10Click() {
  // What the box is doing, while it scans (the window keeps painting).
  const QString before = cbb_wifi_ap_list->currentText();
  cbb_wifi_ap_list->setEditText(Shown(Msg::kWizardScanning));
  qx740::ReplyTextBuffer info;
  const int32_t result = cmd_wifi_get_ap_list(0, info);
  if (result != 0) {
    cbb_wifi_ap_list->setEditText(before);
    ShowCommandFailure(result);
    return;
  }
  wifilist = ApLines(qx740::FromAnsi(info));

  cbb_wifi_ap_list->clear();
  cbb_wifi_ap_list->clearEditText();
  QList<int> incomplete;
  for (qsizetype i = 0; i < wifilist.size(); ++i) {
    const QStringList fields = ApFields(wifilist[i]);
    if (fields.size() >= qx740::kApLineMinFields) {
      cbb_wifi_ap_list->addItem(fields[qx740::kApFieldSsid]);
      cbb_wifi_ap_list->setItemData(
          cbb_wifi_ap_list->count() - 1,
          Shown(Msg::kWizardApDetail)
              .arg(fields[qx740::kApFieldChannel], fields[qx740::kApFieldSignal]),
          kApDetailRole);
    } else {
      const int lineNumber = static_cast<int>(i) + 1;
      incomplete.append(lineNumber);
      cbb_wifi_ap_list->addItem(IncompleteLineEntry(lineNumber));
    }
  }
  // Adding the first entry selects it; after a scan nothing is chosen yet.
  cbb_wifi_ap_list->setCurrentIndex(-1);
  cbb_wifi_ap_list->clearEditText();

  if (!incomplete.isEmpty()) MSGDLG(3, QString(), IncompleteLineWarning(incomplete));
  cbb_wifi_ap_list->showPopup();
}

void Twifi_wizard::lbl3Click() {
  QString lines;
  for (const QString& line : wifilist)
    lines += line + QStringLiteral("\r\n");
  ShowMessage(lines);
}

void Twifi_wizard::btn4Click() {
  // A name typed over the chosen entry stands for the entry of that name,
  // if there is one.
  int index = cbb_wifi_ap_list->currentIndex();
  const QString typed = cbb_wifi_ap_list->currentText();
  if (index < 0 || cbb_wifi_ap_list->itemText(index) != typed)
    index = typed.isEmpty() ? -1 : cbb_wifi_ap_list->findText(typed, Qt::MatchExactly);
  if (index < 0 && !typed.isEmpty()) {
    // A name typed that the scan did not list: a hidden network. Nothing
    // is known of it but its name.
    edt_ssid->setText(typed);
    for (QLineEdit* unknown : {edt_mac, edt_encry, edt_signal})
      unknown->clear();
    ShowPage(ts3);
    return;
  }
  if (index < 0) {
    MSGDLG(3, QString(), Shown(Msg::kWizardSelectAp));
    return;
  }
  if (index >= wifilist.size()) {  // the placeholder entry before the first scan
    MSGDLG(3, QString(), Shown(Msg::kWizardScanFirst));
    return;
  }
  const QStringList fields = ApFields(wifilist[index]);
  if (fields.size() < qx740::kApLineMinFields) {
    MSGDLG(3, QString(), IncompleteLineWarning({index + 1}));
    return;
  }
  edt_ssid->setText(fields[qx740::kApFieldSsid]);
  edt_mac->setText(fields[qx740::kApFieldMac]);
  edt_encry->setText(fields[qx740::kApFieldEncryption]);
  edt_signal->setText(fields[qx740::kApFieldSignal]);
  ShowPage(ts3);
}

void Twifi_wizard::btn6Click() {
  const std::string ssid = qx740::ToAnsi(edt_ssid->text());
  std::string password = qx740::SecretToAnsi(edt_password->text());
  auto built = qx740::BuildWifiNetwork({ssid, password});
  qx740::Wipe(password);
  if (const auto* problem = std::get_if<qx740::FieldProblem>(&built)) {
    qx740::ShowFieldProblem(*problem);
    return;
  }
  TWifi_Network_Par& network = std::get<TWifi_Network_Par>(built);
  if (!qx740::MayChangeBox()) {
    qx740::WipeRecord(network);
    return;
  }

  const int32_t result = cmd_wifi_set_network(0, network);
  qx740::WipeRecord(network);  // the frame buffers are the command routine's to wipe
  if (result != 0) {
    ShowCommandFailure(result);
    return;
  }
  ShowPage(ts4);
}

void Twifi_wizard::btn7Click() {
  ShowPage(ts2);
}

void Twifi_wizard::btn9Click() {
  ShowPage(ts3);
}

void Twifi_wizard::btn1Click() {
  const std::optional<qx740::AddressEntry> taken =
      qx740::TakeAddressEntry(chk_dhcp, edt_ip, edt_mask, edt_gw, edt_dns);
  if (!taken) return;
  const qx740::AddressEntry& entry = *taken;
  if (!qx740::MayChangeBox()) return;

  // The entry was checked to fit, so the builder takes it.
  const auto built = qx740::BuildAddress({entry.dhcp, entry.texts});
  const auto* address = std::get_if<TWifi_Network_IP>(&built);
  if (address == nullptr) {
    qx740::ShowFieldProblem(std::get<qx740::FieldProblem>(built));
    return;
  }
  const int32_t result = cmd_wifi_set_ip(0, *address);
  if (result != 0) {
    ShowCommandFailure(result);
    return;
  }
  // Applied: the finish button need not apply the same settings again, and
  // the box can now be restarted to take them up.
  check_save = true;
  btn11->setEnabled(true);
  MSGDLG(1, QString(), Shown(Msg::kWizardConfigured));
}

// The box's restart is the only one there is; its WiFi module restarts with
// it. Success shows nothing, as the device list's Restart does.
void Twifi_wizard::btn11Click() {
  if (!qx740::MayChangeBox()) return;
  const int32_t result = cmd_restart(0);
  if (result != 0) ShowCommandFailure(result);
}

// An address changed after a successful apply has not been sent yet: the
// finish button applies it.
void Twifi_wizard::AddressEdited() {
  check_save = false;
}

void Twifi_wizard::btn8Click() {
  if (!check_save) btn1Click();
  accept();
}
