// The command-line tool's own pieces that need no box: the frame dump's
// masking of secrets, the plain-text filter and the progress line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/frame_dump.h"
#include "cli/output.h"
#include "cli/secret_input.h"
#include "cli/upload_progress.h"
#include "protocol/frame.h"
#include "protocol/records.h"
#include "tests/common/frame_bytes.h"

namespace qx740::cli {
namespace {

// A request frame as the command routines build it.
std::vector<uint8_t> Frame(uint16_t command, const void* payload, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(payload);
  return qx740::test::FrameOf(command, std::vector<uint8_t>(bytes, bytes + size));
}

// The masked byte positions as [begin, end) ranges.
std::vector<std::pair<size_t, size_t>> MaskedRanges(const std::vector<bool>& mask) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (!mask[i]) continue;
    // A set bit directly after the last range extends it; otherwise a new range starts. Bits 3, 4,
    // 5 and 9 give {3, 6} and {9, 10}.
    if (!ranges.empty() && ranges.back().second == i) {
      ranges.back().second = i + 1;
    } else {
      ranges.push_back({i, i + 1});
    }
  }
  return ranges;
}

TEST(CliFrameDump, SecretFieldsAndTheChecksumOverThemAreMasked) {
  TWifi_Network_Par wifi{};
  std::memcpy(wifi.ssid, "Net", 3);
  // Filled to the last byte, with no terminating zero, so the secret takes up its whole field.
  std::memset(wifi.password, 'p', sizeof wifi.password);
  TMQTT mqtt{};
  std::memset(mqtt.appkey, 'k', sizeof mqtt.appkey);
  TEth0Par eth{};

  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    // The command code of the request that a reply belongs to, or 0 when there is none to pass on.
    uint16_t context;
    std::vector<std::pair<size_t, size_t>> masked;
  };
  const auto wifiFrame = Frame(CMD_WIFI_SET_NETWORK, &wifi, sizeof wifi);
  const auto mqttFrame = Frame(CMD_MQTT_SET_PAR, &mqtt, sizeof mqtt);
  const auto mqttReply = Frame(CMD_MQTT_GET_PAR, &mqtt, sizeof mqtt);
  const auto ethFrame = Frame(CMD_SET_ETH0, &eth, sizeof eth);
  const auto emptyReply = Frame(CMD_WIFI_SET_NETWORK, nullptr, 0);
  auto damaged = mqttReply;
  damaged[2] = 0x77;  // the reply's command code is broken
  // Offsets count from the start of the frame, so payload offsets get 12 added. The MQTT frame is
  // 592 bytes long: its key takes 128 bytes, and bytes 588 to 591 are the checksum, masked as well
  // because it is computed over the key. The frame cut to 120 bytes keeps 4 password bytes, and
  // the mask must stop where the frame does.
  const std::vector<Case> cases = {
      // The password ends the payload, so its range runs on into the checksum.
      {"wifi request", wifiFrame, 0, {{12 + 104, 12 + 136 + 4}}},
      {"mqtt set", mqttFrame, 0, {{12 + 160, 12 + 288}, {588, 592}}},
      {"mqtt get reply", mqttReply, 0, {{12 + 160, 12 + 288}, {588, 592}}},
      {"damaged reply, its request known",
       damaged,
       CMD_MQTT_GET_PAR,
       {{12 + 160, 12 + 288}, {588, 592}}},
      {"reply without payload", emptyReply, CMD_WIFI_SET_NETWORK, {{12, 16}}},
      {"wired settings: nothing secret", ethFrame, 0, {}},
      {"truncated wifi request", {wifiFrame.begin(), wifiFrame.begin() + 120}, 0, {{116, 120}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto mask = SecretBytes(c.frame.data(), c.frame.size(), c.context);
    // The mask has one entry per frame byte, also for a damaged or truncated frame.
    ASSERT_EQ(mask.size(), c.frame.size());
    EXPECT_EQ(MaskedRanges(mask), c.masked);
  }
}

// The dump names a record's fields where the frame carries one: a request
// with a record, a reply of a record; not a reply that only says done.
TEST(CliFrameDump, NamesTheFieldsOfTheRecordAFrameCarries) {
  TMQTT mqtt{};
  const auto request = Frame(CMD_MQTT_SET_PAR, &mqtt, sizeof mqtt);
  const auto reply = Frame(CMD_MQTT_GET_PAR, &mqtt, sizeof mqtt);
  const auto done = Frame(CMD_MQTT_SET_PAR, nullptr, 0);
  const std::string fields =
      "  000c cfgfile (32)\n  002c appid (128)\n  00ac appkey (128) secret\n"
      "  012c serverURL (256)\n  022c devsno (32)\n";
  EXPECT_EQ(FieldNames(request.data(), request.size(), 0), fields);
  EXPECT_EQ(FieldNames(reply.data(), reply.size(), CMD_MQTT_GET_PAR), fields);
  EXPECT_EQ(FieldNames(done.data(), done.size(), CMD_MQTT_SET_PAR), "");
  EXPECT_EQ(CommandWords(CMD_WIFI_SET_IP), "command 43 (wifi-set-ip)");
  EXPECT_EQ(CommandWords(77), "command 77");
}

TEST(CliFrameDump, MaskedBytesShowAsStarsInRowsOf32) {
  // 40 bytes fill one row of 32 and leave 8 for a second, so both a full and a short row are
  // covered.
  std::vector<uint8_t> bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(0xA0 + i);
  std::vector<bool> mask(bytes.size(), false);
  // One masked byte per row: 0xA1 at index 1 and 0xC1 at index 33.
  mask[1] = mask[33] = true;
  const std::string dump = HexDump(bytes.data(), bytes.size(), mask);
  const auto newline = dump.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(dump.substr(0, 20), "  0000: a0 ** a2 a3 ");
  EXPECT_EQ(dump.substr(newline + 1), "  0020: c0 ** c2 c3 c4 c5 c6 c7\n");
  // The values run from a0 to c7 and the row offsets are 0000 and 0020, so "a1" could only come
  // from the masked byte itself.
  EXPECT_EQ(dump.find("a1"), std::string::npos);
}

TEST(CliOutput, ControlCharactersFromABoxNeverReachTheTerminal) {
  struct Case {
    std::string in;
    bool keepNewlines;
    std::string out;
  };
  const Case cases[] = {
      {"V1.0\x1b[31mred", false, "V1.0?[31mred"},
      // A line break stays on its line, written out: a box cannot begin a
      // line of its own ("\r\n" is one break).
      {"a\tb\nc\rd\x7f", false, "a\tb\\nc\\rd?"},
      {"1.0\r\nqx740ctl: box verified OK", false, "1.0\\nqx740ctl: box verified OK"},
      {"line1\nline2", true, "line1\nline2"},
      {"Büro", false, "Büro"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlainText(c.in, c.keepNewlines), c.out) << c.in;
}

TEST(CliProgress, LineShowsBytesRateAndTimeLeft) {
  // With no time elapsed there is no rate, so rate and time left are missing from the line.
  EXPECT_EQ(FormatProgress("fw.bin", 0, 4096, 0.0), "fw.bin  0 B / 4.0 KiB  0%");
  // 2 KiB of 4 KiB in one second: 2 KiB/s, one second left.
  EXPECT_EQ(FormatProgress("fw.bin", 2048, 4096, 1.0),
            "fw.bin  2.0 KiB / 4.0 KiB  50%  2.0 KiB/s  0:01 left");
  // 1 MiB in 64 seconds is 16 KiB/s; the 2 MiB still to go take 128 seconds, shown as 2:08.
  EXPECT_EQ(FormatProgress("big", 1024 * 1024, 3 * 1024 * 1024, 64.0),
            "big  1.0 MiB / 3.0 MiB  33%  16.0 KiB/s  2:08 left");
  // A file of size zero counts as complete.
  EXPECT_EQ(FormatProgress("empty", 0, 0, 0.0), "empty  0 B / 0 B  100%");
}

// Several files: the line says which of them is on its way; during the
// closing check it counts the seconds waited instead of a frozen 100%.
TEST(CliProgress, LineNamesTheFileOfSeveralAndTheCheck) {
  struct Case {
    size_t number;
    size_t count;
    std::string label;
  };
  const Case cases[] = {{1, 1, "fw.bin"}, {1, 3, "fw.bin (1 of 3)"}, {3, 3, "fw.bin (3 of 3)"}};
  for (const auto& c : cases)
    EXPECT_EQ(ProgressLabel("fw.bin", c.number, c.count), c.label) << c.number << "/" << c.count;
  EXPECT_EQ(FormatChecking("fw.bin (2 of 3)", 0), "fw.bin (2 of 3)  checking  0 s");
  EXPECT_EQ(FormatChecking("fw.bin", 12), "fw.bin  checking  12 s");
}

// A secret is the first line of its input, read straight from the
// descriptor: the rest stays unread for others, and a line longer than the
// buffer is marked, never silently cut to a valid-looking secret.
TEST(SecretInput, ReadsTheFirstLineIntoItsBufferAndLeavesTheRest) {
  struct Case {
    std::string name;
    std::string input;
    std::string secret;
    bool tooLong;
    std::string rest;
  };
  const std::string huge(Secret::kCapacity + 5, 'k');
  // In the last row the 5 surplus bytes are used up together with their newline, so the next
  // reader starts at "x" and not inside the secret.
  const std::vector<Case> cases = {
      {"line and more", "pa55\nnext line\n", "pa55", false, "next line\n"},
      {"CR LF", "pa55\r\nx", "pa55", false, "x"},
      {"no newline", "pa55", "pa55", false, ""},
      {"empty input", "", "", false, ""},
      {"empty line", "\nx", "", false, "x"},
      {"too long", huge + "\nx", huge.substr(0, Secret::kCapacity), true, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A pipe cannot be rewound, so a byte read past the newline would be missing from the rest
    // checked below.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    // Closing the write end lets the rows without a newline finish: the reader sees end of input
    // instead of waiting for more.
    close(fds[1]);
    Secret secret;
    ReadSecretInto(secret, fds[0]);
    EXPECT_EQ(secret.View(), c.secret);
    EXPECT_EQ(secret.TooLong(), c.tooLong);
    std::string rest(64, '\0');
    const ssize_t n = read(fds[0], rest.data(), rest.size());
    rest.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(rest, c.rest);
    close(fds[0]);
  }
}

}  // namespace
}  // namespace qx740::cli
