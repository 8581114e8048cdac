// The worked example of docs/apply-profile.md reads as the document says:
// the profile, the secrets file and the values, taken from the document.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "protocol/record_builders.h"
#include "provision/profile.h"
#include "provision_input_files.h"

namespace {

using qx740::provision::InputProblem;
using qx740::test::InputFolder;
using qx740::test::Printed;
using testing::ElementsAre;

std::string Document() {
  // The language file lies in the source tree's files/ folder.
  const auto root = std::filesystem::path(QX740_LANGUAGE_FILE).parent_path().parent_path();
  std::ifstream in(root / "docs" / "apply-profile.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The code block that follows "`name`" in the document.
std::string Block(const std::string& document, const std::string& name) {
  const size_t title = document.find("`" + name + "`");
  if (title == std::string::npos) return {};
  const size_t start = document.find('\n', document.find("```", title)) + 1;
  return document.substr(start, document.find("```", start) - start);
}

TEST(ApplyExampleTest, TheDocumentedExampleReads) {
  const std::string document = Document();
  ASSERT_FALSE(document.empty());
  InputFolder folder;
  std::filesystem::create_directory(folder.Path("firmware"));
  folder.Write("firmware/qx740-2.4.bin", "one");
  folder.Write("firmware/qx740-web-2.4.bin", "two");
  std::vector<InputProblem> problems;

  const auto profile = qx740::provision::LoadProfile(
      folder.Write("shop.ini", Block(document, "shop.ini")), problems);
  const auto secrets =
      profile ? qx740::provision::LoadSecrets(
                    folder.Write("secrets.ini", Block(document, "secrets.ini")), *profile, problems)
              : std::nullopt;
  const auto values = qx740::provision::LoadValues(
      folder.Write("values.csv", Block(document, "values.csv")), problems);
  ASSERT_TRUE(profile && secrets && values) << testing::PrintToString(Printed(problems));

  EXPECT_EQ(qx740::ServerUrlToBox(profile->remote->serverUrl),
            "mqtt://print.example.com:1883\r\nmqtt://backup.example.com:1883");
  EXPECT_EQ(profile->firmware->size(), 2u);
  EXPECT_TRUE(profile->restart);
  EXPECT_EQ(secrets->wifiPassword, "correct horse battery staple");
  ASSERT_EQ(values->rows.size(), 3u);
  std::vector<std::string> boxes;
  for (const auto& row : values->rows) {
    const auto box = qx740::provision::WithValues(*profile, *values, row, problems);
    ASSERT_TRUE(box) << testing::PrintToString(Printed(problems));
    boxes.push_back(box->remote->deviceSn + " " + box->wired->texts[0]);
  }
  EXPECT_THAT(boxes, ElementsAre("QX-0001 192.168.10.21", "QX-0002 192.168.10.22",
                                 "QX-0003 192.168.10.23"));
}

}  // namespace
