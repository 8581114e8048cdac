// The wizard's window: header band, the three pages and their controls.

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <iterator>

#include "ui/support/page_keys.h"
#include "ui/support/shown_texts.h"
#include "ui/wizard/f_wifi_wizard.h"

using qx740::Msg;
using qx740::Shown;

namespace {

// The drop-down shows each access point's channel and signal beside its
// name, so that two with one name can be told apart; the entry's own text,
// the one chosen and shown in the box, stays the name alone.
class AccessPointDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString detail = index.data(Twifi_wizard::kApDetailRole).toString();
    if (!detail.isEmpty()) option->text += QStringLiteral("    (") + detail + u')';
  }
};

// The dialog is fixed at 437 by 251. The 49-pixel header leaves 251 - 49 = 202 pixels for the tab
// widget, and each page gives 38 of those to its button bar, so a taller control on one page can
// squeeze the rest.
constexpr int kClientWidth = 437;
constexpr int kClientHeight = 251;
constexpr int kHeaderHeight = 49;
constexpr int kButtonBarHeight = 38;
const QColor kHeaderColour(0, 221, 55);

// Hands back the same pointer with its own type, so a call can wrap a new expression and still be
// assigned to a typed member.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Plain text stops Qt from guessing at markup, so characters such as < appear as written; a line
// break in the text, as in lbl11, still starts a new line.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = Named(new QLabel(text, parent), name);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = Named(new QPushButton(text, parent), name);
  // Enter presses the button that has the focus; in an edit it presses
  // nothing, as the wizard has no default button.
  button->setAutoDefault(true);
  return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
  return Named(new QLineEdit(parent), name);
}

// The edits that show what the box reported wear the tooltip colour.
void UseTooltipBackground(QLineEdit* edit) {
  // Works on a copy of the edit's palette. The colours are read from the tooltip's inactive group,
  // but setColor without a group stores them for all groups, so the edit looks the same with or
  // without focus. Base and Text change together to stay readable on each other.
  QPalette palette = edit->palette();
  const QColor tooltip = QToolTip::palette().color(QPalette::Inactive, QPalette::ToolTipBase);
  palette.setColor(QPalette::Base, tooltip);
  palette.setColor(QPalette::Text,
                   QToolTip::palette().color(QPalette::Inactive, QPalette::ToolTipText));
  edit->setPalette(palette);
}

// A page: its content above a line and the 38-pixel bar with the back
// button on the left and the forward button on the right.
QWidget* MakePage(const char* name, QWidget* content, QPushButton* back, QPushButton* forward) {
  // The page starts without a parent; addTab later hands it to the tab widget. Content has the
  // only stretch in the column, so it takes all height that the line and the bar leave.
  auto* page = Named(new QWidget, name);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(content, 1);

  auto* line = new QFrame(page);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  column->addWidget(line);

  auto* bar = new QWidget(page);
  bar->setFixedHeight(kButtonBarHeight);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 0, 10, 0);
  // The callers create both buttons without a parent. From here the bar owns them, and they are
  // deleted along with the page.
  back->setParent(bar);
  forward->setParent(bar);
  row->addWidget(back);
  // The stretch holds the forward button at the right edge even when the back button is hidden.
  row->addStretch(1);
  row->addWidget(forward);
  column->addWidget(bar);
  return page;
}

}  // namespace

void Twifi_wizard::BuildHeader() {
  pnl_header = Named(new QWidget(this), "pnl_header");
  pnl_header->setFixedHeight(kHeaderHeight);
  pnl_header->setAutoFillBackground(true);
  QPalette palette = pnl_header->palette();
  palette.setColor(QPalette::Window, kHeaderColour);
  pnl_header->setPalette(palette);

  lbl2 = MakeLabel(pnl_header, "lbl2", Shown(Msg::kWizardHeader));
  QFont bold = lbl2->font();
  bold.setBold(true);
  lbl2->setFont(bold);
  QPalette text = lbl2->palette();
  text.setColor(QPalette::WindowText, palette.color(QPalette::HighlightedText));
  lbl2->setPalette(text);

  auto* column = new QVBoxLayout(pnl_header);
  column->setContentsMargins(0, 0, 12, 6);
  column->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(lbl2);
  column->addLayout(row);
}

QWidget* Twifi_wizard::BuildScanPage() {
  auto* content = new QWidget;
  lbl3 = MakeLabel(content, "lbl3", Shown(Msg::kWizardScanLabel));
  lbl3->setCursor(Qt::PointingHandCursor);
  // Clickable, so reachable by Tab too; Space or Enter shows the lines.
  lbl3->setFocusPolicy(Qt::StrongFocus);
  lbl3->installEventFilter(this);
  btn10 = MakeButton(content, "btn10", Shown(Msg::kWizardScan));
  lbl4 = MakeLabel(content, "lbl4", Shown(Msg::kWizardChooseLabel));

  cbb_wifi_ap_list = Named(new QComboBox(content), "cbb_wifi_ap_list");
  cbb_wifi_ap_list->setEditable(true);
  // Typing never adds entries, so entry i keeps standing for line i; the
  // matching entries drop down while the operator types.
  cbb_wifi_ap_list->setInsertPolicy(QComboBox::NoInsert);
  cbb_wifi_ap_list->completer()->setCompletionMode(QCompleter::PopupCompletion);
  cbb_wifi_ap_list->setItemDelegate(new AccessPointDelegate(cbb_wifi_ap_list));
  cbb_wifi_ap_list->addItem(Shown(Msg::kWizardClickScan));
  cbb_wifi_ap_list->setCurrentIndex(0);

  auto* grid = new QGridLayout(content);
  grid->setContentsMargins(16, 14, 16, 8);
  grid->setVerticalSpacing(10);
  grid->addWidget(lbl3, 0, 0);
  grid->addWidget(btn10, 0, 1, Qt::AlignRight);
  grid->addWidget(lbl4, 1, 0, 1, 2);
  grid->addWidget(cbb_wifi_ap_list, 2, 0, 1, 2);
  grid->setRowStretch(3, 1);

  btn5 = MakeButton(nullptr, "btn5", Shown(Msg::kWizardBack));
  btn4 = MakeButton(nullptr, "btn4", Shown(Msg::kWizardNext));
  QWidget* page = MakePage("ts2", content, btn5, btn4);
  btn5->hide();
  return page;
}

QWidget* Twifi_wizard::BuildPasswordPage() {
  auto* content = new QWidget;
  lbl_ssid = MakeLabel(content, "lbl_ssid", Shown(Msg::kWizardSsidLabel));
  edt_ssid = MakeEdit(content, "edt_ssid");
  lbl7 = MakeLabel(content, "lbl7", Shown(Msg::kWizardMacLabel));
  edt_mac = MakeEdit(content, "edt_mac");
  lbl8 = MakeLabel(content, "lbl8", Shown(Msg::kWizardEncryptionLabel));
  edt_encry = MakeEdit(content, "edt_encry");
  lbl10 = MakeLabel(content, "lbl10", Shown(Msg::kWizardSignalLabel));
  edt_signal = MakeEdit(content, "edt_signal");
  for (QLineEdit* shown : {edt_mac, edt_encry, edt_signal})
    shown->setReadOnly(true);
  for (QLineEdit* reported : {edt_ssid, edt_mac, edt_encry, edt_signal})
    UseTooltipBackground(reported);

  lbl6 = MakeLabel(content, "lbl6", Shown(Msg::kWizardPasswordLabel));
  edt_password = MakeEdit(content, "edt_password");
  edt_password->setEchoMode(QLineEdit::Password);
  lbl11 = MakeLabel(content, "lbl11", Shown(Msg::kWizardPasswordNote));

  auto* network = new QGridLayout;
  network->setVerticalSpacing(6);
  const std::pair<QLabel*, QLineEdit*> rows[] = {
      {lbl_ssid, edt_ssid}, {lbl7, edt_mac}, {lbl8, edt_encry}, {lbl10, edt_signal}};
  for (int row = 0; row < 4; ++row) {
    network->addWidget(rows[row].first, row, 0);
    network->addWidget(rows[row].second, row, 1);
  }
  network->setRowStretch(4, 1);

  auto* password = new QVBoxLayout;
  password->setSpacing(6);
  password->addWidget(lbl6);
  password->addWidget(edt_password);
  password->addSpacing(4);
  password->addWidget(lbl11);
  password->addStretch(1);

  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(12, 10, 12, 6);
  row->setSpacing(16);
  row->addLayout(network, 1);
  row->addLayout(password, 1);

  btn7 = MakeButton(nullptr, "btn7", Shown(Msg::kWizardBack));
  btn6 = MakeButton(nullptr, "btn6", Shown(Msg::kWizardNext));
  return MakePage("ts3", content, btn7, btn6);
}

QWidget* Twifi_wizard::BuildAddressPage() {
  auto* content = new QWidget;
  chk_dhcp = Named(new QCheckBox(Shown(Msg::kWizardDhcp), content), "chk_dhcp");
  chk_dhcp->setChecked(false);
  lbl12 = MakeLabel(content, "lbl12", Shown(Msg::kWizardIpLabel));
  edt_ip = MakeEdit(content, "edt_ip");
  lbl13 = MakeLabel(content, "lbl13", Shown(Msg::kWizardMaskLabel));
  edt_mask = MakeEdit(content, "edt_mask");
  lbl14 = MakeLabel(content, "lbl14", Shown(Msg::kWizardGatewayLabel));
  edt_gw = MakeEdit(content, "edt_gw");
  lbl15 = MakeLabel(content, "lbl15", Shown(Msg::kWizardDnsLabel));
  edt_dns = MakeEdit(content, "edt_dns");
  edt_dns->setToolTip(Shown(Msg::kTipDns));
  btn1 = MakeButton(content, "btn1", Shown(Msg::kWizardModify));
  btn11 = MakeButton(content, "btn11", Shown(Msg::kWizardRestart));

  auto* addresses = new QGridLayout;
  addresses->setVerticalSpacing(4);
  addresses->addWidget(chk_dhcp, 0, 0, 1, 2);
  const std::pair<QLabel*, QLineEdit*> rows[] = {
      {lbl12, edt_ip}, {lbl13, edt_mask}, {lbl14, edt_gw}, {lbl15, edt_dns}};
  for (int row = 0; row < 4; ++row) {
    addresses->addWidget(rows[row].first, row + 1, 0);
    addresses->addWidget(rows[row].second, row + 1, 1);
  }

  auto* actions = new QVBoxLayout;
  actions->addStretch(1);
  actions->addWidget(btn1);
  actions->addWidget(btn11);
  actions->addStretch(1);

  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(12, 6, 12, 4);
  row->setSpacing(14);
  row->addLayout(addresses, 1);
  row->addLayout(actions);

  btn9 = MakeButton(nullptr, "btn9", Shown(Msg::kWizardBack));
  btn8 = MakeButton(nullptr, "btn8", Shown(Msg::kWizardFinish));
  return MakePage("ts4", content, btn9, btn8);
}

Twifi_wizard::Twifi_wizard(QWidget* placement) : QDialog(nullptr), placement_(placement) {
  setObjectName(QStringLiteral("wifi_wizard"));
  setWindowTitle(Shown(Msg::kWizardTitle));
  setModal(true);
  setFixedSize(kClientWidth, kClientHeight);
  // The wizard wears the font of the window that opens it.
  if (placement != nullptr) setFont(placement->window()->font());
  const QFont wizardFont = font();

  BuildHeader();
  pgc1 = Named(new QTabWidget(this), "pgc1");
  pgc1->setDocumentMode(true);
  ts2 = BuildScanPage();
  ts3 = BuildPasswordPage();
  ts4 = BuildAddressPage();
  pgc1->addTab(ts2, Shown(Msg::kWizardPageScan));
  pgc1->addTab(ts3, Shown(Msg::kWizardPagePassword));
  pgc1->addTab(ts4, Shown(Msg::kWizardPageAddress));
  // Each page relies on what the buttons did before showing it.
  qx740::SetPageKeys(pgc1, qx740::PageKeys::ButtonsOnly);
  // With its tabs hidden, the page control takes no focus itself: it would
  // hand Tab to its hidden tab bar, where the focus stays out of sight.
  pgc1->setFocusPolicy(Qt::NoFocus);
  pgc1->tabBar()->setFocusPolicy(Qt::NoFocus);
  // One chain through all pages, in reading order; the pages not shown
  // drop out of it by themselves.
  QWidget* const chain[] = {lbl3,      btn10,      cbb_wifi_ap_list, btn4,    edt_ssid, edt_mac,
                            edt_encry, edt_signal, edt_password,     btn7,    btn6,     chk_dhcp,
                            edt_ip,    edt_mask,   edt_gw,           edt_dns, btn1,     btn11,
                            btn9,      btn8};
  for (size_t i = 0; i + 1 < std::size(chain); ++i)
    QWidget::setTabOrder(chain[i], chain[i + 1]);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(pnl_header);
  column->addWidget(pgc1, 1);

  // The completer's drop-down is a window of its own: it wears the wizard's
  // font, not the desktop's larger one.
  cbb_wifi_ap_list->completer()->popup()->setFont(wizardFont);
  ConnectHandlers();
  FormCreate();
}
