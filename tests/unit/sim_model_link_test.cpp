// The command routines against the box model behind the in-memory link:
// what a routine sends is what the box keeps, and the box's ways of not
// answering reach the routine as they would over a real link.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/command.h"
#include "protocol/link.h"
#include "sim/model/box_fault.h"
#include "sim/model/box_model.h"
#include "sim/model/model_link.h"
#include "support/fixed_text.h"

namespace {

using qx740::BoxModel;
using qx740::ExchangeOutcome;
using qx740::FaultKind;
using qx740::ModelLink;

// Drives the cmd_ routines against a BoxModel local to each test and checks what they return, what
// the box has stored and what LastExchange reports. Use puts a ModelLink between the two and
// installs it as the link the routines send through, so it must come before the first command.
// That installed link is shared state outliving a test, which is why TearDown takes it out again.
class ModelLinkTest : public ::testing::Test {
 protected:
  void Use(BoxModel& box) {
    // emplace destroys the link to the previous box before building the new one, so a test may
    // call Use once per box, as the fault loop does.
    link_.emplace(box);
    qx740::SetCommandLink(&*link_);
  }
  // Runs while link_ still exists, so the routines are never left pointing at a destroyed link.
  void TearDown() override { qx740::SetCommandLink(nullptr); }

  std::optional<ModelLink> link_;
};

TEST_F(ModelLinkTest, RoutinesReachTheBoxAndItKeepsWhatTheySent) {
  qx740::BoxConfig config;
  config.versionText = "QX740 V9";
  BoxModel box(config);
  Use(box);

  qx740::ReplyTextBuffer info;
  ASSERT_EQ(cmd_get_sysinfo(0, info), 0);
  EXPECT_EQ(info.View(), "QX740 V9");
  ASSERT_EQ(cmd_set_eth0(0, false, "10.0.0.7", "255.0.0.0", "10.0.0.1", "10.0.0.2"), 0);
  EXPECT_EQ(box.Eth0().dhcp, 0);
  EXPECT_EQ(box.Eth0().ip, "10.0.0.7");
  EXPECT_EQ(box.Eth0().dns, "10.0.0.2");

  TMQTT set{};
  qx740::PutFixedText(set.cfgfile, sizeof set.cfgfile, "mqtt.ini");
  qx740::PutFixedText(set.appkey, sizeof set.appkey, "key-1");
  ASSERT_EQ(cmd_mqtt_set_par(0, set), 0);
  // Only the file name is filled in here, so the appkey compared below must have come from the
  // box.
  TMQTT got{};
  qx740::PutFixedText(got.cfgfile, sizeof got.cfgfile, "mqtt.ini");
  ASSERT_EQ(cmd_mqtt_get_par(0, got), 0);
  EXPECT_EQ(qx740::GetFixedText(got.appkey, sizeof got.appkey), "key-1");
  // One request for each of the four commands above.
  EXPECT_EQ(link_->Requests().size(), 4u);
}

TEST_F(ModelLinkTest, ABoxThatIsAwayCannotBeOpenedUntilItComesBack) {
  BoxModel box;
  Use(box);
  // The restart itself is still answered; the next command is the one that fails to open.
  ASSERT_EQ(cmd_restart(0), 0);
  qx740::ReplyTextBuffer info;
  EXPECT_EQ(cmd_get_sysinfo(0, info), -1);
  EXPECT_EQ(qx740::LastExchange().outcome, ExchangeOutcome::kOpenFailed);
  box.ComeBack();
  EXPECT_EQ(cmd_get_sysinfo(0, info), 0);
}

TEST_F(ModelLinkTest, FaultsReachTheRoutineAsOverARealLink) {
  struct Case {
    const char* name;
    FaultKind kind;
    int32_t arg;
    int32_t result;
    ExchangeOutcome outcome;
  };
  // A refusal counts as a reply: its arg, 7, comes back as the routine's result, while a lost or
  // damaged reply gives -1.
  const Case cases[] = {
      {"refused with code 7", FaultKind::kRefuse, 7, 7, ExchangeOutcome::kReplied},
      {"dropped", FaultKind::kDrop, 0, -1, ExchangeOutcome::kNoReply},
      {"corrupted", FaultKind::kCorrupt, 0, -1, ExchangeOutcome::kBadReply},
      {"longer than one read", FaultKind::kOversize, 0, -1, ExchangeOutcome::kBadReply},
      {"delayed (not waited for)", FaultKind::kDelay, 60000, 0, ExchangeOutcome::kReplied},
  };
  for (const Case& c : cases) {
    qx740::BoxConfig config;
    config.faults[CMD_RESTART].push_back({c.kind, c.arg});
    BoxModel box(config);
    Use(box);
    EXPECT_EQ(cmd_restart(0), c.result) << c.name;
    EXPECT_EQ(qx740::LastExchange().outcome, c.outcome) << c.name;
  }
}

}  // namespace
