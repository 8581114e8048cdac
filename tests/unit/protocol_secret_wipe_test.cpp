// The one wipe for secrets: every byte a text or record ever held is zero
// afterwards, including a longer earlier content beyond the text's end.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "protocol/records.h"
#include "protocol/secret_wipe.h"

namespace {

bool AllZero(const char* bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [](char c) { return c == 0; });
}

TEST(SecretWipe, TextLosesEveryByteItsBufferHeld) {
  std::string text(100, 'k');  // far beyond the short-string buffer
  text.assign("short");        // "kkk..." stays behind the new end
  const char* buffer = text.data();
  const size_t capacity = text.capacity();

  qx740::Wipe(text);

  EXPECT_TRUE(text.empty());
  ASSERT_EQ(text.data(), buffer);  // the wipe did not move it elsewhere
  EXPECT_TRUE(AllZero(buffer, capacity));
}

TEST(SecretWipe, ShortTextInsideTheStringItself) {
  std::string text = "pw";
  const char* buffer = text.data();
  const size_t capacity = text.capacity();

  qx740::Wipe(text);

  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(AllZero(buffer, capacity));
}

TEST(SecretWipe, RecordWhole) {
  TMQTT record;
  std::fill_n(reinterpret_cast<char*>(&record), sizeof record, 'x');

  qx740::WipeRecord(record);

  EXPECT_TRUE(AllZero(reinterpret_cast<const char*>(&record), sizeof record));
}

TEST(SecretWipe, BytesOnlyTheGivenRange) {
  char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  qx740::WipeBytes(bytes + 2, 4);
  const char expected[8] = {1, 2, 0, 0, 0, 0, 7, 8};
  EXPECT_TRUE(std::equal(bytes, bytes + 8, expected));
  qx740::WipeBytes(nullptr, 0);  // nothing to wipe is no fault
}

}  // namespace
