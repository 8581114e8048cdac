#pragma once
// Every fixed text of the system, in one place: the messages, failure texts
// (up to the number that follows them), column titles, menu items,
// tooltips, the wizard's captions and the log pane's sentences. The window
// and the wizard show each as it stands here, in English whatever the
// language (the language file reaches only the main window's captions, its
// title and the two success messages); the command line uses the same
// texts and adds its own reasons after them. %1, %2 ... mark the values put
// in when the text is shown.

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
  // Input errors
  kWrongIp,
  kWrongMask,
  kWrongGateway,
  kWrongDns,
  kTooLong,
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
  std::string_view english;  // UTF-8
};

inline constexpr FixedText kFixedTexts[] = {
    {Msg::kNetworkFailed, "Failed to configure network,code:"},
    {Msg::kQueryFailed, "Failed to query,code:"},
    {Msg::kWifiFailed, "Failed to check the wifi module,code:"},
    {Msg::kDeviceInfoFailed, "get device info fail"},
    {Msg::kUsbInfoFailed, "get device usb info fail"},
    {Msg::kRestartFailed, "restart failed"},
    {Msg::kCodeLabel, ", code:"},
    {Msg::kUploadStartFailed, "upload file to device fail."},
    {Msg::kUploadChunkFailed, "upload file to device fail err:"},
    {Msg::kUploadCheckFailed, "upload file to device crc err:"},
    {Msg::kReasonNoBox, "no box on the link"},
    {Msg::kReasonBoxLeft, "the box left the link"},
    {Msg::kReasonNoReply, "no reply from the box within %1 s"},
    {Msg::kReasonBadReply, "the box's reply was not valid"},
    {Msg::kReasonRefused, "the box answered with its code %1"},
    {Msg::kWrongIp, "Wrong IP address entered"},
    {Msg::kWrongMask, "Wrong mask address entered"},
    {Msg::kWrongGateway, "Wrong gw address entered"},
    {Msg::kWrongDns, "Wrong dns address entered"},
    {Msg::kTooLong, "The %1 is longer than %2 bytes."},
    {Msg::kNameTooLong,
     "Row %1: the file name is longer than %2 bytes.\nRename the row in place: select it and "
     "press F2, or click its name once more."},
    {Msg::kCannotReadFile, "Cannot read the file \"%1\": %2"},
    {Msg::kOtherBoxQuestion,
     "The box on USB has changed.\nThe last command went to %1 (%2);\nthe box found now is %3 "
     "(%4).\n\nSend this command to %3?"},
    {Msg::kColumnIp, "IP Addr"},
    {Msg::kColumnDeviceName, "Device Name"},
    {Msg::kColumnVersion, "Version"},
    {Msg::kColumnBluetooth, "Bluetooth"},
    {Msg::kColumnWifi, "Wifi"},
    {Msg::kColumnMac, "MAC"},
    {Msg::kMenuRestart, "(&R)Restart"},
    {Msg::kMenuRefresh, "(&F)Refresh"},
    {Msg::kColumnFileName, "FileName"},
    {Msg::kColumnFileSize, "FileSize"},
    {Msg::kColumnCrc, "CRC"},
    {Msg::kColumnPath, "Path"},
    {Msg::kFilterFirmware, "firware file (*.bin)"},
    {Msg::kFilterAll, "All files (*)"},
    {Msg::kUploadDone, "File transfer operation completed"},
    {Msg::kUploadWhole, "%1 of %2 files went up whole."},
    {Msg::kTipDns,
     "If you don\u2019t know how to enter, just enter the same gateway address directly."},
    {Msg::kTipLogPane, "Double-click or %1: show or hide the log"},
    {Msg::kTipEnglish, "English (%1)"},
    {Msg::kLogCannotRead, "cannot read %1: %2; it is not used"},
    {Msg::kLogBoxChanged, "USB: the box on the link is now %1 (%2), no longer %3"},
    {Msg::kLogSentToOther, "USB: the operator sent the command to %1"},
    {Msg::kLogNotSent, "USB: nothing sent; the box on the link is %1, the last command went to %2"},
    {Msg::kLogStrayDatagram, "ignored a %1-byte datagram from %2: an announcement has %3 bytes"},
    {Msg::kLogListFull,
     "The device list holds %1 boxes, its most: announcements from further new senders are "
     "not listed"},
    {Msg::kWizardTitle, "WIFI Wizard"},
    {Msg::kWizardHeader, "WIFI configuration wizard"},
    {Msg::kWizardScanLabel, "Scan for nearby WIFI hotspots :"},
    {Msg::kWizardScan, "Scan"},
    {Msg::kWizardChooseLabel, "Choose available WIFI :"},
    {Msg::kWizardClickScan, "Please Click scan button...."},
    {Msg::kWizardBack, "Back"},
    {Msg::kWizardNext, "Next"},
    {Msg::kWizardFinish, "Flish"},
    {Msg::kWizardSsidLabel, "SSID :"},
    {Msg::kWizardMacLabel, "MAC :"},
    {Msg::kWizardEncryptionLabel, "Encryption :"},
    {Msg::kWizardSignalLabel, "Signal :"},
    {Msg::kWizardPasswordLabel, "Please enter the wifi password:"},
    {Msg::kWizardPasswordNote, "Note:\nIf the encryption method is OPEN,\nno password is required"},
    {Msg::kWizardDhcp, "Use DHCP to obtain an IP address"},
    {Msg::kWizardIpLabel, "IP Addr:"},
    {Msg::kWizardMaskLabel, "Subnet mask:"},
    {Msg::kWizardGatewayLabel, "Gateway:"},
    {Msg::kWizardDnsLabel, "DNS:"},
    {Msg::kWizardModify, "Modify network parameters"},
    {Msg::kWizardRestart, "Restart the WIFI module"},
    {Msg::kWizardPageScan, "Scan"},
    {Msg::kWizardPagePassword, "Password"},
    {Msg::kWizardPageAddress, "Address"},
    {Msg::kWizardScanning, "Scanning\u2026"},
    {Msg::kWizardApDetail, "channel %1, signal %2"},
    {Msg::kWizardIncompleteEntry, "(incomplete access point line %1)"},
    {Msg::kWizardIncompleteLine,
     "Access point line %1 has fewer than five fields; it cannot be chosen."},
    {Msg::kWizardIncompleteLines,
     "Access point lines %1 have fewer than five fields; they cannot be chosen."},
    {Msg::kWizardSelectAp, "Please select an AP site to connect to"},
    {Msg::kWizardScanFirst, "Please scan for WIFI hotspots first"},
    {Msg::kWizardConfigured,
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
