#pragma once
// Every fixed text that the window and the wizard show beyond the captions
// of the main window's controls: messages, failure texts (up to the number
// that follows them), column titles, menu items, tooltips, the wizard's
// captions, the log pane's sentences. One row per text: its key in the
// language file (MSG_...) and its built-in English text, which is also the
// text of the language file's English section. The window looks each key up
// in the section of the current language and falls back to the English
// text; the command line uses the English text and adds its own reasons
// after it. %1, %2 ... mark the values put in when the text is shown.

#include <cstddef>
#include <string>
#include <string_view>

namespace qx740 {

enum class Msg {
  // Failures of a command, each followed by the box's code where it ends in "code:" or "err:"
  kNetworkFailed,
  kQueryFailed,
  kWifiFailed,
  kDeviceInfoFailed,
  kUsbInfoFailed,
  kRestartFailed,
  kCodeLabel,
  kUploadStartFailed,
  kUploadChunkFailed,
  kUploadCheckFailed,
  // Why the last exchange failed
  kReasonNoBox,
  kReasonBoxLeft,
  kReasonNoReply,
  kReasonBadReply,
  kReasonRefused,
  // Input errors and the fields they name
  kWrongIp,
  kWrongMask,
  kWrongGateway,
  kWrongDns,
  kTooLong,
  kFieldIp,
  kFieldMask,
  kFieldGateway,
  kFieldDns,
  kFieldConfigFile,
  kFieldAppId,
  kFieldAppKey,
  kFieldServerUrl,
  kFieldDeviceSn,
  kFieldSsid,
  kFieldPassword,
  kNameTooLong,
  kCannotReadFile,
  // The box on USB changed
  kOtherBoxQuestion,
  // The device list
  kColumnIp,
  kColumnDeviceName,
  kColumnVersion,
  kColumnBluetooth,
  kColumnWifi,
  kColumnMac,
  kMenuRestart,
  kMenuRefresh,
  // The firmware page
  kColumnFileName,
  kColumnFileSize,
  kColumnCrc,
  kColumnPath,
  kFilterFirmware,
  kFilterAll,
  kUploadDone,
  kUploadWhole,
  // Tooltips
  kTipDns,
  kTipLogPane,
  kTipEnglish,
  // The log pane
  kLogCannotRead,
  kLogBoxChanged,
  kLogSentToOther,
  kLogNotSent,
  kLogStrayDatagram,
  kLogListFull,
  // The WiFi wizard
  kWizardTitle,
  kWizardHeader,
  kWizardScanLabel,
  kWizardScan,
  kWizardChooseLabel,
  kWizardClickScan,
  kWizardBack,
  kWizardNext,
  kWizardFinish,
  kWizardSsidLabel,
  kWizardMacLabel,
  kWizardEncryptionLabel,
  kWizardSignalLabel,
  kWizardPasswordLabel,
  kWizardPasswordNote,
  kWizardDhcp,
  kWizardIpLabel,
  kWizardMaskLabel,
  kWizardGatewayLabel,
  kWizardDnsLabel,
  kWizardModify,
  kWizardRestart,
  kWizardPageScan,
  kWizardPagePassword,
  kWizardPageAddress,
  kWizardScanning,
  kWizardApDetail,
  kWizardIncompleteEntry,
  kWizardIncompleteLine,
  kWizardIncompleteLines,
  kWizardSelectAp,
  kWizardScanFirst,
  kWizardConfigured,
  kCount
};

struct FixedText {
  Msg id;
  std::string_view key;      // in the language file
  std::string_view english;  // UTF-8
};

inline constexpr FixedText kFixedTexts[] = {
    {Msg::kNetworkFailed, "MSG_NETWORK_FAILED", "Failed to configure network,code:"},
    {Msg::kQueryFailed, "MSG_QUERY_FAILED", "Failed to query,code:"},
    {Msg::kWifiFailed, "MSG_WIFI_FAILED", "Failed to check the wifi module,code:"},
    {Msg::kDeviceInfoFailed, "MSG_DEVICE_INFO_FAILED", "get device info fail"},
    {Msg::kUsbInfoFailed, "MSG_USB_INFO_FAILED", "get device usb info fail"},
    {Msg::kRestartFailed, "MSG_RESTART_FAILED", "restart failed"},
    {Msg::kCodeLabel, "MSG_CODE_LABEL", ", code:"},
    {Msg::kUploadStartFailed, "MSG_UPLOAD_START_FAILED", "upload file to device fail."},
    {Msg::kUploadChunkFailed, "MSG_UPLOAD_CHUNK_FAILED", "upload file to device fail err:"},
    {Msg::kUploadCheckFailed, "MSG_UPLOAD_CHECK_FAILED", "upload file to device crc err:"},
    {Msg::kReasonNoBox, "MSG_REASON_NO_BOX", "no box on the link"},
    {Msg::kReasonBoxLeft, "MSG_REASON_BOX_LEFT", "the box left the link"},
    {Msg::kReasonNoReply, "MSG_REASON_NO_REPLY", "no reply from the box within %1 s"},
    {Msg::kReasonBadReply, "MSG_REASON_BAD_REPLY", "the box's reply was not valid"},
    {Msg::kReasonRefused, "MSG_REASON_REFUSED", "the box answered with its code %1"},
    {Msg::kWrongIp, "MSG_WRONG_IP", "Wrong IP address entered"},
    {Msg::kWrongMask, "MSG_WRONG_MASK", "Wrong mask address entered"},
    {Msg::kWrongGateway, "MSG_WRONG_GATEWAY", "Wrong gw address entered"},
    {Msg::kWrongDns, "MSG_WRONG_DNS", "Wrong dns address entered"},
    {Msg::kTooLong, "MSG_TOO_LONG", "The %1 is longer than %2 bytes."},
    {Msg::kFieldIp, "MSG_FIELD_IP", "IP address"},
    {Msg::kFieldMask, "MSG_FIELD_MASK", "subnet mask"},
    {Msg::kFieldGateway, "MSG_FIELD_GATEWAY", "gateway address"},
    {Msg::kFieldDns, "MSG_FIELD_DNS", "DNS address"},
    {Msg::kFieldConfigFile, "MSG_FIELD_CONFIG_FILE", "config file name"},
    {Msg::kFieldAppId, "MSG_FIELD_APP_ID", "App ID"},
    {Msg::kFieldAppKey, "MSG_FIELD_APP_KEY", "App Key"},
    {Msg::kFieldServerUrl, "MSG_FIELD_SERVER_URL", "Server URL"},
    {Msg::kFieldDeviceSn, "MSG_FIELD_DEVICE_SN", "Device SN"},
    {Msg::kFieldSsid, "MSG_FIELD_SSID", "SSID"},
    {Msg::kFieldPassword, "MSG_FIELD_PASSWORD", "password"},
    {Msg::kNameTooLong, "MSG_NAME_TOO_LONG",
     "Row %1: the file name is longer than %2 bytes.\nRename the row in place: select it and "
     "press F2, or click its name once more."},
    {Msg::kCannotReadFile, "MSG_CANNOT_READ_FILE", "Cannot read the file \"%1\": %2"},
    {Msg::kOtherBoxQuestion, "MSG_OTHER_BOX_QUESTION",
     "The box on USB has changed.\nThe last command went to %1 (%2);\nthe box found now is %3 "
     "(%4).\n\nSend this command to %3?"},
    {Msg::kColumnIp, "MSG_COLUMN_IP", "IP Addr"},
    {Msg::kColumnDeviceName, "MSG_COLUMN_DEVICE_NAME", "Device Name"},
    {Msg::kColumnVersion, "MSG_COLUMN_VERSION", "Version"},
    {Msg::kColumnBluetooth, "MSG_COLUMN_BLUETOOTH", "Bluetooth"},
    {Msg::kColumnWifi, "MSG_COLUMN_WIFI", "Wifi"},
    {Msg::kColumnMac, "MSG_COLUMN_MAC", "MAC"},
    {Msg::kMenuRestart, "MSG_MENU_RESTART", "(&R)Restart"},
    {Msg::kMenuRefresh, "MSG_MENU_REFRESH", "(&F)Refresh"},
    {Msg::kColumnFileName, "MSG_COLUMN_FILE_NAME", "FileName"},
    {Msg::kColumnFileSize, "MSG_COLUMN_FILE_SIZE", "FileSize"},
    {Msg::kColumnCrc, "MSG_COLUMN_CRC", "CRC"},
    {Msg::kColumnPath, "MSG_COLUMN_PATH", "Path"},
    {Msg::kFilterFirmware, "MSG_FILTER_FIRMWARE", "firware file (*.bin)"},
    {Msg::kFilterAll, "MSG_FILTER_ALL", "All files (*)"},
    {Msg::kUploadDone, "MSG_UPLOAD_DONE", "File transfer operation completed"},
    {Msg::kUploadWhole, "MSG_UPLOAD_WHOLE", "%1 of %2 files went up whole."},
    {Msg::kTipDns, "MSG_TIP_DNS",
     "If you don\u2019t know how to enter, just enter the same gateway address directly."},
    {Msg::kTipLogPane, "MSG_TIP_LOG_PANE", "Double-click or %1: show or hide the log"},
    {Msg::kTipEnglish, "MSG_TIP_ENGLISH", "English (%1)"},
    {Msg::kLogCannotRead, "MSG_LOG_CANNOT_READ", "cannot read %1: %2; it is not used"},
    {Msg::kLogBoxChanged, "MSG_LOG_BOX_CHANGED",
     "USB: the box on the link is now %1 (%2), no longer %3"},
    {Msg::kLogSentToOther, "MSG_LOG_SENT_TO_OTHER", "USB: the operator sent the command to %1"},
    {Msg::kLogNotSent, "MSG_LOG_NOT_SENT",
     "USB: nothing sent; the box on the link is %1, the last command went to %2"},
    {Msg::kLogStrayDatagram, "MSG_LOG_STRAY_DATAGRAM",
     "ignored a %1-byte datagram from %2: an announcement has %3 bytes"},
    {Msg::kLogListFull, "MSG_LOG_LIST_FULL",
     "The device list holds %1 boxes, its most: announcements from further new senders are "
     "not listed"},
    {Msg::kWizardTitle, "MSG_WIZARD_TITLE", "WIFI Wizard"},
    {Msg::kWizardHeader, "MSG_WIZARD_HEADER", "WIFI configuration wizard"},
    {Msg::kWizardScanLabel, "MSG_WIZARD_SCAN_LABEL", "Scan for nearby WIFI hotspots :"},
    {Msg::kWizardScan, "MSG_WIZARD_SCAN", "Scan"},
    {Msg::kWizardChooseLabel, "MSG_WIZARD_CHOOSE_LABEL", "Choose available WIFI :"},
    {Msg::kWizardClickScan, "MSG_WIZARD_CLICK_SCAN", "Please Click scan button...."},
    {Msg::kWizardBack, "MSG_WIZARD_BACK", "Back"},
    {Msg::kWizardNext, "MSG_WIZARD_NEXT", "Next"},
    {Msg::kWizardFinish, "MSG_WIZARD_FINISH", "Flish"},
    {Msg::kWizardSsidLabel, "MSG_WIZARD_SSID_LABEL", "SSID :"},
    {Msg::kWizardMacLabel, "MSG_WIZARD_MAC_LABEL", "MAC :"},
    {Msg::kWizardEncryptionLabel, "MSG_WIZARD_ENCRYPTION_LABEL", "Encryption :"},
    {Msg::kWizardSignalLabel, "MSG_WIZARD_SIGNAL_LABEL", "Signal :"},
    {Msg::kWizardPasswordLabel, "MSG_WIZARD_PASSWORD_LABEL", "Please enter the wifi password:"},
    {Msg::kWizardPasswordNote, "MSG_WIZARD_PASSWORD_NOTE",
     "Note:\nIf the encryption method is OPEN,\nno password is required"},
    {Msg::kWizardDhcp, "MSG_WIZARD_DHCP", "Use DHCP to obtain an IP address"},
    {Msg::kWizardIpLabel, "MSG_WIZARD_IP_LABEL", "IP Addr:"},
    {Msg::kWizardMaskLabel, "MSG_WIZARD_MASK_LABEL", "Subnet mask:"},
    {Msg::kWizardGatewayLabel, "MSG_WIZARD_GATEWAY_LABEL", "Gateway:"},
    {Msg::kWizardDnsLabel, "MSG_WIZARD_DNS_LABEL", "DNS:"},
    {Msg::kWizardModify, "MSG_WIZARD_MODIFY", "Modify network parameters"},
    {Msg::kWizardRestart, "MSG_WIZARD_RESTART", "Restart the WIFI module"},
    {Msg::kWizardPageScan, "MSG_WIZARD_PAGE_SCAN", "Scan"},
    {Msg::kWizardPagePassword, "MSG_WIZARD_PAGE_PASSWORD", "Password"},
    {Msg::kWizardPageAddress, "MSG_WIZARD_PAGE_ADDRESS", "Address"},
    {Msg::kWizardScanning, "MSG_WIZARD_SCANNING", "Scanning\u2026"},
    {Msg::kWizardApDetail, "MSG_WIZARD_AP_DETAIL", "channel %1, signal %2"},
    {Msg::kWizardIncompleteEntry, "MSG_WIZARD_INCOMPLETE_ENTRY",
     "(incomplete access point line %1)"},
    {Msg::kWizardIncompleteLine, "MSG_WIZARD_INCOMPLETE_LINE",
     "Access point line %1 has fewer than five fields; it cannot be chosen."},
    {Msg::kWizardIncompleteLines, "MSG_WIZARD_INCOMPLETE_LINES",
     "Access point lines %1 have fewer than five fields; they cannot be chosen."},
    {Msg::kWizardSelectAp, "MSG_WIZARD_SELECT_AP", "Please select an AP site to connect to"},
    {Msg::kWizardScanFirst, "MSG_WIZARD_SCAN_FIRST", "Please scan for WIFI hotspots first"},
    {Msg::kWizardConfigured, "MSG_WIZARD_CONFIGURED",
     "The configuration is successful, please press the button below to restart the WIFI "
     "module"},
};

// Row i describes text i, so that a text is found by its id without a search.
constexpr bool FixedTextsInOrder() {
  if (std::size(kFixedTexts) != static_cast<size_t>(Msg::kCount)) return false;
  for (size_t i = 0; i < std::size(kFixedTexts); ++i) {
    if (static_cast<size_t>(kFixedTexts[i].id) != i) return false;
  }
  return true;
}
static_assert(FixedTextsInOrder(), "kFixedTexts must list every Msg once, in order");

constexpr const FixedText& Fixed(Msg id) {
  return kFixedTexts[static_cast<size_t>(id)];
}

constexpr std::string_view English(Msg id) {
  return Fixed(id).english;
}

// A failure text as the command line words it, ready for the box's code:
// the text itself when it ends in a code label ("code:", "err:"), else the
// text with ",code:" after it ("get device info fail,code:").
inline std::string FailureBeforeCode(Msg id) {
  const std::string_view text = English(id);
  if (text.ends_with("code:") || text.ends_with("err:")) return std::string(text);
  return std::string(text) + ",code:";
}

}  // namespace qx740
