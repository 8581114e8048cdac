// Faults as written on the simulator's command line.

#include <gtest/gtest.h>

#include <string>

#include "sim/model/box_fault.h"

namespace qx740 {
namespace {

// Checks ParseFaultSpec with two tables: texts written as command:kind or command:kind:argument
// that must parse, and texts that must not. A parsed text is compared by command number, fault
// kind and argument. A rejected one must return nothing and leave a reason in the caller's string.
TEST(SimFaultSpec, ParsesEveryKind) {
  struct Case {
    const char* text;
    uint16_t cmd;
    FaultKind kind;
    int32_t arg;
  };
  // Numbers may be decimal or hexadecimal: 0x65 is command 101 and 0x10 is 16. Kinds written
  // without an argument must yield arg 0.
  const Case cases[] = {
      {"20:refuse:7", 20, FaultKind::kRefuse, 7},
      {"1:refuse:-1", 1, FaultKind::kRefuse, -1},
      {"0x65:refuse:0x10", 101, FaultKind::kRefuse, 16},
      {"1:drop", 1, FaultKind::kDrop, 0},
      {"2:corrupt", 2, FaultKind::kCorrupt, 0},
      {"41:wrong-cmd", 41, FaultKind::kWrongCmd, 0},
      {"50:delay:1500", 50, FaultKind::kDelay, 1500},
      {"1:oversize", 1, FaultKind::kOversize, 0},
      {"101:unplug-after:2", 101, FaultKind::kUnplugAfter, 2},
      {"65535:unplug-after:0", 65535, FaultKind::kUnplugAfter, 0},
      {"1:size:4096", 1, FaultKind::kSize, 4096},
      {"0x65:size:0x10", 101, FaultKind::kSize, 16},
      {"2:size:1048576", 2, FaultKind::kSize, 1048576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto parsed = ParseFaultSpec(c.text, &why);
    // Ends the test on failure, because the lines below dereference the optional.
    ASSERT_TRUE(parsed.has_value()) << why;
    EXPECT_EQ(parsed->cmd, c.cmd);
    EXPECT_EQ(parsed->fault.kind, c.kind);
    EXPECT_EQ(parsed->fault.arg, c.arg);
  }
}

TEST(SimFaultSpec, RefusesMalformedTextWithAReason) {
  // Sizes 15 and 1048577 lie just outside the accepted 16 and 1048576. The refuse code 4294967296
  // is 2^32, which would wrap to 0 in 32 bits.
  const char* const cases[] = {
      "",
      "20",
      "20:",
      "x:drop",
      "65536:drop",
      "-1:drop",
      "20:explode",
      "20:drop:1",
      "20:refuse",
      "20:refuse:0",
      "20:refuse:",
      "20:refuse:x",
      "20:delay:-5",
      "20:delay:99999999",
      "101:unplug-after:-1",
      "1:refuse:7x",
      "1:refuse:4294967296",
      "1:size",
      "1:size:",
      "1:size:15",
      "1:size:0",
      "1:size:-16",
      "1:size:1048577",
      "1:size:4k",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::string why;
    EXPECT_FALSE(ParseFaultSpec(text, &why).has_value());
    // The reason must quote the whole text; for the empty text that is a bare pair of quotes.
    EXPECT_NE(why.find(std::string("\"") + text + "\""), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace qx740
