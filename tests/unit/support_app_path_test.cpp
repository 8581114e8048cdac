// The application directory: the executable's own, or the one a test sets.

#include <gtest/gtest.h>

#include <QFileInfo>

#include "support/app_path.h"

namespace {

class ApplicationPathTest : public testing::Test {
 protected:
  void TearDown() override { qx740::SetApplicationPathOverride(QString()); }
};

TEST_F(ApplicationPathTest, IsTheExecutablesDirectoryWithASeparator) {
  // Without an application object the path comes from the process itself.
  const QString dir = GetApplicationPath();
  ASSERT_TRUE(dir.endsWith(u'/'));
  EXPECT_TRUE(QFileInfo(dir + QStringLiteral("support_app_path_test")).isExecutable());
  EXPECT_EQ(qx740::ExecutableFilePath(), dir + QStringLiteral("support_app_path_test"));
}

TEST_F(ApplicationPathTest, OverrideTakesItsPlaceUntilCleared) {
  const QString own = GetApplicationPath();
  qx740::SetApplicationPathOverride(QStringLiteral("/scratch/dir"));
  EXPECT_EQ(GetApplicationPath(), QStringLiteral("/scratch/dir/"));
  qx740::SetApplicationPathOverride(QStringLiteral("/scratch/other/"));
  EXPECT_EQ(GetApplicationPath(), QStringLiteral("/scratch/other/"));
  qx740::SetApplicationPathOverride(QString());
  EXPECT_EQ(GetApplicationPath(), own);
}

}  // namespace
