#pragma once
// The main window: header picture with the language switch, the four pages
// (device list, wired network settings, firmware update, remote printing),
// the status bar and the log pane. It also is the program's USB link.
//
// The window's own frame lives in f_main.cpp; each page builds its controls
// and keeps its handlers in its own file (page_*.cpp).

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "discovery/device_table.h"
#include "protocol/frame.h"
#include "support/ini.h"
#include "usb/usb_link.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace qx740 {
class AnnouncementListener;
class ExchangeRunner;
class HeaderPicture;
class StatusPanels;
class WindowStyle;
}  // namespace qx740

// A rectangle as the firmware page places its progress bar: Right and
// Bottom lie just outside it, so width = Right - Left.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

class Tmain : public QWidget, public qx740::UsbLink {
  Q_OBJECT

 public:
  explicit Tmain(QWidget* parent = nullptr);
  ~Tmain() override;

  // The program's window. When the announcement port cannot be bound, the
  // error report says so and there is no window (nullptr).
  static std::unique_ptr<Tmain> Create();
  // The UDP port that windows created from now on listen on; 0 picks a
  // free port. Tests only: the program always uses the boxes' port.
  static void SetAnnouncePortForTesting(quint16 port);
  // The clock by which rows of the device list grow silent (milliseconds);
  // empty brings back the real one. Tests only.
  void SetClockForTesting(std::function<qint64()> clock);
  // A box not heard for this long is shown greyed.
  static constexpr qint64 kSilentAfterMs = 10'000;

  // Appends msg as the last line of the log pane, shown or not.
  void PutMsg(const QString& msg);
  // A message text ("M1", "M2") of the current language; empty if missing.
  QString Message(const QString& key) const;
  // Runs exchanges (command routines) as one step on the link's helper
  // thread, as every single exchange runs (ui/support/exchange_runner.h):
  // for a run of exchanges that belong together, such as the chunks of an
  // upload's slice, one hand-over instead of one per exchange. The link's
  // operations called from inside run there directly. False, having run
  // nothing, when a step is already under way.
  bool RunExchanges(const std::function<void()>& exchanges);
  // While an upload runs, the file list cannot change: Open, Delete, the
  // double-click deletion and renaming in place wait until it ends.
  void LockFileList(bool locked);

  // --- Window frame ---
  qx740::HeaderPicture* img1 = nullptr;
  QLabel* lbl7 = nullptr;  // switch to Chinese
  QLabel* lbl8 = nullptr;  // separator
  QLabel* lbl9 = nullptr;  // switch to English
  QTabWidget* pgc1 = nullptr;
  qx740::StatusPanels* stat1 = nullptr;
  QTimer* tmr1 = nullptr;
  qx740::AnnouncementListener* idpsrvr1 = nullptr;  // the boxes' announcements

  // --- Device List ---
  QWidget* ts1 = nullptr;
  QTreeWidget* lv_device = nullptr;
  QPlainTextEdit* mmo1 = nullptr;  // log pane
  QWidget* pnl1 = nullptr;
  QPushButton* btn_restart = nullptr;
  QPushButton* btn6 = nullptr;
  QPushButton* btn_next1 = nullptr;
  QMenu* pm1 = nullptr;
  QAction* Restart1 = nullptr;
  QAction* N1 = nullptr;
  QAction* FRefresh1 = nullptr;
  QList<QIcon> il_icons;

  // --- Config Parameter ---
  QWidget* ts2 = nullptr;
  QGroupBox* grp1 = nullptr;
  QCheckBox* chk_dhcp = nullptr;
  QLabel* lbl1 = nullptr;
  QLineEdit* edt_ip = nullptr;
  QLabel* lbl2 = nullptr;
  QLineEdit* edt_mask = nullptr;
  QLabel* lbl3 = nullptr;
  QLineEdit* edt_gw = nullptr;
  QLabel* lbl4 = nullptr;
  QLineEdit* edt_dns = nullptr;
  QPushButton* btn1 = nullptr;
  QFrame* bvl1 = nullptr;
  QLabel* lbl5 = nullptr;
  QPushButton* btn2 = nullptr;

  // --- Firmware update ---
  QWidget* ts3 = nullptr;
  QTreeWidget* lv_files = nullptr;
  QPushButton* btn4 = nullptr;
  QPushButton* btn5 = nullptr;
  QPushButton* btn_upload = nullptr;

  // --- Remote printing ---
  QWidget* ts4 = nullptr;
  QLabel* lbl6 = nullptr;
  QComboBox* cbb_cfgfile = nullptr;
  QLabel* lbl10 = nullptr;
  QLineEdit* edt_appid = nullptr;
  QLabel* lbl12 = nullptr;
  QLineEdit* edt_appkey = nullptr;
  QLabel* lbl13 = nullptr;
  QPlainTextEdit* mmo_ServerURL = nullptr;
  QLabel* lbl11 = nullptr;
  QLineEdit* edt_devsno = nullptr;
  QPushButton* btn_Query = nullptr;
  QPushButton* btn_SetPar = nullptr;

  // --- Shared state ---
  QString Language;                      // language code, the section of the language file
  std::optional<qx740::IniFile> msgini;  // language_main.ini, bound at creation
  QString device_name;                   // shown for every row of the device list
  TRect ProgressBarRect;                 // last drawn rectangle of the status bar's third panel
  QProgressBar* ProgressBar = nullptr;   // exists only while an upload runs

 public slots:
  // Frame
  void tmr1Timer();
  void stat1DrawPanel(qx740::StatusPanels* StatusBar, int Panel, const QRect& Rect);
  void stat1DblClick();
  void lbl7Click();
  void lbl9Click();
  void lbl7MouseMove();
  void lbl7MouseLeave();
  void lbl9MouseMove();
  void lbl9MouseLeave();

  // Device List
  void idpsrvr1UDPRead(const QByteArray& data, const QString& senderAddress);
  void AddDevice(const qx740::Announcement& announcement, const QString& senderAddress);
  void pm1Popup();
  void FRefresh1Click();
  void Restart1Click();
  void btn_restartClick();
  void btn6Click();
  void btn_next1Click();

  // Config Parameter
  void btn1Click();
  void btn2Click();

  // Firmware update
  void btn4Click();
  void btn5Click();
  void lv_filesDblClick();
  void btn_uploadClick();

  // Remote printing
  void btn_QueryClick();
  void btn_SetParClick();

 protected:
  // Notes which box the command goes to: a later command that changes a
  // box asks first when the search has found another one since.
  bool OpenUsb() override;
  // Writes and reads run on a helper thread while the window stays painted
  // and answers the window manager (ui/support/exchange_runner.h).
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override;
  bool ReadUSB(uint8_t* buf, uint32_t& len) override;
  bool CloseUSB() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // A label that fits its caption after each language change, growing away
  // from its anchored edge (as the design's auto-sized labels do).
  struct FittedLabel {
    QLabel* label;
    QRect design;
  };

  void FormCreate();
  void CreateFrame();
  void ArrangeFrame();
  void CreateDeviceListPage();
  void StartListener();
  void ReindexDeviceRows();
  void FitDeviceButtons();
  qint64 NowMs() const;
  void MarkHeard(QTreeWidgetItem* item, bool heard);
  void GreySilentDevices();
  void CreateNetworkPage();
  void CreateFirmwarePage();
  void CreateRemotePage();
  QLabel* CreateLabel(QWidget* parent, const char* name, const QString& caption, const QRect& place,
                      Qt::Alignment alignment = Qt::AlignLeft);
  void SwitchLanguage(const QString& code);
  void ApplyLanguage();
  void FitLabels();
  void ToggleLogPaneByKey();
  // The status bar and the log pane follow the box that the search found.
  void ShowFoundBox();
  // The gate of qx740::MayChangeBox: asks when the box on USB is not the
  // one the last command went to.
  bool ConfirmBoxForChange();

  qx740::WindowStyle* style_ = nullptr;  // set on the widgets it draws (tabs, group box)
  QList<FittedLabel> fittedLabels_;
  qx740::DeviceTable deviceRows_;  // lv_device's row of each sender address
  QString listenerError_;          // why idpsrvr1 could not bind; empty when it listens
  bool centred_ = false;
  bool fileListLocked_ = false;
  QElapsedTimer heardClock_;
  QHash<const QTreeWidgetItem*, qint64> heardAt_;  // when each row's box was last heard
  std::function<qint64()> clockForTesting_;
  // The server URL of the last query: the box's bytes and the memo's text.
  struct ReportedUrl {
    std::string bytes;
    QString shown;
  };
  std::optional<ReportedUrl> reportedUrl_;
  // A line of the link's own, from whichever thread: the log pane gets it.
  void LinkNote(const std::string& line);
  void FlushLinkNotes();

  // How the last exchange ended, for the reason of a failure.
  enum class Outcome { kAnswered, kNoBox, kLeft, kNoReply, kInvalid, kRefused };
  QString OutcomeReason() const;
  Outcome outcome_ = Outcome::kAnswered;
  int32_t boxCode_ = 0;      // the box's result, for kRefused
  uint16_t requestCmd_ = 0;  // the code of the request last written
  int replyLimitMs_ = 0;     // the time limit of its reply
  // The reply read in the write's own step (see WriteUSB), until ReadUSB
  // hands it on; wiped then, as it may hold a secret.
  struct EarlyReply {
    bool read = false;
    uint32_t len = 0;
  };
  std::optional<EarlyReply> earlyReply_;
  std::array<uint8_t, kMaxReplyRead> earlyReplyBytes_{};
  void DropEarlyReply();

  std::unique_ptr<qx740::ExchangeRunner> runner_;
  std::string foundBox_;        // the box the last search that found one found
  std::string lastCommandBox_;  // the box the last command went to; empty before the first
};
