// One file's trip to the box, as the window and qx740ctl both drive it:
// which exchanges go in which order, when the closing check follows, what
// the file's status and first failure are, and whether the upload goes on.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "protocol/link.h"
#include "protocol/upload_plan.h"
#include "protocol_frame_bytes.h"

namespace {

using qx740::FileUpload;
using qx740::UploadStatus;
using qx740::test::Bytes;
using qx740::test::Frame;

// A box that answers every request with a valid reply; results come from a
// script keyed by (code, how many requests of that code came before).
class ScriptedBox : public qx740::Link {
 public:
  // The count starts at 0 for each code, so {CMD_UPLOAD_TRAN, 1} sets the result of the second
  // chunk; a request with no entry gets 0.
  std::map<std::pair<uint16_t, int>, int32_t> results;
  std::vector<std::string> seen;  // "start", "tran@<addr>+<size>", "crc"
  Bytes startPayload;

  bool OpenUsb() override { return true; }
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override {
    // Kept for the ReadUSB that follows, which works out the reply from it.
    request_.assign(wbuf, wbuf + wlen);
    return true;
  }
  bool ReadUSB(uint8_t* buf, uint32_t& len) override {
    const auto code = static_cast<uint16_t>(request_[2] | request_[3] << 8);
    const Bytes payload(request_.begin() + 12, request_.end() - 4);
    if (code == CMD_UPLOAD_START) {
      seen.push_back("start");
      startPayload = payload;
    } else if (code == CMD_UPLOAD_TRAN) {
      // A chunk's payload starts with its 4-byte address, which is left out of the size shown: 908
      // payload bytes for address 4096 are noted as tran@4096+904.
      int32_t addr = 0;
      std::memcpy(&addr, payload.data(), sizeof addr);
      seen.push_back("tran@" + std::to_string(addr) + "+" + std::to_string(payload.size() - 4));
    } else {
      seen.push_back("crc");
    }
    // The count is raised after it has served as the key, and for unscripted requests too, so
    // later entries stay lined up.
    const auto found = results.find({code, count_[code]++});
    const Bytes reply = Frame(code, found == results.end() ? 0 : found->second, {});
    std::memcpy(buf, reply.data(), reply.size());
    len = static_cast<uint32_t>(reply.size());
    return true;
  }
  bool CloseUSB() override { return true; }

 private:
  Bytes request_;
  std::map<uint16_t, int> count_;
};

struct TripCase {
  const char* name;
  int64_t length;
  std::map<std::pair<uint16_t, int>, int32_t> results;
  // When true, the file's bytes are never given and Abandon is called once the start has run.
  bool abandonAfterStart;
  std::vector<std::string> seen;
  UploadStatus status;
  int32_t failure;
  int64_t sent;
  bool goesOn;
};

void PrintTo(const TripCase& c, std::ostream* os) {
  *os << c.name;
}

// Chunks hold up to 2048 bytes, so 5000 go as 2048 + 2048 + 904. A refused start ends the trip at
// once; after an accepted one the check follows even if a chunk was refused or the file abandoned.
// The failure keeps the first refusal's code, so chunk 3 and then check 4 gives 3, while the
// status names the check. A refused chunk alone lets the upload go on; a refused check or an
// abandoned file does not. Only accepted chunks count as sent: 2048 when the second is refused.
const TripCase kTrips[] = {
    {"AllAccepted",
     5000,
     {},
     false,
     {"start", "tran@0+2048", "tran@2048+2048", "tran@4096+904", "crc"},
     UploadStatus::kUploaded,
     0,
     5000,
     true},
    {"EmptyFileStartAndCheck", 0, {}, false, {"start", "crc"}, UploadStatus::kUploaded, 0, 0, true},
    {"StartRefusedSendsNothingMore",
     5000,
     {{{CMD_UPLOAD_START, 0}, 7}},
     false,
     {"start"},
     UploadStatus::kStartFailed,
     7,
     0,
     false},
    {"ChunkRefusedCheckStillFollows",
     5000,
     {{{CMD_UPLOAD_TRAN, 1}, 3}},
     false,
     {"start", "tran@0+2048", "tran@2048+2048", "crc"},
     UploadStatus::kChunkFailed,
     3,
     2048,
     true},
    {"ChunkThenCheckRefusedKeepsTheFirstCode",
     5000,
     {{{CMD_UPLOAD_TRAN, 1}, 3}, {{CMD_UPLOAD_CRC, 0}, 4}},
     false,
     {"start", "tran@0+2048", "tran@2048+2048", "crc"},
     UploadStatus::kCheckFailed,
     3,
     2048,
     false},
    {"CheckRefused",
     2048,
     {{{CMD_UPLOAD_CRC, 0}, 4}},
     false,
     {"start", "tran@0+2048", "crc"},
     UploadStatus::kCheckFailed,
     4,
     2048,
     false},
    {"BytesNotHadStillClosesTheSession",
     5000,
     {},
     true,
     {"start", "crc"},
     UploadStatus::kChunkFailed,
     0,
     0,
     false},
};

class FileUploadTest : public testing::TestWithParam<TripCase> {
 protected:
  void SetUp() override { qx740::SetCommandLink(&box_); }
  void TearDown() override { qx740::SetCommandLink(nullptr); }
  ScriptedBox box_;
};

TEST_P(FileUploadTest, RunsTheStepsInOrder) {
  const TripCase& c = GetParam();
  box_.results = c.results;
  const std::vector<uint8_t> bytes(static_cast<size_t>(c.length), 0x5A);
  FileUpload upload("fw.bin", static_cast<int32_t>(c.length), 1234);
  if (!c.abandonAfterStart) upload.SetBytes(bytes.data(), c.length);

  // The longest trip takes 5 steps; the limit of 100 ends the loop should Next never reach kDone.
  int steps = 0;
  while (upload.Next() != FileUpload::Step::kDone && steps++ < 100) {
    // Read before RunStep, which moves Next on.
    const bool wasStart = upload.Next() == FileUpload::Step::kStart;
    upload.RunStep();
    if (wasStart && c.abandonAfterStart) upload.Abandon();
  }

  EXPECT_EQ(box_.seen, c.seen);
  EXPECT_EQ(upload.Status(), c.status);
  EXPECT_EQ(upload.FailureResult(), c.failure);
  EXPECT_EQ(upload.Sent(), c.sent);
  EXPECT_EQ(upload.GoesOn(), c.goesOn);
  EXPECT_EQ(upload.RunStep(), 0);  // done: nothing more is sent
  EXPECT_EQ(box_.seen.size(), c.seen.size());
}

INSTANTIATE_TEST_SUITE_P(Trips, FileUploadTest, testing::ValuesIn(kTrips),
                         [](const testing::TestParamInfo<TripCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so the
                           // names in kTrips have no spaces.
                           return std::string(info.param.name);
                         });

// The start announces the numbers it was given (the window's row), not the
// bytes' own: the box checks the bytes against them.
TEST(FileUploadStart, AnnouncesTheGivenNameSizeAndSum) {
  ScriptedBox box;
  qx740::SetCommandLink(&box);
  const std::vector<uint8_t> bytes(10, 1);
  // Size 99 and this sum do not match the 10 bytes given below, so the start can only have them
  // from the constructor.
  FileUpload upload("a.bin", 99, 0xDEADBEEF);
  upload.SetBytes(bytes.data(), 10);
  upload.RunStep();
  // Cleared before the first ASSERT, which may return early and would leave a pointer to a box
  // that is gone.
  qx740::SetCommandLink(nullptr);

  ASSERT_EQ(box.startPayload.size(), sizeof(TFileInfo));
  TFileInfo info;
  std::memcpy(&info, box.startPayload.data(), sizeof info);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.filename), "a.bin");
  EXPECT_EQ(info.filesize, 99u);
  EXPECT_EQ(info.crc, 0xDEADBEEFu);
  EXPECT_EQ(upload.Next(), FileUpload::Step::kChunk);
}

// Bytes given only after the start (the window reads the file then).
TEST(FileUploadStart, BytesGivenAfterTheStart) {
  ScriptedBox box;
  qx740::SetCommandLink(&box);
  const std::vector<uint8_t> bytes(3000, 2);
  FileUpload upload("late.bin", 3000, 6000);
  // The start goes out with name, size and sum alone. The bytes arrive before the first chunk
  // step, and 3000 of them split into 2048 and 952.
  upload.RunStep();
  upload.SetBytes(bytes.data(), 3000);
  while (upload.Next() != FileUpload::Step::kDone)
    upload.RunStep();
  qx740::SetCommandLink(nullptr);
  EXPECT_EQ(box.seen, (std::vector<std::string>{"start", "tran@0+2048", "tran@2048+952", "crc"}));
  EXPECT_TRUE(upload.GoesOn());
}

}  // namespace
