// The secrets of a batch profile: a file only its owner can reach, or the
// environment; only what the profile needs is required, and no message
// ever holds a secret.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "provision/profile.h"
#include "provision_input_files.h"

namespace {

using qx740::provision::InputProblem;
using qx740::provision::LoadSecrets;
using qx740::provision::Profile;
using qx740::provision::RemoteSettings;
using qx740::provision::Secrets;
using qx740::test::InputFolder;
using qx740::test::Printed;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using namespace std::string_literals;

// Distinctive texts, so that finding one in a message can only mean that the secret itself leaked
// into it. Both are shorter than the limits, so they are accepted as they are.
const char kPassword[] = "pw-9f8e7d";
const char kAppKey[] = "key-1a2b3c";

// The smallest profile that calls for both secrets: an ssid for the WiFi password, and a [remote]
// section for the app key. The section's contents do not matter here, only that it is present, so
// an empty RemoteSettings is enough.
Profile NeedsBoth() {
  Profile profile;
  profile.path = "shop.ini";
  profile.wifiSsid = "Shop";
  profile.remote = RemoteSettings{};
  return profile;
}

class SecretsTest : public testing::Test {
 protected:
  // Runs after each test of this fixture and of those derived from it, and searches the collected
  // problems for both secrets. It sees only problems_, so a new test has to pass that vector to
  // LoadSecrets; problems put in a local one would escape the search.
  void TearDown() override {
    for (const std::string& problem : Printed(problems_)) {
      EXPECT_THAT(problem, Not(HasSubstr(kPassword)));
      EXPECT_THAT(problem, Not(HasSubstr(kAppKey)));
    }
  }

  // The default mode, 0600, is one the loader accepts, and the default profile needs both secrets.
  // A test that changes neither can therefore only be refused for the text it writes.
  std::optional<Secrets> LoadFile(const std::string& text, mode_t mode = 0600,
                                  const Profile& profile = NeedsBoth()) {
    return LoadSecrets(folder_.Write("secrets.ini", text, mode), profile, problems_);
  }

  std::string At(const std::string& what) const { return folder_.Path("secrets.ini") + what; }

  InputFolder folder_;
  std::vector<InputProblem> problems_;
};

const std::string kBoth =
    std::string("wifi_password = ") + kPassword + "\napp_key = " + kAppKey + "\n";

// Also covers CR LF line ends, a [Secrets] header and a key in other letter cases, and comments of
// both kinds between the keys.
TEST_F(SecretsTest, ReadsAPrivateFile) {
  const auto secrets = LoadFile("; shop\r\n[Secrets]\r\nWIFI_PASSWORD = \" " +
                                std::string(kPassword) + " \"\r\n# none yet\r\napp_key =\r\n");
  ASSERT_TRUE(secrets) << testing::PrintToString(Printed(problems_));
  // Quotation marks keep the outer blanks, which may belong to the password.
  EXPECT_EQ(secrets->wifiPassword, " " + std::string(kPassword) + " ");
  // A key with nothing after it counts as given, so no problem is reported even though the profile
  // needs it. Leaving the key out altogether is what gets refused.
  EXPECT_EQ(secrets->appKey, "");  // given, empty
}

struct FileMode {
  const char* name;
  mode_t mode;
  // Serves as both the switch and the expectation: the test takes the accepting branch when this
  // is empty, and otherwise expects this text after the path.
  std::string reason;  // empty: accepted
};

// Failures name the row, not its bytes.
inline void PrintTo(const FileMode& row, std::ostream* os) {
  *os << row.name;
}

class SecretsModeTest : public SecretsTest, public testing::WithParamInterface<FileMode> {};

// The content is the same valid text for all rows, so the mode alone decides the outcome.
TEST_P(SecretsModeTest, RefusesAFileOthersCanReach) {
  const FileMode& row = GetParam();
  const auto secrets = LoadFile(kBoth, row.mode);
  if (row.reason.empty()) {
    ASSERT_TRUE(secrets);
    EXPECT_EQ(secrets->wifiPassword, kPassword);
    EXPECT_EQ(secrets->appKey, kAppKey);
    EXPECT_TRUE(problems_.empty());
  } else {
    EXPECT_FALSE(secrets);
    EXPECT_THAT(Printed(problems_), ElementsAre(At(": " + row.reason)));
  }
}

// The wording depends on which bits are set. Modes 0644 and 0640 have a read bit for group or
// others and are called readable; 0620 has only group write, so it is "open to" them. 0400 passes,
// since the owner need not be able to write.
INSTANTIATE_TEST_SUITE_P(
    Table, SecretsModeTest,
    testing::Values(
        FileMode{"Private", 0600, ""}, FileMode{"OwnerReadOnly", 0400, ""},
        FileMode{"WorldReadable", 0644,
                 "cannot read it: it is readable by group or others (mode 0644); chmod 600 it"},
        FileMode{"GroupReadable", 0640,
                 "cannot read it: it is readable by group or others (mode 0640); chmod 600 it"},
        FileMode{"GroupWritable", 0620,
                 "cannot read it: it is open to group or others (mode 0620); chmod 600 it"}),
    [](const auto& info) { return std::string(info.param.name); });

// The link's target holds valid secrets, so the refusal comes from the link and not from the
// content. LoadSecrets is called directly because LoadFile would write a regular file at that
// path.
TEST_F(SecretsTest, RefusesALink) {
  const std::string target = folder_.Write("real.ini", kBoth);
  const std::string link = folder_.Path("secrets.ini");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(LoadSecrets(link, NeedsBoth(), problems_));
  EXPECT_THAT(Printed(problems_),
              ElementsAre(link + ": cannot read it: it is a symbolic link; give the file itself"));
}

TEST_F(SecretsTest, RefusesAnotherUsersFile) {
  // Giving a file away takes root's rights. The expected message also names uid 0 as the reader,
  // which holds only when the test runs as root.
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string path = folder_.Write("secrets.ini", kBoth);
  // The uid only has to differ from the reader's own. The owner is checked apart from the mode: a
  // file can be closed to group and others and still belong to somebody else.
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(LoadSecrets(path, NeedsBoth(), problems_));
  EXPECT_THAT(Printed(problems_),
              ElementsAre(path + ": cannot read it: it belongs to uid 65534, not to you (uid 0); "
                                 "it must be your own file"));
}

TEST_F(SecretsTest, NamesEveryProblemOfTheFileWithoutItsSecrets) {
  const std::string longPassword = kPassword + std::string(32, 'x');
  EXPECT_FALSE(LoadFile("wifi_password=" + longPassword + "\nwifi_key=" + kAppKey + "\n[other]\n" +
                        kAppKey + "\nwifi_password=" + kPassword + "\n"));
  EXPECT_THAT(Printed(problems_),
              ElementsAre(At(":1: The password is longer than 32 bytes."),
                          At(":2: unknown key (its text is not shown: it may be a secret); "
                             "the keys are wifi_password and app_key"),
                          At(":3: unknown section; the keys go before any section or in "
                             "[secrets]"),
                          At(":4: the line is not key = value, [secrets] or a comment (its "
                             "text is not shown: it may be a secret)"),
                          At(": no app_key, which the profile's [remote] needs (write "
                             "app_key = for an empty one)")));
}

// A line the reader cannot take is named by its number alone: its text may
// be a secret, whole or in part, in any letter case.
struct UnshownLine {
  const char* name;
  std::string line;    // the file's line 3, after both secrets
  // Not always the whole line: for a line with a zero byte it can be just the part behind it, and
  // for the Base64 row it is the text without the trailing equals signs.
  std::string hidden;  // what no message may hold
  std::string message;
};

// Failures name the row, not its bytes.
inline void PrintTo(const UnshownLine& row, std::ostream* os) {
  *os << row.name;
}

// Inherits TearDown as well, so these messages are searched for the two usual secrets in addition
// to the row's own hidden text.
class SecretsUnshownLineTest : public SecretsTest,
                               public testing::WithParamInterface<UnshownLine> {};

const std::string kNotKeyValue =
    "the line is not key = value, [secrets] or a comment (its text is not shown: it may be a "
    "secret)";
const std::string kUnknownKey =
    "unknown key (its text is not shown: it may be a secret); the keys are wifi_password and "
    "app_key";
const std::string kNul =
    "the line holds a NUL character (a zero byte), where the box would cut the text short";

// The rows with a zero byte need the s suffix; without it the string would end at that byte and
// the rest of the line would be missing from the test.
const UnshownLine kUnshownLines[] = {
    // Base64 padding makes "key=" of a key pasted alone.
    {"Base64KeyAlone", "dGhpc2lzbXlrZXk9PQ==", "dGhpc2lzbXlrZXk9PQ", kUnknownKey},
    {"ValueAlone", "Secret-Value-77", "Secret-Value-77", kNotKeyValue},
    {"ValueWithoutKey", "= Secret-Value-77", "Secret-Value-77", kNotKeyValue},
    {"SecretAsKey", "Secret-Value-77 = x", "Secret-Value-77", kUnknownKey},
    {"SecretAsSection", "[Secret-Value-77]", "Secret-Value-77",
     "unknown section; the keys go before any section or in [secrets]"},
    // Refused once, for the NUL, whatever else the NUL makes of the line.
    {"NulInValue", "wifi_key = Secret\0Value-77"s, "Value-77", kNul},
    {"NulInKey", "app\0key = Secret-Value-77"s, "Secret-Value-77", kNul},
};

TEST_P(SecretsUnshownLineTest, NamesTheLineWithoutItsText) {
  const UnshownLine& row = GetParam();
  EXPECT_FALSE(LoadFile(kBoth + row.line + "\n"));
  EXPECT_THAT(Printed(problems_), ElementsAre(At(":3: " + row.message)));
  std::string hidden = row.hidden;
  // Both sides are put in lower case, so a message that repeats the text with its letters changed
  // is still caught. The cast to unsigned char is required: tolower is undefined for a negative
  // char.
  for (char& c : hidden)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Taken by value because the text is changed for the comparison.
  for (std::string problem : Printed(problems_)) {
    for (char& c : problem)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_THAT(problem, Not(HasSubstr(hidden)));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SecretsUnshownLineTest, testing::ValuesIn(kUnshownLines),
                         [](const auto& info) { return std::string(info.param.name); });

// The box's fixed fields end at the first zero byte: a secret with one in
// it would reach the box cut short.
TEST_F(SecretsTest, RefusesASecretHoldingANul) {
  // The s suffixes keep the text whole, since a plain literal would end at its first zero byte.
  // One zero byte stands in the middle of a value and one at the very end, and both are refused.
  // Neither secret is then also reported as missing.
  EXPECT_FALSE(
      LoadFile("wifi_password = "s + kPassword + "\0x\r\napp_key = "s + kAppKey + "\0\n"s));
  EXPECT_THAT(Printed(problems_), ElementsAre(At(":1: " + kNul), At(":2: " + kNul)));
}

// The repeated value is identical and still refused, so the check goes by the key and not by
// whether the values differ. The message gives the line of the first one as well.
TEST_F(SecretsTest, RefusesAKeyGivenTwice) {
  EXPECT_FALSE(LoadFile(kBoth + "app_key=" + kAppKey + "\n"));
  EXPECT_THAT(Printed(problems_), ElementsAre(At(":3: app_key given twice (first on line 2)")));
}

TEST_F(SecretsTest, RequiresOnlyWhatTheProfileNeeds) {
  Profile joinOnly;
  joinOnly.path = "join.ini";
  joinOnly.wifiSsid = "Shop";
  // No app_key in the file and no complaint, because this profile has no [remote] section.
  auto secrets = LoadFile(std::string("wifi_password=") + kPassword + "\n", 0600, joinOnly);
  ASSERT_TRUE(secrets);
  EXPECT_EQ(secrets->wifiPassword, kPassword);

  // The other way round: an app_key that the profile has no use for is let through, but it does
  // not make up for the missing password. One problem in total also shows that the first load left
  // none.
  secrets = LoadFile(std::string("app_key=") + kAppKey + "\n", 0600, joinOnly);
  EXPECT_FALSE(secrets);
  EXPECT_THAT(Printed(problems_),
              ElementsAre(At(": no wifi_password, which the profile's [wifi] ssid needs "
                             "(write wifi_password = for an empty one)")));
}

// The standard leaves a moved-from string in an unspecified state, so emptiness is a promise of
// Secrets that this test pins down. The optional itself still holds a value after the move, which
// is why its members can be read.
TEST_F(SecretsTest, MovingLeavesNothingBehind) {
  auto secrets = LoadFile(kBoth);
  ASSERT_TRUE(secrets);
  Secrets moved(std::move(*secrets));
  EXPECT_EQ(moved.wifiPassword, kPassword);
  EXPECT_EQ(moved.appKey, kAppKey);
  EXPECT_TRUE(secrets->wifiPassword.empty());
  EXPECT_TRUE(secrets->appKey.empty());
}

// The environment stands in when no secrets file is given.
class SecretsFromEnvironmentTest : public SecretsTest {
 protected:
  // Variables set in the shell that started the tests would otherwise decide the result. Clearing
  // again at the end keeps these values from later tests in the same process.
  void SetUp() override { Clear(); }
  void TearDown() override {
    Clear();
    // This override hides the base version, so it has to call it; without the call the search for
    // leaked secrets would not run for these tests.
    SecretsTest::TearDown();
  }
  static void Clear() {
    unsetenv("QX740_WIFI_PASSWORD");
    unsetenv("QX740_APP_KEY");
  }
};

TEST_F(SecretsFromEnvironmentTest, TakesBothVariables) {
  setenv("QX740_WIFI_PASSWORD", kPassword, 1);
  setenv("QX740_APP_KEY", kAppKey, 1);
  // An empty path is what selects the environment.
  const auto secrets = LoadSecrets("", NeedsBoth(), problems_);
  ASSERT_TRUE(secrets);
  EXPECT_EQ(secrets->wifiPassword, kPassword);
  EXPECT_EQ(secrets->appKey, kAppKey);
}

// A variable set to nothing counts as given, like an empty key in the file. The loader therefore
// has to tell an empty variable from an unset one, as the next test's message for the unset one
// shows.
TEST_F(SecretsFromEnvironmentTest, AnEmptyVariableIsGiven) {
  setenv("QX740_WIFI_PASSWORD", "", 1);  // an open network
  setenv("QX740_APP_KEY", "", 1);
  const auto secrets = LoadSecrets("", NeedsBoth(), problems_);
  ASSERT_TRUE(secrets);
  EXPECT_EQ(secrets->wifiPassword, "");
  EXPECT_EQ(secrets->appKey, "");
}

// With no file to name, the variable's name takes the place of path and line. The password is 41
// bytes long and the app key is unset, and both are reported in one go.
TEST_F(SecretsFromEnvironmentTest, NamesWhatIsMissingOrTooLong) {
  setenv("QX740_WIFI_PASSWORD", (kPassword + std::string(32, 'x')).c_str(), 1);
  EXPECT_FALSE(LoadSecrets("", NeedsBoth(), problems_));
  EXPECT_THAT(Printed(problems_),
              ElementsAre("QX740_WIFI_PASSWORD: The password is longer than 32 bytes.",
                          "QX740_APP_KEY: not set, and the profile's [remote] needs it; set it "
                          "(empty for an empty one) or give --secrets FILE"));
}

TEST_F(SecretsFromEnvironmentTest, IgnoresWhatTheProfileDoesNotNeed) {
  // Too long on purpose: the previous test shows this value is refused when it is needed. Here it
  // must cause no problem, since a wired-only profile asks for no secret.
  setenv("QX740_WIFI_PASSWORD", (kPassword + std::string(32, 'x')).c_str(), 1);
  Profile wiredOnly;
  wiredOnly.path = "wired.ini";
  wiredOnly.wired = qx740::AddressEntry{true, {}};
  const auto secrets = LoadSecrets("", wiredOnly, problems_);
  ASSERT_TRUE(secrets);
  // The unneeded value is not merely left unchecked; it is not taken over either.
  EXPECT_TRUE(secrets->wifiPassword.empty());
}

}  // namespace
