// Kept firmware files: what the state file shows of them (digest, base64)
// matches their bytes, however many files arrive and however often the
// state is asked for.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "sim/model/firmware_store.h"

namespace {

using qx740::FirmwareStore;

struct Kept {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* sha256;
};

std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

void Upload(FirmwareStore& store, const Kept& file) {
  TFileInfo info;
  std::memset(&info, 0, sizeof info);
  std::strncpy(reinterpret_cast<char*>(info.filename), file.name, sizeof info.filename - 1);
  info.filesize = static_cast<uint32_t>(file.bytes.size());
  info.crc = 0;
  for (const uint8_t b : file.bytes)
    info.crc += b;
  ASSERT_EQ(store.Start(info), FirmwareStore::kOk);
  if (!file.bytes.empty()) {
    ASSERT_EQ(store.Chunk(0, file.bytes.data(), file.bytes.size()), FirmwareStore::kOk);
  }
  ASSERT_EQ(store.Check(), FirmwareStore::kOk);
}

const std::vector<Kept>& Files() {
  static const std::vector<Kept> files = {
      {"empty.bin", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"three.bin",
       {0x01, 0x02, 0xFF},
       "0526d0e18ea19dfaad9d79166bec1e18d6221ef6b1830385fe9bf67022ed5f96"},
      {"counting.bin", Counting(768),
       "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"},
  };
  return files;
}

TEST(SimFirmwareStore, StateShowsDigestAndBytesOfEveryKeptFile) {
  FirmwareStore store;
  // The state is asked for between uploads too: what it worked out for
  // one file must stay right while later files are kept beside it.
  for (const Kept& file : Files()) {
    Upload(store, file);
    ASSERT_FALSE(store.StateJson().empty());
  }
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const auto state = store.StateJson();
    const auto& files = state["files"];
    ASSERT_EQ(files.size(), Files().size());
    for (size_t i = 0; i < Files().size(); ++i) {
      SCOPED_TRACE(Files()[i].name);
      EXPECT_EQ(files[i]["name"], Files()[i].name);
      EXPECT_EQ(files[i]["sha256"], Files()[i].sha256);
      EXPECT_EQ(store.Files()[i].Sha256(), Files()[i].sha256);
    }
    EXPECT_EQ(files[0]["base64"], "");
    EXPECT_EQ(files[1]["base64"], "AQL/");
    EXPECT_EQ(files[2]["base64"].get<std::string>().substr(0, 20), "AAECAwQFBgcICQoLDA0O");
    EXPECT_EQ(files[2]["base64"].get<std::string>().size(), 1024u);
  }
}

TEST(SimFirmwareStore, StateWithoutBytesStillNamesTheDigest) {
  FirmwareStore store;
  Upload(store, Files()[1]);
  const auto files = store.StateJson(/*withBytes=*/false)["files"];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(files[0].contains("base64"));
  EXPECT_EQ(files[0]["sha256"], Files()[1].sha256);
  // Encoded only when asked for, and then as the bytes are.
  EXPECT_EQ(store.Files()[0].Base64(), "AQL/");
}

}  // namespace

// The 64 MiB a box keeps per file: a start that announces more is refused
// at once, and every refusal says why (for --verbose), where the code 3
// alone does not tell a gap from a file too large.
TEST(SimFirmwareStore, RefusalsSayWhyAndTheSizeBoundHoldsAtItsEdge) {
  constexpr uint32_t kBound = 64u << 20;
  struct Case {
    const char* name;
    uint32_t announced;  // 0: no start
    int32_t offset;      // of one 16-byte chunk, -1: none
    int32_t result;      // of the last step
    const char* why;
  };
  const Case cases[] = {
      {"exactly the bound", kBound, -1, FirmwareStore::kOk, ""},
      {"one byte more", kBound + 1, -1, 3,
       "a file of 67108865 bytes announced: more than the 67108864 bytes (64 MiB) the box "
       "keeps per file"},
      {"chunk without start", 0, 0, 3, "a chunk without an upload started"},
      {"gap", 100, 16, 3, "a chunk at offset 16, expected 0"},
      {"in order", 100, 0, FirmwareStore::kOk, ""},
  };
  const uint8_t chunk[16] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareStore store;
    int32_t result = FirmwareStore::kOk;
    if (c.announced > 0) {
      TFileInfo info{};
      info.filesize = c.announced;
      result = store.Start(info);
      EXPECT_EQ(store.SessionOpen(), result == FirmwareStore::kOk);
    }
    if (c.offset >= 0) result = store.Chunk(c.offset, chunk, sizeof chunk);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(store.Refusal(), c.why);
  }

  // A check that does not match names both sides.
  FirmwareStore store;
  TFileInfo info{};
  info.filesize = 20;
  info.crc = 7;
  ASSERT_EQ(store.Start(info), FirmwareStore::kOk);
  ASSERT_EQ(store.Chunk(0, chunk, sizeof chunk), FirmwareStore::kOk);
  EXPECT_EQ(store.Check(), FirmwareStore::kCheckMismatch);
  EXPECT_EQ(store.Refusal(), "received 16 bytes with sum 0, announced 20 with sum 7");
}
