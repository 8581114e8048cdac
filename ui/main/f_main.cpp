#include "ui/main/f_main.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "protocol/frame.h"
#include "protocol/secret_wipe.h"
#include "support/app_path.h"
#include "support/ini_document.h"
#include "support/shown_text.h"
#include "ui/main/artwork.h"
#include "ui/main/box_names.h"
#include "ui/main/firmware_upload.h"
#include "ui/main/header_picture.h"
#include "ui/main/status_panels.h"
#include "ui/main/window_style.h"
#include "ui/support/box_change.h"
#include "ui/support/exchange_runner.h"
#include "ui/support/failure_report.h"
#include "ui/support/language.h"
#include "ui/support/messages.h"
#include "ui/support/on_screen.h"
#include "ui/support/page_keys.h"
#include "ui/support/qt_texts.h"
#include "ui/support/shown_texts.h"
#include "ui/support/when_idle.h"

namespace {

constexpr int kClientWidth = 598;
static_assert(kClientWidth == qx740::kHeaderDesignWidth, "the header is drawn for this width");
constexpr int kClientHeight = 368;
constexpr int kHeaderHeight = 80;
constexpr int kStatusHeight = 19;
constexpr int kSearchIntervalMs = 1000;
constexpr int kConfigPage = 1;
constexpr int kRemotePage = 3;
constexpr auto kChineseKeys = Qt::CTRL | Qt::SHIFT | Qt::Key_C;
constexpr auto kEnglishKeys = Qt::CTRL | Qt::SHIFT | Qt::Key_E;
constexpr auto kLogPaneKeys = Qt::CTRL | Qt::SHIFT | Qt::Key_L;

const QString kSystemSection = QStringLiteral("SYSTEM");

// Tahoma where the system has it, otherwise a sans-serif face of similar
// width. Only one family is named: a family that is missing makes every
// font lookup search the system's font configuration, and characters the
// face lacks (Chinese) come from the system's fallback faces anyway.
//
// Where FreeType draws the text, outlines are not hinted: its light hinting,
// the usual default there, changes only the grey levels of an 8-point
// caption, not its width, yet costs a scan of each face's whole character
// map and a pass over every glyph; for a Chinese face that is a good part of
// the window's start. Windows keeps its own rendering (there the preference
// would switch Tahoma to another font engine).
QFont WindowFont() {
  const QString tahoma = QStringLiteral("Tahoma");
  QFont font(QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive)
                 ? tahoma
                 : QStringLiteral("DejaVu Sans Condensed"));
  font.setPointSize(8);
#ifndef Q_OS_WIN
  font.setHintingPreference(QFont::PreferNoHinting);
#endif
  return font;
}

void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

// The switch lies over the header picture's top-right corner, whatever the
// desktop's palette: its colour is chosen against the picture there (dark
// on a light corner, light on a dark one), never taken from the palette.
// The corner is read at the design width, as a window of its design size
// shows it.
QColor SwitchColour() {
  const QImage picture = qx740::HeaderPictureAtDesignWidth();
  const QRect corner(picture.width() - 70, 0, 70, 16);
  qint64 lightness = 0;
  for (int y = corner.top(); y <= corner.bottom(); ++y) {
    for (int x = corner.left(); x <= corner.right(); ++x)
      lightness += qGray(picture.pixel(x, y));
  }
  const bool light = lightness / (corner.width() * corner.height()) >= 128;
  return light ? QColor(0x20, 0x20, 0x20) : QColor(0xf0, 0xf0, 0xf0);
}

void ResetTextColour(QLabel* label) {
  SetTextColour(label, SwitchColour());
}

}  // namespace

Tmain::Tmain(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("main"));
  const QFont windowFont = WindowFont();
  setFont(windowFont);
  // While the controls are made, the application's font is the window's:
  // the text editors lay out their empty text in their constructors, before
  // they learn the window's font, and would load the application's font for
  // that alone. Every control ends with the window's font either way; the
  // application's font is back before anything else uses it, and the pop-ups
  // made meanwhile (the device list's menu) take it up again.
  const QFont applicationFont = QApplication::font();
  QApplication::setFont(windowFont);
  CreateFrame();
  CreateDeviceListPage();
  CreateNetworkPage();
  CreateFirmwarePage();
  CreateRemotePage();
  QApplication::setFont(applicationFont);
  // The pop-ups (the device list's menu) are windows of their own and would
  // not inherit it: they wear the window's font too, not the desktop's
  // larger one.
  for (QWidget* popup : findChildren<QWidget*>()) {
    if (popup->isWindow()) popup->setFont(windowFont);
  }
  // The built-in settings open the last page; FormCreate opens "Config Parameter".
  pgc1->setCurrentIndex(kRemotePage);

  runner_ = std::make_unique<qx740::ExchangeRunner>();
  SetLogSink([this](const std::string& line) { LinkNote(line); });
  SetDetailSink([this](const std::string& line) { LinkNote(line); });
  qx740::SetBoxChangeCheck([this] { return ConfirmBoxForChange(); });
  qx740::SetFailureSource(
      {[this] { return OutcomeReason(); }, [this](const QString& line) { PutMsg(line); }});

  StartListener();
  tmr1 = new QTimer(this);
  tmr1->setObjectName(QStringLiteral("tmr1"));
  tmr1->setInterval(kSearchIntervalMs);
  connect(tmr1, &QTimer::timeout, this, &Tmain::tmr1Timer);
  tmr1->start();

  FormCreate();
}

Tmain::~Tmain() {
  // An upload under way holds this window's own link: it must let go while
  // the link still exists, before QWidget deletes the children.
  qDeleteAll(findChildren<qx740::FirmwareUpload*>(Qt::FindDirectChildrenOnly));
  qx740::SetBoxChangeCheck({});
  qx740::SetFailureSource({});
  qx740::SetQtTextLanguage(QString());
  SetLogSink({});
  SetDetailSink({});
}

// Open and close run on the GUI thread between the steps, or inside a step
// of several exchanges (RunExchanges) on the helper thread. An event handled
// while a step waits can start no second exchange: it fails at once and
// leaves the one under way alone.
//
// A written request is always followed by the read of its reply (the
// exchange of protocol/command.cpp), so the reply is read in the write's own
// step and kept until ReadUSB asks for it: one hand-over to the helper thread
// per exchange instead of two, which on a real link costs as much as a
// chunk's own transfer.
bool Tmain::WriteUSB(const uint8_t* wbuf, int32_t wlen) {
  DropEarlyReply();
  if (const auto head = qx740::ReadFrameHead(wbuf, wlen > 0 ? static_cast<size_t>(wlen) : 0)) {
    requestCmd_ = head->cmd;
    replyLimitMs_ = ReadTimeLimitMs(head->cmd);
  }
  bool written = false;
  EarlyReply reply;
  const auto writeAndRead = [&] {
    written = UsbLink::WriteUSB(wbuf, wlen);
    if (written) reply.read = UsbLink::ReadUSB(earlyReplyBytes_.data(), reply.len);
  };
  if (runner_->OnHelper()) {
    writeAndRead();
  } else if (!runner_->Run(writeAndRead)) {
    return false;
  }
  FlushLinkNotes();
  if (!written) {
    outcome_ = Outcome::kLeft;
    return false;
  }
  earlyReply_ = reply;
  return true;
}

bool Tmain::RunExchanges(const std::function<void()>& exchanges) {
  const bool ran = runner_->Run(exchanges);
  FlushLinkNotes();
  return ran;
}

void Tmain::DropEarlyReply() {
  if (earlyReply_) qx740::WipeBytes(earlyReplyBytes_.data(), earlyReply_->len);
  earlyReply_.reset();
}

bool Tmain::ReadUSB(uint8_t* buf, uint32_t& len) {
  bool read = false;
  uint32_t got = 0;
  if (earlyReply_) {
    read = earlyReply_->read;
    got = std::min<uint32_t>(earlyReply_->len, uint32_t{kMaxReplyRead});
    std::memcpy(buf, earlyReplyBytes_.data(), got);
    DropEarlyReply();
  } else if (runner_->OnHelper()) {
    read = UsbLink::ReadUSB(buf, got);
  } else if (!runner_->Run([&] { read = UsbLink::ReadUSB(buf, got); })) {
    len = 0;
    return false;
  }
  len = got;
  FlushLinkNotes();
  // Why a command that fails failed, as the reply shows it.
  const auto frame = qx740::ParseFrame(buf, got);
  if (got == 0 && BoxLeft()) {
    outcome_ = Outcome::kLeft;
  } else if (got == 0) {
    outcome_ = Outcome::kNoReply;
  } else if (!frame || frame->cmd != requestCmd_) {
    outcome_ = Outcome::kInvalid;
  } else if (frame->result != 0) {
    outcome_ = Outcome::kRefused;
    boxCode_ = frame->result;
  } else {
    outcome_ = Outcome::kAnswered;
  }
  return read;
}

QString Tmain::OutcomeReason() const {
  switch (outcome_) {
    case Outcome::kNoBox:
      return qx740::Shown(qx740::Msg::kReasonNoBox);
    case Outcome::kLeft:
      return qx740::Shown(qx740::Msg::kReasonBoxLeft);
    case Outcome::kNoReply:
      return qx740::Shown(qx740::Msg::kReasonNoReply)
          .arg(QString::number(replyLimitMs_ / 1000.0, 'g', 3));
    case Outcome::kInvalid:
      return qx740::Shown(qx740::Msg::kReasonBadReply);
    case Outcome::kRefused:
      return qx740::Shown(qx740::Msg::kReasonRefused).arg(boxCode_);
    case Outcome::kAnswered:
      break;
  }
  return {};
}

bool Tmain::CloseUSB() {
  if (!runner_->OnHelper() && runner_->Running()) return false;
  DropEarlyReply();  // a reply nobody asked for
  return UsbLink::CloseUSB();
}

void Tmain::LinkNote(const std::string& line) {
  if (runner_->OnHelper()) {
    runner_->Defer(line);
  } else {
    PutMsg(QString::fromStdString(line));
  }
}

void Tmain::FlushLinkNotes() {
  if (runner_->OnHelper()) return;  // the step's end brings them
  for (const std::string& line : runner_->TakeDeferred())
    PutMsg(QString::fromStdString(line));
}

void Tmain::CreateFrame() {
  setWindowTitle(QStringLiteral("QX740 printer server config tool"));
  // The window owns its style, made before any widget that uses it, so that
  // it outlives them all.
  style_ = new qx740::WindowStyle(QApplication::style()->name());
  style_->setParent(this);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  resize(kClientWidth, kClientHeight);

  // The picture at its own width is unpacked only for a stretched window.
  img1 = new qx740::HeaderPicture(&qx740::HeaderPictureImage, qx740::HeaderPictureAtDesignWidth(),
                                  this);
  img1->setObjectName(QStringLiteral("img1"));

  pgc1 = new QTabWidget(this);
  pgc1->setObjectName(QStringLiteral("pgc1"));
  pgc1->setDocumentMode(true);
  pgc1->tabBar()->setDrawBase(false);
  pgc1->tabBar()->setStyle(style_);  // tabs drawn as flat buttons
  for (const char* name : {"ts1", "ts2", "ts3", "ts4"}) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    pgc1->addTab(page, QString());
  }
  ts1 = pgc1->widget(0);
  ts2 = pgc1->widget(1);
  ts3 = pgc1->widget(2);
  ts4 = pgc1->widget(3);
  pgc1->setTabText(0, QStringLiteral("Device List"));
  pgc1->setTabText(1, QStringLiteral("Config Parameter"));
  pgc1->setTabText(2, QStringLiteral("Firmware update"));
  pgc1->setTabText(3, QStringLiteral("Remote printing"));
  // A hidden page cannot be chosen, by the keyboard either.
  qx740::SetPageKeys(pgc1, qx740::PageKeys::VisiblePages);

  stat1 = new qx740::StatusPanels({50, 50}, this);
  stat1->setObjectName(QStringLiteral("stat1"));
  connect(stat1, &qx740::StatusPanels::drawPanel, this, &Tmain::stat1DrawPanel);
  connect(stat1, &qx740::StatusPanels::doubleClicked, this, &Tmain::stat1DblClick);

  // The language switch lies over the picture's top-right corner.
  lbl7 = CreateLabel(this, "lbl7", QStringLiteral("中文"), QRect(530, 0, 24, 13));
  lbl8 = CreateLabel(this, "lbl8", QStringLiteral("|"), QRect(560, 0, 4, 13));
  lbl9 = CreateLabel(this, "lbl9", QStringLiteral("ENG"), QRect(570, 0, 20, 13));
  // Text drawn in the window-text role, in a colour of the switch's own
  // (see SwitchColour), so that hovering can turn it red.
  for (QLabel* label : {lbl7, lbl8, lbl9}) {
    label->setForegroundRole(QPalette::WindowText);
    ResetTextColour(label);
  }
  // The switch and the log pane from the keyboard; each key is named in
  // the tooltip of what it reaches.
  const struct {
    QKeySequence keys;
    void (Tmain::*handler)();
  } shortcuts[] = {{QKeySequence(kChineseKeys), &Tmain::lbl7Click},
                   {QKeySequence(kEnglishKeys), &Tmain::lbl9Click},
                   {QKeySequence(kLogPaneKeys), &Tmain::ToggleLogPaneByKey}};
  for (const auto& shortcut : shortcuts) {
    auto* key = new QShortcut(shortcut.keys, this);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, qx740::WhenIdle(this, shortcut.handler));
  }
  lbl7->setToolTip(QStringLiteral("中文 (%1)")
                       .arg(QKeySequence(kChineseKeys).toString(QKeySequence::NativeText)));
  lbl9->setToolTip(qx740::Shown(qx740::Msg::kTipEnglish)
                       .arg(QKeySequence(kEnglishKeys).toString(QKeySequence::NativeText)));
  stat1->setToolTip(qx740::Shown(qx740::Msg::kTipLogPane)
                        .arg(QKeySequence(kLogPaneKeys).toString(QKeySequence::NativeText)));
  for (QLabel* label : {lbl7, lbl9}) {
    label->setCursor(Qt::PointingHandCursor);
    label->setMouseTracking(true);
    label->installEventFilter(this);
  }
  ArrangeFrame();
}

QLabel* Tmain::CreateLabel(QWidget* parent, const char* name, const QString& caption,
                           const QRect& place, Qt::Alignment alignment) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setGeometry(place);
  fittedLabels_.append({label, place});
  return label;
}

void Tmain::FormCreate() {
  // Files that are there but cannot be read count as missing; the log pane
  // says why, once. A language file beside the program that is no regular
  // file is passed over for the installed one: it is named too.
  QStringList files{qx740::ConfigFilePath(), qx740::LanguageFilePath(QStringLiteral("main")),
                    GetApplicationPath() + QStringLiteral("language_main.ini")};
  files.removeDuplicates();
  for (const QString& file : files) {
    QString reason;
    qx740::IniDocument::FromFileOrEmpty(file, &reason);
    if (!reason.isEmpty()) PutMsg(qx740::Shown(qx740::Msg::kLogCannotRead).arg(file, reason));
  }
  const qx740::IniFile config(qx740::ConfigFilePath());
  Language = config.ReadString(kSystemSection, QStringLiteral("LANGUAGE"), QStringLiteral("CHS"));
  edt_devsno->setText(config.ReadString(kSystemSection, QStringLiteral("MQTT_ID"), QString()));
  device_name =
      config.ReadString(kSystemSection, QStringLiteral("DISPLAY_NAME"), QStringLiteral("QX740"));
  pgc1->setTabVisible(kRemotePage,
                      config.ReadBool(kSystemSection, QStringLiteral("REMOTE"), false));
  msgini.emplace(qx740::LanguageFilePath(QStringLiteral("main")));
  USB.VID = qx740::UsbLink::kBoxVID;
  USB.PID = qx740::UsbLink::kBoxPID;
  ApplyLanguage();
  pgc1->setCurrentIndex(kConfigPage);
}

void Tmain::ApplyLanguage() {
  // Qt's own texts first: the standard buttons and dialogs opened from here
  // on are in the language too.
  qx740::SetQtTextLanguage(Language);
  Language_Set(this, Language);
  FitLabels();
  FitDeviceButtons();
}

void Tmain::FitLabels() {
  for (const FittedLabel& fitted : fittedLabels_) {
    QLabel* label = fitted.label;
    const QFontMetrics metrics = label->fontMetrics();
    const int width = qMax(fitted.design.width(), metrics.horizontalAdvance(label->text()) + 1);
    const int height = qMax(fitted.design.height(), metrics.height());
    // Right-aligned labels keep their right edge, the others their left.
    int left = (label->alignment() & Qt::AlignRight) ? fitted.design.right() + 1 - width
                                                     : fitted.design.left();
    // The language switch keeps its distance from the left edge; in a
    // window narrower than the design (a small screen at a high scale) it
    // moves left so that it can still be seen and used.
    if (label == lbl7 || label == lbl8 || label == lbl9)
      left -= qMax(0, kClientWidth - this->width());
    label->setGeometry(left, fitted.design.top(), width, height);
  }
}

void Tmain::PutMsg(const QString& msg) {
  mmo1->appendPlainText(msg);
}

QString Tmain::Message(const QString& key) const {
  if (!msgini) return {};
  return msgini->ReadString(Language, key, QString());
}

void Tmain::tmr1Timer() {
  FindPrinter();
  ShowFoundBox();
  GreySilentDevices();
}

void Tmain::ShowFoundBox() {
  const std::string found = USB.isFindPrint ? USB.PrintAddr : std::string();
  const QString path = qx740::ShownText(QString::fromLocal8Bit(found.c_str()));
  stat1->SetPanelText(0, USB.isFindPrint ? QStringLiteral("USB") : QString());
  stat1->SetPanelText(1, USB.isFindPrint ? qx740::BoxShortName(found) : QString());
  stat1->SetPanelToolTip(0, path);
  stat1->SetPanelToolTip(1, path);
  // A box that leaves and comes back (a restart) is the same box; another
  // one found in its place is what the operator must hear of.
  if (found.empty() || found == foundBox_) return;
  if (!foundBox_.empty()) {
    PutMsg(qx740::Shown(qx740::Msg::kLogBoxChanged)
               .arg(qx740::BoxShortName(found), path, qx740::BoxShortName(foundBox_)));
  }
  foundBox_ = found;
}

bool Tmain::OpenUsb() {
  if (!runner_->OnHelper() && runner_->Running()) return false;
  if (!USB.isFindPrint) {
    outcome_ = Outcome::kNoBox;
    return false;
  }
  if (!UsbLink::OpenUsb()) {
    outcome_ = Outcome::kLeft;
    return false;
  }
  outcome_ = Outcome::kAnswered;
  lastCommandBox_ = USB.PrintAddr;
  return true;
}

// Without a box on USB the command fails by itself; before the first
// command there is nothing to mistake the box for.
bool Tmain::ConfirmBoxForChange() {
  if (!USB.isFindPrint || lastCommandBox_.empty() || USB.PrintAddr == lastCommandBox_) return true;
  const bool agreed =
      MSGDLG(2, QString(), qx740::OtherBoxQuestion(lastCommandBox_, USB.PrintAddr)) == IDOK;
  PutMsg(agreed
             ? qx740::Shown(qx740::Msg::kLogSentToOther).arg(qx740::BoxShortName(USB.PrintAddr))
             : qx740::Shown(qx740::Msg::kLogNotSent)
                   .arg(qx740::BoxShortName(USB.PrintAddr), qx740::BoxShortName(lastCommandBox_)));
  return agreed;
}

void Tmain::stat1DrawPanel(qx740::StatusPanels* /*StatusBar*/, int /*Panel*/, const QRect& Rect) {
  ProgressBarRect.Left = Rect.left();
  ProgressBarRect.Top = Rect.top();
  ProgressBarRect.Right = Rect.left() + Rect.width();
  ProgressBarRect.Bottom = Rect.top() + Rect.height();
}

// The pane's own state, not whether it can be seen: on another page it is
// hidden with its page.
void Tmain::stat1DblClick() {
  mmo1->setVisible(mmo1->isHidden());
}

// From the keyboard the pane is shown where it can be seen, with the focus
// in it; the same key hides it again.
void Tmain::ToggleLogPaneByKey() {
  stat1DblClick();
  if (mmo1->isHidden()) return;
  pgc1->setCurrentWidget(ts1);
  mmo1->setFocus(Qt::ShortcutFocusReason);
}

// --- Language switch ---

void Tmain::lbl7Click() {
  SwitchLanguage(QStringLiteral("CHS"));
}

void Tmain::lbl9Click() {
  SwitchLanguage(QStringLiteral("ENG"));
}

void Tmain::SwitchLanguage(const QString& code) {
  Language = code;
  ApplyLanguage();
  QString error;
  const QString file = qx740::ConfigFilePathForWriting(&error);
  if (file.isEmpty() ||
      !qx740::IniFile(file).WriteString(kSystemSection, QStringLiteral("LANGUAGE"), code, &error)) {
    qx740::ShowErrorReport(error);
  }
}

void Tmain::lbl7MouseMove() {
  SetTextColour(lbl7, Qt::red);
}

void Tmain::lbl7MouseLeave() {
  ResetTextColour(lbl7);
}

void Tmain::lbl9MouseMove() {
  SetTextColour(lbl9, Qt::red);
}

void Tmain::lbl9MouseLeave() {
  ResetTextColour(lbl9);
}

bool Tmain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbl7 || watched == lbl9) {
    const bool chinese = watched == lbl7;
    switch (event->type()) {
      case QEvent::Enter:
      case QEvent::MouseMove:
        chinese ? lbl7MouseMove() : lbl9MouseMove();
        break;
      case QEvent::Leave:
        chinese ? lbl7MouseLeave() : lbl9MouseLeave();
        break;
      case QEvent::MouseButtonRelease: {
        // A click: released with the left button over the label.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            static_cast<QLabel*>(watched)->rect().contains(mouse->position().toPoint())) {
          chinese ? lbl7Click() : lbl9Click();
          return true;
        }
        break;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- Frame layout ---

void Tmain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ArrangeFrame();
}

void Tmain::ArrangeFrame() {
  // The picture, the pages and the status bar follow the width; the pages
  // take whatever height the picture and the status bar leave.
  const int w = width();
  const int h = height();
  img1->setGeometry(0, 0, w, kHeaderHeight);
  stat1->setGeometry(0, qMax(kHeaderHeight, h - kStatusHeight), w, kStatusHeight);
  pgc1->setGeometry(0, kHeaderHeight, w, qMax(0, h - kHeaderHeight - kStatusHeight));
  FitLabels();
  for (QLabel* label : {lbl7, lbl8, lbl9})
    label->raise();
}

void Tmain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_) return;
  centred_ = true;
  if (const QScreen* screen = this->screen()) {
    // Small enough to show every control where the screen allows it.
    const QSize frame = frameGeometry().size() - geometry().size();
    setMinimumSize(
        QSize(kClientWidth, kClientHeight).boundedTo(screen->availableGeometry().size() - frame));
    QRect placed = frameGeometry();
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
    qx740::KeepOnScreen(this);
  }
}
