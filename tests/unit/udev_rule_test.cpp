// The udev rule shipped for the box gives raw USB access to the user at the
// seat alone: the uaccess tag, and no group, owner or mode that would open
// the device node to anyone else (a group's members over ssh, say).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

QStringList RuleLines() {
  QFile file(QFileInfo(QStringLiteral(QX740_LANGUAGE_FILE)).dir().filePath("60-qx740.rules"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList rules;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
    const QString rule = line.trimmed();
    if (!rule.isEmpty() && !rule.startsWith(u'#')) rules << rule;
  }
  return rules;
}

TEST(UdevRule, OnlyTheUserAtTheSeatGetsTheBox) {
  const QStringList rules = RuleLines();
  ASSERT_EQ(rules.size(), 1) << rules.join(u'\n').toStdString();
  const QString& rule = rules.front();
  // The rule matches the box's USB device.
  for (const char* match : {"SUBSYSTEM==\"usb\"", "ENV{DEVTYPE}==\"usb_device\"",
                            "ATTR{idVendor}==\"0525\"", "ATTR{idProduct}==\"a4a8\""}) {
    EXPECT_TRUE(rule.contains(QLatin1String(match))) << match;
  }
  const QStringList keys = rule.split(QRegularExpression(QStringLiteral(",\\s*")));
  EXPECT_TRUE(keys.contains(QStringLiteral("TAG+=\"uaccess\""))) << rule.toStdString();
  for (const QString& key : keys) {
    for (const char* opening : {"GROUP", "OWNER", "MODE"}) {
      EXPECT_FALSE(key.startsWith(QLatin1String(opening))) << key.toStdString();
    }
  }
}

}  // namespace
