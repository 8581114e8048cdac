// Base64 of firmware bytes in the simulator's state.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sim/model/base64.h"

namespace qx740 {
namespace {

// Covers each tail length: one leftover byte ends in "==", two in "=", none without padding.
TEST(SimBase64, EncodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    SCOPED_TRACE(plain);
    const std::vector<uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(EncodeBase64(bytes), encoded);
    // DecodeBase64 returns an optional, so this also fails when decoding is refused.
    EXPECT_EQ(DecodeBase64(encoded), bytes);
  }
}

TEST(SimBase64, RoundTripsAMegabyteOfEveryByteValue) {
  std::vector<uint8_t> bytes(1'000'000);
  // The fixed seed gives the same bytes on each run.
  std::mt19937 random(740);
  for (auto& b : bytes)
    b = static_cast<uint8_t>(random());
  const std::string encoded = EncodeBase64(bytes);
  // Rounds up to whole groups: 1,000,002 / 3 * 4 = 1,333,336.
  EXPECT_EQ(encoded.size(), (bytes.size() + 2) / 3 * 4);
  EXPECT_EQ(DecodeBase64(encoded), bytes);
}

// Broken lengths, too much padding, a foreign character, and data after padding.
TEST(SimBase64, RejectsMalformedText) {
  for (const char* text : {"Zg=", "Zg", "Z===", "Zm9v!A==", "====", "Zg==Zg=="}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DecodeBase64(text).has_value());
  }
}

}  // namespace
}  // namespace qx740
