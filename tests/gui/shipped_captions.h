/*
 * Holds two constant sets of interface texts, one Chinese and one English, and picks one by
 * language code. Each set is built on the first call of its function and handed out by const
 * reference, so all users of the header share one instance that lives until the program ends.
 * Captions are looked up by control name, while the title and the two saved messages belong to no
 * control in the map and have fields of their own. Both sets list the same 30 control names, so a
 * test can run the same checks in either language.
 */
#pragma once
// What the window must show in each language, written out by hand: a fault
// in reading the language file (section, key case, encoding, quotes, the
// combo box's # items) shows up as a difference here, which a comparison
// with values read from the same file by similar code would not show.

#include <QString>
#include <map>

namespace qx740::test {

// The sets below fill this by position, not by field name. The first three fields have the same
// type, so swapping two of them here or in an initialiser still compiles and only shows up as a
// wrong text in a test.
struct ShippedTexts {
  QString title;
  QString networkSaved;                 // M1
  QString remoteSaved;                  // M2
  // The map is reached through a const reference, so look names up with at() or find(); operator[]
  // does not compile on it. A name listed twice in an initialiser compiles too and leaves just one
  // entry.
  std::map<QString, QString> captions;  // by control name
};

// The combo box entry keeps the raw value from the language file: "mqtt.ini#config.ini" stands for
// two items, so a test has to split it at # before comparing it with what the box shows.
inline const ShippedTexts& ChineseTexts() {
  // A static local of an inline function is one object across all source files that include the
  // header, and its initialisation is thread-safe.
  static const ShippedTexts texts{
      QStringLiteral("QX740 打印服务器配置工具"),
      QStringLiteral("网络参数配置成功。"),
      QStringLiteral("远程打印参数已保存。"),
      {
          {QStringLiteral("lbl7"), QStringLiteral("中文")},
          {QStringLiteral("lbl8"), QStringLiteral("|")},
          {QStringLiteral("lbl9"), QStringLiteral("ENG")},
          {QStringLiteral("ts1"), QStringLiteral("设备列表")},
          {QStringLiteral("btn_next1"), QStringLiteral("显示已连接的USB打印机")},
          {QStringLiteral("btn6"), QStringLiteral("版本")},
          {QStringLiteral("btn_restart"), QStringLiteral("重启")},
          {QStringLiteral("ts2"), QStringLiteral("参数配置")},
          {QStringLiteral("grp1"), QStringLiteral("设备网络参数设置")},
          {QStringLiteral("lbl1"), QStringLiteral("IP地址:")},
          {QStringLiteral("lbl2"), QStringLiteral("子网掩码:")},
          {QStringLiteral("lbl3"), QStringLiteral("网关:")},
          {QStringLiteral("lbl4"), QStringLiteral("DNS:")},
          {QStringLiteral("lbl5"), QStringLiteral("如果产品具备WIFI功能，可以使用")},
          {QStringLiteral("chk_dhcp"), QStringLiteral("使用DHCP从网络自动获取IP地址")},
          {QStringLiteral("btn1"), QStringLiteral("应用")},
          {QStringLiteral("btn2"), QStringLiteral("WIFI配置向导")},
          {QStringLiteral("ts3"), QStringLiteral("固件升级")},
          {QStringLiteral("btn4"), QStringLiteral("打开文件")},
          {QStringLiteral("btn5"), QStringLiteral("删除")},
          {QStringLiteral("btn_upload"), QStringLiteral("上传到设备")},
          {QStringLiteral("ts4"), QStringLiteral("远程打印")},
          {QStringLiteral("lbl6"), QStringLiteral("选择配置文件:")},
          {QStringLiteral("lbl10"), QStringLiteral("应用ID:")},
          {QStringLiteral("lbl11"), QStringLiteral("序列号:")},
          {QStringLiteral("lbl12"), QStringLiteral("应用密钥:")},
          {QStringLiteral("lbl13"), QStringLiteral("服务器地址:")},
          {QStringLiteral("cbb_cfgfile"), QStringLiteral("mqtt.ini#config.ini")},
          {QStringLiteral("btn_Query"), QStringLiteral("查询")},
          {QStringLiteral("btn_SetPar"), QStringLiteral("应用")},
      }};
  return texts;
}

// lbl4, lbl7, lbl8, lbl9 and cbb_cfgfile have the same text as in the Chinese set, so they cannot
// show which language is in use. A control added to one set has to be added to the other as well.
inline const ShippedTexts& EnglishTexts() {
  static const ShippedTexts texts{
      QStringLiteral("QX740 printer server config tool"),
      QStringLiteral("Network parameters configured successfully."),
      QStringLiteral("Remote printing parameters saved."),
      {
          {QStringLiteral("lbl7"), QStringLiteral("中文")},
          {QStringLiteral("lbl8"), QStringLiteral("|")},
          {QStringLiteral("lbl9"), QStringLiteral("ENG")},
          {QStringLiteral("ts1"), QStringLiteral("Device List")},
          {QStringLiteral("btn_next1"), QStringLiteral("Display the connected USB printer")},
          {QStringLiteral("btn6"), QStringLiteral("Version")},
          {QStringLiteral("btn_restart"), QStringLiteral("Restart")},
          {QStringLiteral("ts2"), QStringLiteral("Config Parameter")},
          {QStringLiteral("grp1"), QStringLiteral("Device network parameter setting")},
          {QStringLiteral("lbl1"), QStringLiteral("IP Addr:")},
          {QStringLiteral("lbl2"), QStringLiteral("Subnet mask:")},
          {QStringLiteral("lbl3"), QStringLiteral("Gateway:")},
          {QStringLiteral("lbl4"), QStringLiteral("DNS:")},
          {QStringLiteral("lbl5"),
           QStringLiteral("If the product is equipped with WIFI function, you can")},
          {QStringLiteral("chk_dhcp"),
           QStringLiteral("Use DHCP to obtain an IP address from the network")},
          {QStringLiteral("btn1"), QStringLiteral("Apply")},
          {QStringLiteral("btn2"), QStringLiteral("WIFI configuration wizard")},
          {QStringLiteral("ts3"), QStringLiteral("Firmware update")},
          {QStringLiteral("btn4"), QStringLiteral("Open File")},
          {QStringLiteral("btn5"), QStringLiteral("Delete")},
          {QStringLiteral("btn_upload"), QStringLiteral("Upload to device")},
          {QStringLiteral("ts4"), QStringLiteral("Remote printing")},
          {QStringLiteral("lbl6"), QStringLiteral("Choose config file:")},
          {QStringLiteral("lbl10"), QStringLiteral("App ID:")},
          {QStringLiteral("lbl11"), QStringLiteral("Device SN:")},
          {QStringLiteral("lbl12"), QStringLiteral("App Key:")},
          {QStringLiteral("lbl13"), QStringLiteral("Server URL:")},
          {QStringLiteral("cbb_cfgfile"), QStringLiteral("mqtt.ini#config.ini")},
          {QStringLiteral("btn_Query"), QStringLiteral("Query")},
          {QStringLiteral("btn_SetPar"), QStringLiteral("Apply")},
      }};
  return texts;
}

// The comparison is exact: "ENG" gives English, and everything else, "eng" or an empty string
// included, gives Chinese. A mistyped code therefore does not fail here but leads to comparisons
// with the Chinese texts.
inline const ShippedTexts& ShippedTextsOf(const QString& language) {
  return language == QLatin1String("ENG") ? EnglishTexts() : ChineseTexts();
}

}  // namespace qx740::test
