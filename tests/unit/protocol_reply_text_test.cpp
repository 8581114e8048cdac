#include "protocol/reply_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qx740 {
namespace {

using namespace std::string_literals;

TEST(ReplyTextBufferTest, AFreshBufferIsEmpty) {
  const ReplyTextBuffer braced{};
  const ReplyTextBuffer plain;
  EXPECT_TRUE(braced.Empty());
  EXPECT_EQ(plain.View(), "");
}

struct ShownCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

class ReplyTextShownTest : public ::testing::TestWithParam<ShownCase> {};

// The whole payload is kept, zero bytes included; what is shown ends at the
// first zero byte.
TEST_P(ReplyTextShownTest, KeepsEveryByteAndShowsUpToTheFirstZero) {
  const ShownCase& c = GetParam();
  const ReplyTextBuffer text(c.bytes);
  EXPECT_EQ(text.View(), c.bytes);
  EXPECT_EQ(text.Size(), c.bytes.size());
  EXPECT_EQ(text.UpToFirstZero(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyTextShownTest,
                         ::testing::Values(ShownCase{"NoZero", "QX740 V2.1.7", "QX740 V2.1.7"},
                                           ShownCase{"ZeroPadding", "V1\0\0\0"s, "V1"},
                                           ShownCase{"JunkAfterZero", "V1\0junk"s, "V1"},
                                           ShownCase{"ZeroFirst", "\0V1"s, ""},
                                           ShownCase{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyTextBufferTest, HoldsTheLargestPayloadAndNoMore) {
  const std::string largest(kMaxReplyPayload, 'a');
  EXPECT_EQ(ReplyTextBuffer(largest).View(), largest);
  const ReplyTextBuffer longer(largest + "bc");
  EXPECT_EQ(longer.View(), largest);
}

TEST(ReplyTextBufferTest, ACopyIsTheSameTextAndStaysItsOwn) {
  ReplyTextBuffer first("first\0reply"s);
  const ReplyTextBuffer copy(first);
  ReplyTextBuffer assigned("an older, longer text");
  assigned = first;
  first.Assign("second");
  EXPECT_EQ(copy.View(), "first\0reply"s);
  EXPECT_EQ(assigned.View(), "first\0reply"s);
  const ReplyTextBuffer& same = assigned;
  assigned = same;
  EXPECT_EQ(assigned.View(), "first\0reply"s);
}

}  // namespace
}  // namespace qx740
