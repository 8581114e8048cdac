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
  const auto files = store.StateJson(/*with_bytes=*/false)["files"];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(files[0].contains("base64"));
  EXPECT_EQ(files[0]["sha256"], Files()[1].sha256);
  // Encoded only when asked for, and then as the bytes are.
  EXPECT_EQ(store.Files()[0].Base64(), "AQL/");
}

}  // namespace
