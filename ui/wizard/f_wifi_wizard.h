#pragma once
// The WiFi set-up wizard: a modal window of three pages that joins the box's
// WiFi module to an access point. The scan page asks the box for the access
// points it sees, the password page sends the chosen network's name and
// password, the address page sends the WiFi address settings. It always
// shows its built-in English texts.

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

class Twifi_wizard : public QDialog {
  Q_OBJECT

 public:
  // placement: the window the wizard is centred on when shown. It does not
  // own the wizard; whoever creates it releases it.
  explicit Twifi_wizard(QWidget* placement = nullptr);
  ~Twifi_wizard() override;

  // --- Header band ---
  QWidget* pnl_header = nullptr;
  QLabel* lbl2 = nullptr;

  // --- Pages ---
  QTabWidget* pgc1 = nullptr;

  // Scan page
  QWidget* ts2 = nullptr;
  QLabel* lbl3 = nullptr;  // clickable: shows the stored access-point lines
  QPushButton* btn10 = nullptr;
  QLabel* lbl4 = nullptr;
  QComboBox* cbb_wifi_ap_list = nullptr;
  QPushButton* btn5 = nullptr;  // hidden, no action
  QPushButton* btn4 = nullptr;

  // Password page
  QWidget* ts3 = nullptr;
  QLabel* lbl_ssid = nullptr;
  QLineEdit* edt_ssid = nullptr;
  QLabel* lbl7 = nullptr;
  QLineEdit* edt_mac = nullptr;
  QLabel* lbl8 = nullptr;
  QLineEdit* edt_encry = nullptr;
  QLabel* lbl10 = nullptr;
  QLineEdit* edt_signal = nullptr;
  QLabel* lbl6 = nullptr;
  QLineEdit* edt_password = nullptr;
  QLabel* lbl11 = nullptr;
  QPushButton* btn7 = nullptr;
  QPushButton* btn6 = nullptr;

  // Address page
  QWidget* ts4 = nullptr;
  QCheckBox* chk_dhcp = nullptr;
  QLabel* lbl12 = nullptr;
  QLineEdit* edt_ip = nullptr;
  QLabel* lbl13 = nullptr;
  QLineEdit* edt_mask = nullptr;
  QLabel* lbl14 = nullptr;
  QLineEdit* edt_gw = nullptr;
  QLabel* lbl15 = nullptr;
  QLineEdit* edt_dns = nullptr;
  QPushButton* btn1 = nullptr;
  QPushButton* btn11 = nullptr;  // restarts the box, WiFi module and all
  QPushButton* btn9 = nullptr;
  QPushButton* btn8 = nullptr;  // the finish button

  // The channel and signal of a scanned entry, shown beside its name.
  static constexpr int kApDetailRole = Qt::UserRole + 1;

  // --- State ---
  // While false the finish button applies the address settings; a
  // successful apply sets it, a later change of the address settings clears
  // it.
  bool check_save = false;
  // The access-point lines of the last successful scan; entry i of
  // cbb_wifi_ap_list stands for line i.
  QStringList wifilist;

 public slots:
  void FormCreate();
  void btn10Click();
  void lbl3Click();
  void btn4Click();
  void btn6Click();
  void btn7Click();
  void btn1Click();
  void btn8Click();
  void btn9Click();
  void btn11Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape would throw away the chosen network, the password and the
  // addresses: only the close box and the finish button end the wizard.
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildHeader();
  QWidget* BuildScanPage();
  QWidget* BuildPasswordPage();
  QWidget* BuildAddressPage();
  void ConnectHandlers();
  void AddressEdited();
  // Each page opens with the focus on its first field.
  void ShowPage(QWidget* page);

  QPointer<QWidget> placement_;
  bool placed_ = false;
};

// The most recently created wizard; cleared when its opener releases it.
extern Twifi_wizard* wifi_wizard;
