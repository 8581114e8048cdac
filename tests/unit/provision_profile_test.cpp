// Batch profiles for qx740ctl apply: what a hand-edited profile sets, and
// every way it is refused, each named by file and line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QStringEncoder>
#include <filesystem>

#include "protocol/record_builders.h"
#include "provision/profile.h"
#include "provision_input_files.h"

namespace {

using qx740::provision::InputProblem;
using qx740::provision::LoadProfile;
using qx740::provision::Profile;
using qx740::test::InputFolder;
using qx740::test::Printed;
using testing::ElementsAre;
using testing::ElementsAreArray;

using namespace std::string_literals;
using namespace std::string_view_literals;

// UTF-16LE with its byte-order mark, unit by unit (a lone surrogate as
// given).
std::string Utf16(std::u16string_view units) {
  // The mark is FF FE because the low byte of each unit comes first. The literal holds no zero
  // byte, so building the string from a plain char pointer takes both bytes.
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : units) {
    // Low byte before high: u'[' (0x005B) gives 5B 00, and the lone surrogate 0xDC00 gives 00 DC.
    // Units go through unchecked, which is what lets a row hand the loader text that is not valid
    // UTF-16. Appending char by char also keeps the zero bytes that a C string would end at.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

class ProfileTest : public testing::Test {
 protected:
  // Writes the text as profile.ini in the test's folder and loads it from there, so relative
  // firmware paths resolve against that folder and messages carry its path. Problems are added to
  // problems_, which is not cleared here: a test that loads twice sees the problems of both loads
  // together.
  std::optional<Profile> Load(const std::string& text) {
    return LoadProfile(folder_.Write("profile.ini", text, 0644), problems_);
  }

  InputFolder folder_;
  std::vector<InputProblem> problems_;
};

// One profile with all five sections, which also mixes in both comment styles, section and key
// names in capitals, and quoted text. The firmware files have to exist before Load, because
// loading reads them.
TEST_F(ProfileTest, ReadsEverySection) {
  folder_.Write("a.bin", "AAAA");
  std::filesystem::create_directory(folder_.Path("fw"));
  folder_.Write("fw/b.bin", "BB");
  const auto profile = Load(
      "; shop defaults\n"
      "[Wired]\n"
      "IP = 192.168.1.20\n"
      "mask = 255.255.255.0\n"
      "gateway = 192.168.1.1\n"
      "dns = 192.168.1.1\n"
      "# the shop's network\n"
      "[wifi]\n"
      "ssid = \" Shop WiFi \"\n"
      "dhcp = yes\n"
      "[remote]\n"
      "app_id = app-1\n"
      "server_url = mqtt://a.example\\nmqtt://b.example\n"
      "device_sn = SN-0001\n"
      "[firmware]\n"
      "file = fw/b.bin\n"
      "file = a.bin\n"
      "[finish]\n"
      "restart = true\n");
  ASSERT_TRUE(profile) << testing::PrintToString(Printed(problems_));
  EXPECT_TRUE(problems_.empty());
  ASSERT_TRUE(profile->wired);
  // The section gives no dhcp key, so addresses alone mean a fixed address.
  EXPECT_FALSE(profile->wired->dhcp);
  // The texts stand in the order ip, mask, gateway, dns. Code that picks one by index, such as
  // texts[0] for the ip, relies on that order.
  EXPECT_THAT(profile->wired->texts,
              ElementsAre("192.168.1.20", "255.255.255.0", "192.168.1.1", "192.168.1.1"));
  // The quotation marks are dropped but the blanks inside them stay. They are part of the
  // network's name, so trimming them would name a different network.
  EXPECT_EQ(profile->wifiSsid, " Shop WiFi ");
  ASSERT_TRUE(profile->wifiAddress);
  EXPECT_TRUE(profile->wifiAddress->dhcp);
  ASSERT_TRUE(profile->remote);
  // The profile text has no cfgfile key; this is the value a [remote] section gets without one.
  EXPECT_EQ(profile->remote->cfgfile, "mqtt.ini");
  EXPECT_EQ(profile->remote->appId, "app-1");
  // In the profile the break is spelt as a backslash and an n, since an ini value ends with its
  // line. Loading turns that into a line break, and ServerUrlToBox writes it as CR LF.
  EXPECT_EQ(qx740::ServerUrlToBox(profile->remote->serverUrl),
            "mqtt://a.example\r\nmqtt://b.example");
  EXPECT_EQ(profile->remote->deviceSn, "SN-0001");
  // In the order given, relative to the profile's folder.
  // Kept as read while checking, for the upload to send.
  std::vector<std::string> files;
  // Path and content are joined into one string per file, so a single matcher checks the order,
  // the resolved path and the bytes that were read.
  for (const auto& file : *profile->firmware)
    files.push_back(file.path + " " + std::string(file.Bytes().begin(), file.Bytes().end()));
  EXPECT_THAT(files,
              ElementsAre(folder_.Path("fw/b.bin") + " BB", folder_.Path("a.bin") + " AAAA"));
  EXPECT_TRUE(profile->restart);
  // Both answers follow from what the profile holds: an ssid calls for the WiFi password, and a
  // [remote] section calls for the app key.
  EXPECT_TRUE(profile->NeedsWifiPassword());
  EXPECT_TRUE(profile->NeedsAppKey());
}

// A section that is left out has to stay distinguishable from one with empty values, so that
// applying the profile changes nothing there. The optional members are therefore tested for being
// unset, not for being empty.
TEST_F(ProfileTest, LeavesAbsentSectionsAlone) {
  const auto profile = Load("[wifi]\nssid=Shop\n");
  ASSERT_TRUE(profile);
  EXPECT_FALSE(profile->wired);
  EXPECT_EQ(profile->wifiSsid, "Shop");
  EXPECT_FALSE(profile->wifiAddress);  // join only
  EXPECT_FALSE(profile->remote);
  // The firmware list can be dereferenced even without a [firmware] section; it is then an empty
  // list, unlike the optional sections around it.
  EXPECT_TRUE(profile->firmware->empty());
  EXPECT_FALSE(profile->restart);
  EXPECT_FALSE(profile->NeedsAppKey());

  // The reverse case: [wifi] with address settings but no ssid. The section alone does not call
  // for a password; only an ssid does.
  const auto addressOnly = Load("[wifi]\ndhcp=1\n");
  ASSERT_TRUE(addressOnly);
  EXPECT_FALSE(addressOnly->wifiSsid);
  EXPECT_FALSE(addressOnly->NeedsWifiPassword());
  EXPECT_TRUE(addressOnly->wifiAddress->dhcp);
}

TEST_F(ProfileTest, ReadsWindowsFiles) {
  // If the CR stayed on the line, "Yes\r" would not be read as yes and "config.ini\r" would be
  // kept as the file name, so these values also show that it is removed.
  const std::string crlf =
      "[finish]\r\nrestart = Yes\r\n[remote]\r\ncfgfile=config.ini\r\n"
      "app_id=x\r\nserver_url=u\r\n";
  auto profile = Load(crlf);
  ASSERT_TRUE(profile);
  EXPECT_TRUE(profile->restart);
  EXPECT_EQ(profile->remote->cfgfile, "config.ini");

  // The encoder writes no byte-order mark by default, so the mark is put in front by hand. Its
  // length is given explicitly, as the bytes are data and not text.
  QStringEncoder utf16(QStringConverter::Utf16LE);
  const QByteArray wide =
      QByteArray("\xFF\xFE", 2) + QByteArray(utf16(QStringLiteral("[wifi]\r\nssid=Caf\u00e9\r\n")));
  profile = Load(wide.toStdString());
  ASSERT_TRUE(profile);
  // The expected name is converted with the local 8-bit encoding because that is the form the
  // profile holds. Comparing with fixed UTF-8 bytes would tie the test to one locale.
  EXPECT_EQ(profile->wifiSsid, QStringLiteral("Caf\u00e9").toLocal8Bit().toStdString());
}

// A line break in the server URL goes as CR LF, two of the field's 256 bytes.
TEST_F(ProfileTest, CountsEachUrlLineBreakAsTwoBytes) {
  // Exactly at the limit: 254 letters plus one break that goes out as two bytes makes 256. If the
  // break counted as one byte, the 257-byte text below, with one more letter, would pass as 256.
  const std::string fits = std::string(254, 'u') + "\\n";
  auto profile = Load("[remote]\napp_id=a\nserver_url=" + fits + "\n");
  ASSERT_TRUE(profile);
  EXPECT_EQ(qx740::ServerUrlToBox(profile->remote->serverUrl).size(), 256u);

  profile = Load("[remote]\napp_id=a\nserver_url=u" + fits + "\n");
  EXPECT_FALSE(profile);
  // problems_ holds the outcome of both loads, so a single entry also proves that the first one
  // reported nothing. The line is 3 because the header and app_id come first.
  EXPECT_THAT(Printed(problems_), ElementsAre(folder_.Path("profile.ini") +
                                              ":3: The Server URL is longer than 256 bytes."));
}

struct BadProfile {
  const char* name;
  // A std::string and not a char pointer, because some rows hold zero bytes that would end a C
  // string early.
  std::string text;
  std::vector<std::string> expected;  // "LINE: message"; "{dir}" is the profile's folder
};

// Failures name the row, not its bytes.
inline void PrintTo(const BadProfile& row, std::ostream* os) {
  *os << row.name;
}

// Takes Load, folder_ and problems_ from ProfileTest, and adds the table row as the parameter.
class BadProfileTest : public ProfileTest, public testing::WithParamInterface<BadProfile> {};

// A complete and valid set of addresses. Rows append it so that the fault under test is the only
// one reported. It has to stay above the table, since objects in one source file are initialised
// from top to bottom.
const std::string kAddresses = "ip=10.0.0.5\nmask=255.0.0.0\ngateway=10.0.0.1\ndns=10.0.0.1\n";

const BadProfile kBadProfiles[] = {
    {"UnknownSection",
     "[wird]\ndhcp=yes\n",
     {"1: unknown section [wird]; the sections are [wired], [wifi], [remote], [firmware] and "
      "[finish]"}},
    {"UnknownKey",
     "[wired]\ndhcp=no\nipaddr=10.0.0.5\n" + kAddresses,
     {"3: unknown key 'ipaddr' in [wired]; its keys are dhcp, ip, mask, gateway, dns"}},
    {"KeyTwice",
     "[wired]\nip=10.0.0.5\nIP=10.0.0.6\nmask=255.0.0.0\ngateway=10.0.0.1\n"
     "dns=10.0.0.1\n",
     {"3: 'ip' given twice in [wired] (first on line 2)"}},
    {"SectionTwice",
     "[finish]\nrestart=no\n[FINISH]\n",
     {"3: section [finish] given twice (first on line 1)"}},
    {"KeyOutsideSection",
     "ssid=Shop\n[wifi]\nssid=Shop\n",
     {"1: key 'ssid' comes before any section"}},
    {"NotAKeyLine",
     "[wired]\ndhcp yes\n",
     {"1: [wired] is empty; give dhcp = yes, or ip, mask, gateway and dns",
      "2: expected [section], key = value or a comment"}},
    {"WrongIp",
     "[wired]\nip=10.0.0.256\nmask=255.0.0.0\ngateway=10.0.0.1\ndns=10.0.0.1\n",
     {"2: Wrong IP address entered"}},
    {"WrongWifiMask",
     "[wifi]\nip=10.0.0.5\nmask=255.0.0\ngateway=10.0.0.1\ndns=10.0.0.1\n",
     {"3: Wrong mask address entered"}},
    {"MissingGateway",
     "[wired]\nip=10.0.0.5\nmask=255.0.0.0\ndns=10.0.0.1\n",
     {"1: Wrong gw address entered"}},
    {"DhcpWithAddress",
     "[wired]\ndhcp=yes\nip=10.0.0.5\n",
     {"2: dhcp = yes cannot be combined with ip, mask, gateway or dns"}},
    {"DhcpNotYesNo",
     "[wired]\ndhcp=maybe\n" + kAddresses,
     {"2: dhcp must be yes or no (true/false, 1/0), not 'maybe'"}},
    {"EmptyWired",
     "[wired]\n; nothing yet\n",
     {"1: [wired] is empty; give dhcp = yes, or ip, mask, gateway and dns"}},
    {"EmptyWifi",
     "[wifi]\n",
     {"1: [wifi] is empty; give ssid, dhcp = yes, or ip, mask, gateway and dns"}},
    {"EmptySsid",
     "[wifi]\nssid=\n",
     {"2: the SSID is empty; give the name of the network to join"}},
    {"SsidTooLong",
     "[wifi]\nssid=" + std::string(65, 's') + "\n",
     {"2: The SSID is longer than 64 bytes."}},
    {"SecretInProfile",
     "[wifi]\nssid=Shop\npassword=hunter2\n",
     {"3: secrets do not belong in the profile: give wifi_password in the secrets file or "
      "its environment variable"}},
    {"RemoteWithoutAppId",
     "[remote]\nserver_url=u\n",
     {"1: [remote] needs app_id: the box takes all remote-printing parameters at once"}},
    {"AppIdTooLong",
     "[remote]\napp_id=" + std::string(129, 'a') + "\nserver_url=u\n",
     {"2: The App ID is longer than 128 bytes."}},
    {"CfgFileTooLong",
     "[remote]\ncfgfile=" + std::string(33, 'c') + "\napp_id=a\nserver_url=u\n",
     {"2: The config file name is longer than 32 bytes."}},
    {"DeviceSnTooLong",
     "[remote]\napp_id=a\nserver_url=u\ndevice_sn=" + std::string(33, 'n') + "\n",
     {"4: The Device SN is longer than 32 bytes."}},
    {"NoFirmwareFile", "[firmware]\n", {"1: [firmware] lists no file"}},
    {"MissingFirmwareFile",
     "[firmware]\nfile=missing.bin\n",
     {"2: cannot read {dir}/missing.bin: No such file or directory"}},
    {"FirmwareDirectory", "[firmware]\nfile=.\n", {"2: cannot read {dir}: it is a directory"}},
    {"FirmwareNameTooLong",
     "[firmware]\nfile=" + std::string(33, 'f') + "\n",
     {"2: The file name " + std::string(33, 'f') + " is longer than 32 bytes."}},
    {"EmptyFirmwarePath",
     "[firmware]\nfile=\n",
     {"2: file is empty; give the firmware file's path"}},
    {"RestartMissing", "[finish]\n", {"1: [finish] needs restart = yes or no"}},
    {"RestartNotYesNo",
     "[finish]\nrestart=later\n",
     {"2: restart must be yes or no (true/false, 1/0), not 'later'"}},
    // The box's fixed fields end at the first zero byte.
    {"NulInValue",
     "[remote]\napp_id=a\nserver_url=u\ndevice_sn=QX\0A\n"s,
     {"4: the line holds a NUL character (a zero byte), where the box would cut the text "
      "short"}},
    {"NulInUtf16",
     Utf16(u"[wifi]\r\nssid=Shop\0Back\r\n"sv),
     {"2: the line holds a NUL character (a zero byte), where the box would cut the text "
      "short"}},
    // Windows-1252 "Caf\xE9" would reach the box as a replacement character.
    {"NotUtf8",
     "[wifi]\nssid=Caf\xE9\n[remote]\napp_id=\xF4\x90\x80\x80\nserver_url=u\n",
     {"2: the line is not valid UTF-8 text; save the file as UTF-8",
      "4: the line is not valid UTF-8 text; save the file as UTF-8"}},
    {"NotUtf16",
     Utf16(u"[wifi]\r\nssid=Caf\xDC00\r\n"),
     {"2: the line is not valid UTF-16 text; save the file as UTF-8"}},
    // Found by different checks, reported in the file's order, all of them.
    {"AllInFileOrder",
     "[wired]\nip=1.2.3.4.5\nmask=255.0.0.0\ngateway=10.0.0.1\ndns=10.0.0.1\n[wifi]\nsid=Shop\n"
     "[remote]\napp_id=" +
         std::string(129, 'a') + "\nserver_url=u\n[finsh]\n",
     {"2: Wrong IP address entered",
      "6: [wifi] is empty; give ssid, dhcp = yes, or ip, mask, gateway and dns",
      "7: unknown key 'sid' in [wifi]; its keys are ssid, dhcp, ip, mask, gateway, dns",
      "9: The App ID is longer than 128 bytes.",
      "11: unknown section [finsh]; the sections are [wired], [wifi], [remote], [firmware] and "
      "[finish]"}},
};

// A refusal has two halves: no profile comes back, and the problems are exactly the expected ones.
// Checking only the first would let a row pass for the wrong reason.
TEST_P(BadProfileTest, IsRefusedWithFileAndLine) {
  const BadProfile& bad = GetParam();
  EXPECT_FALSE(Load(bad.text));
  std::vector<std::string> expected;
  for (const std::string& line : bad.expected) {
    // Builds the full message from the short form in the table: "2: Wrong IP address entered"
    // becomes the profile's path, a colon and that text. Expand puts the folder's real path in
    // place of {dir}, which differs from run to run.
    expected.push_back(folder_.Path("profile.ini") + ":" + folder_.Expand(line));
  }
  // Matches number and order as well as text, so a follow-on problem caused by the first one fails
  // the row.
  EXPECT_THAT(Printed(problems_), ElementsAreArray(expected));
}

// The row's name becomes part of the test's name, so it must be unique in the table and consist of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Table, BadProfileTest, testing::ValuesIn(kBadProfiles),
                         [](const auto& info) { return std::string(info.param.name); });

// However it is spelt (another path, a hard link), a file listed again is
// read once and its bytes shared: a large file listed eight times is held
// once, not eight times. Each listing keeps its own path and name.
TEST_F(ProfileTest, SharesAFirmwareFileListedAgain) {
  const std::string a = folder_.Write("a.bin", "AAAA");
  std::filesystem::create_directory(folder_.Path("fw"));
  // A hard link gives the same file a second path that no tidying of the path text can reveal.
  // Only the identity of the file on disk shows that the two are one.
  std::filesystem::create_hard_link(a, folder_.Path("fw/linked.bin"));
  folder_.Write("b.bin", "BB");
  // Six listings of two files. Indexes 0, 2, 3 and 4 are a.bin as a plain name, through fw/.., by
  // full path and by hard link; 1 and 5 are b.bin.
  const auto profile = Load("[firmware]\nfile=a.bin\nfile=b.bin\nfile=fw/../a.bin\nfile=" + a +
                            "\nfile=fw/linked.bin\nfile=./b.bin\n");
  ASSERT_TRUE(profile) << testing::PrintToString(Printed(problems_));
  const std::vector<qx740::FirmwareFile>& files = *profile->firmware;
  std::vector<std::string> listed;
  for (const auto& file : files)
    listed.push_back(file.path + " " + file.name + " " +
                     std::string(file.Bytes().begin(), file.Bytes().end()));
  // Spellings with .. or ./ come out as the tidied path, while the hard link keeps its own path
  // and its own name, linked.bin.
  EXPECT_THAT(listed,
              ElementsAre(a + " a.bin AAAA", folder_.Path("b.bin") + " b.bin BB", a + " a.bin AAAA",
                          a + " a.bin AAAA", folder_.Path("fw/linked.bin") + " linked.bin AAAA",
                          folder_.Path("b.bin") + " b.bin BB"));
  // Equal contents would also be true of separate copies. Only the same data address shows that
  // the bytes are held once.
  for (const size_t again : {2, 3, 4})
    EXPECT_EQ(files[again].Bytes().data(), files[0].Bytes().data()) << "file " << again;
  EXPECT_EQ(files[5].Bytes().data(), files[1].Bytes().data());
  // Guards against the opposite mistake, where different files would end up sharing one buffer.
  EXPECT_NE(files[1].Bytes().data(), files[0].Bytes().data());
}

// A file that cannot be opened has no line to name, so the message goes from the path straight to
// the reason.
TEST_F(ProfileTest, NamesAnUnreadableProfile) {
  std::vector<InputProblem> problems;
  EXPECT_FALSE(LoadProfile(folder_.Path("none.ini"), problems));
  EXPECT_THAT(Printed(problems), ElementsAre(folder_.Path("none.ini") +
                                             ": cannot read it: No such file or directory"));
}

}  // namespace
