// The simulated box: replies to each command, the rules of a firmware
// upload, state kept per configuration file, and injected faults.

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/records.h"
#include "sim/model/box_model.h"
#include "support/fixed_text.h"
#include "tests/common/frame_bytes.h"
#include "tests/common/record_bytes.h"

namespace qx740 {
namespace {

using Bytes = std::vector<uint8_t>;

// With no payload the frame is 16 bytes: 12 of header and 4 of checksum. Tests below change bytes
// of such a frame by position, so they depend on this layout.
Bytes Request(uint16_t cmd, const Bytes& payload = {}) {
  return qx740::test::FrameOf(cmd, payload);
}

using qx740::test::RecordBytes;

// No terminating zero is added, because the box's text replies are compared as bare characters
// whose length comes from the frame header.
Bytes TextBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

struct Reply {
  int32_t result;  // what the command routines' check makes of the reply
  Bytes payload;
};

// The reply as the client's check sees it: nothing when the box sent
// nothing, result -1 when the frame fails the check for code cmd.
std::optional<Reply> Send(BoxModel& box, uint16_t cmd, const Bytes& payload = {}) {
  // The request is kept in a named variable so that its bytes stay alive while the box reads them
  // through the pointer.
  const Bytes request = Request(cmd, payload);
  const auto reply = box.Handle(request.data(), request.size());
  if (!reply) return std::nullopt;
  const int32_t result = cmd_check_result(cmd, reply->data(), static_cast<int32_t>(reply->size()));
  // The payload is left out here because the size field of a frame that failed the check cannot be
  // relied on. A well-formed reply whose own code is -1 ends up here as well, so the two look the
  // same to callers.
  if (result == -1) return Reply{-1, {}};
  int32_t size = 0;
  // The payload size is a four-byte integer at offset 8 and counts neither header nor checksum. A
  // 32-byte reply thus holds size 16, and its payload runs from byte 12 up to byte 28.
  std::memcpy(&size, reply->data() + 8, 4);
  return Reply{result, Bytes(reply->begin() + 12, reply->begin() + 12 + size)};
}

int32_t Result(BoxModel& box, uint16_t cmd, const Bytes& payload = {}) {
  const auto reply = Send(box, cmd, payload);
  return reply ? reply->result : -1000;  // -1000: no reply at all
}

TEth0Par IpRecord(int32_t dhcp, const std::string& ip, const std::string& mask,
                  const std::string& gw, const std::string& dns) {
  // Zeroing the record first gives the unused tail of each text field a known content, so the same
  // arguments yield the same bytes.
  TEth0Par par{};
  par.dhcp = dhcp;
  PutFixedText(par.ip, sizeof par.ip, ip);
  PutFixedText(par.mask, sizeof par.mask, mask);
  PutFixedText(par.gw, sizeof par.gw, gw);
  PutFixedText(par.dns, sizeof par.dns, dns);
  return par;
}

// Serves both as a request and as the expected answer. With just a file name given, the other
// fields stay empty, which is what the box reports for a file that was never set.
TMQTT MqttRecord(const std::string& cfgfile, const std::string& appid = "",
                 const std::string& appkey = "", const std::string& url = "",
                 const std::string& devsno = "") {
  TMQTT m{};
  PutFixedText(m.cfgfile, sizeof m.cfgfile, cfgfile);
  PutFixedText(m.appid, sizeof m.appid, appid);
  PutFixedText(m.appkey, sizeof m.appkey, appkey);
  PutFixedText(m.serverURL, sizeof m.serverURL, url);
  PutFixedText(m.devsno, sizeof m.devsno, devsno);
  return m;
}

// The three texts differ from each other, so a reply that carries the wrong one fails the
// comparison. The length of the version text also sets the natural reply size that the size fault
// test works from.
BoxConfig TestConfig() {
  BoxConfig config;
  config.versionText = "QX740 TEST 9.8.7";
  config.printer = "MFG:Test;MDL:P1;CMD:PCL;CLS:PRINTER;";
  config.apList = "head\nm\tc\ts\te\tNetA\n";
  return config;
}

TEST(SimBoxModel, AnswersEachRequestAsItsCommandDemands) {
  BoxConfig noPrinter = TestConfig();
  // The printer text is optional. Having none is a state of its own, which the box answers with a
  // refusal code and not with an empty text.
  noPrinter.printer.reset();
  BoxConfig no_wifi = TestConfig();
  no_wifi.wifi = false;
  const BoxConfig plain = TestConfig();

  struct Case {
    const char* what;
    // This is a reference, so the three configurations above must outlive the table.
    const BoxConfig& config;
    uint16_t cmd;
    Bytes payload;
    int32_t result;
    Bytes reply_payload;
  };
  // A refused request still gets a well-formed reply with a nonzero code and an empty payload.
  // Lengths are tested just off the valid ones: 83 bytes where the wired record has 84, and three
  // bytes where a chunk needs at least its four-byte offset.
  const Case cases[] = {
      {"version", plain, CMD_GET_SYSINFO, {}, 0, TextBytes(plain.versionText)},
      {"printer", plain, CMD_GET_USBINFO, {}, 0, TextBytes(*plain.printer)},
      {"no printer", noPrinter, CMD_GET_USBINFO, {}, kBoxNoPrinter, {}},
      {"access points", plain, CMD_WIFI_GET_AP_LIST, {}, 0, TextBytes(plain.apList)},
      {"scan without WiFi", no_wifi, CMD_WIFI_GET_AP_LIST, {}, kBoxNoWifi, {}},
      {"restart", plain, CMD_RESTART, {}, 0, {}},
      {"wired settings",
       plain,
       CMD_SET_ETH0,
       RecordBytes(IpRecord(0, "10.0.0.2", "255.0.0.0", "10.0.0.1", "10.0.0.1")),
       0,
       {}},
      {"WiFi network", plain, CMD_WIFI_SET_NETWORK, RecordBytes(TWifi_Network_Par{}), 0, {}},
      {"WiFi address", plain, CMD_WIFI_SET_IP, RecordBytes(IpRecord(1, "", "", "", "")), 0, {}},
      {"unknown code", plain, 77, {}, kBoxBadRequest, {}},
      {"payload on a bare command", plain, CMD_GET_SYSINFO, Bytes(3, 1), kBoxBadRequest, {}},
      {"record one byte short", plain, CMD_SET_ETH0, Bytes(83, 0), kBoxBadRequest, {}},
      {"MQTT record too long", plain, CMD_MQTT_SET_PAR, Bytes(577, 0), kBoxBadRequest, {}},
      {"chunk without its offset", plain, CMD_UPLOAD_TRAN, Bytes(3, 0), kBoxBadRequest, {}},
      {"check without an upload", plain, CMD_UPLOAD_CRC, {}, kBoxUploadSequence, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new box per case keeps them independent. With a shared one, the restart case would leave
    // the box away and the cases after it would get no reply.
    BoxModel box(c.config);
    const auto reply = Send(box, c.cmd, c.payload);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->result, c.result);
    EXPECT_EQ(reply->payload, c.reply_payload);
  }
}

TEST(SimBoxModel, IgnoresFramesThatFailTheCheck) {
  const Bytes good = Request(CMD_GET_SYSINFO);
  Bytes swapped_start = good;
  std::swap(swapped_start[0], swapped_start[1]);
  Bytes badSum = good;
  // The checksum fills bytes 12 to 15 of a frame without payload, so this flips one bit in its
  // last byte and leaves the header intact.
  badSum[15] ^= 0x10;
  Bytes announces_more = Request(CMD_SET_ETH0, Bytes(84, 0));
  announces_more.pop_back();  // one byte short of what the header announces
  Bytes negative_size = good;
  // Byte 11 is the top byte of the little-endian size field. Setting its high bit turns the
  // announced size 0 into -2147483648, which must not be taken for a huge or an empty payload.
  negative_size[11] = 0x80;

  struct Case {
    const char* what;
    Bytes frame;
  };
  const Case cases[] = {
      {"empty", {}},
      {"eleven bytes", Bytes(good.begin(), good.begin() + 11)},
      {"header without checksum", Bytes(good.begin(), good.begin() + 12)},
      {"start mark in the wrong order", swapped_start},
      {"wrong checksum", badSum},
      {"shorter than announced", announces_more},
      {"negative packet size", negative_size},
  };
  // One box takes the whole table, so that its counter can be compared with the number of cases
  // afterwards.
  BoxModel box(TestConfig());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(box.Handle(c.frame.data(), c.frame.size()).has_value());
  }
  // Each of the seven frames must be counted once, the empty one included, although none of them
  // got a reply.
  EXPECT_EQ(box.StateJson()["unreadable_requests"], std::size(cases));

  // Bytes after a complete frame do not spoil it. The reply also shows that the box still works
  // after the run of unreadable frames.
  Bytes with_spare = good;
  with_spare.insert(with_spare.end(), {1, 2, 3});
  EXPECT_TRUE(box.Handle(with_spare.data(), with_spare.size()).has_value());
}

TEST(SimBoxModel, KeepsNetworkSettingsAndTheWifiPassword) {
  BoxModel box(TestConfig());
  // A field filled to its last byte has no terminating zero; it must still read back whole.
  const std::string full_ip(20, '7');
  ASSERT_EQ(Result(box, CMD_SET_ETH0,
                   RecordBytes(IpRecord(0, full_ip, "255.255.0.0", "10.1.0.1", "8.8.4.4"))),
            0);
  // Sent after the wired settings and with other values, so a box that kept both interfaces in one
  // place would fail the eth0 checks below.
  ASSERT_EQ(Result(box, CMD_WIFI_SET_IP, RecordBytes(IpRecord(1, "192.168.9.9", "", "", ""))), 0);
  TWifi_Network_Par net{};
  // The name mixes multi-byte UTF-8 characters with ASCII, so it shows that the state passes such
  // text through unchanged.
  const std::string ssid = "\xE6\x89\x93\xE5\x8D\xB0 net";
  PutFixedText(net.ssid, sizeof net.ssid, ssid);
  PutFixedText(net.password, sizeof net.password, std::string(32, 'p'));
  ASSERT_EQ(Result(box, CMD_WIFI_SET_NETWORK, RecordBytes(net)), 0);

  const auto state = box.StateJson();
  EXPECT_EQ(state["eth0"]["dhcp"], 0);
  EXPECT_EQ(state["eth0"]["ip"], full_ip);
  EXPECT_EQ(state["eth0"]["mask"], "255.255.0.0");
  EXPECT_EQ(state["eth0"]["gw"], "10.1.0.1");
  EXPECT_EQ(state["eth0"]["dns"], "8.8.4.4");
  EXPECT_EQ(state["wifi_ip"]["dhcp"], 1);
  EXPECT_EQ(state["wifi_ip"]["ip"], "192.168.9.9");
  EXPECT_EQ(state["wifi_ip"]["gw"], "");
  EXPECT_EQ(state["wifi_network"]["ssid"], ssid);
  EXPECT_EQ(state["wifi_network"]["password"], std::string(32, 'p'));
  // The encryption field was never filled in the zeroed record, so it must read back as empty
  // text.
  EXPECT_EQ(state["wifi_network"]["encryption"], "");
}

TEST(SimBoxModel, KeepsRemotePrintingParametersPerConfigurationFile) {
  BoxModel box(TestConfig());
  ASSERT_EQ(Result(box, CMD_MQTT_SET_PAR,
                   RecordBytes(MqttRecord("mqtt.ini", "app-1", "key-1", "mqtt://a", "SN1"))),
            0);
  ASSERT_EQ(Result(box, CMD_MQTT_SET_PAR,
                   RecordBytes(MqttRecord("config.ini", "app-2", "key-2", "mqtt://b", "SN2"))),
            0);
  // Setting one file again replaces only that file's parameters.
  ASSERT_EQ(Result(box, CMD_MQTT_SET_PAR,
                   RecordBytes(MqttRecord("mqtt.ini", "app-3", "key-3", "mqtt://c", "SN3"))),
            0);

  struct Case {
    std::string cfgfile;
    TMQTT expected;
  };
  const Case cases[] = {
      {"mqtt.ini", MqttRecord("mqtt.ini", "app-3", "key-3", "mqtt://c", "SN3")},
      {"config.ini", MqttRecord("config.ini", "app-2", "key-2", "mqtt://b", "SN2")},
      {"other.ini", MqttRecord("other.ini")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfgfile);
    // The request's other fields carry leftovers; the box answers from its own state.
    const auto reply =
        Send(box, CMD_MQTT_GET_PAR, RecordBytes(MqttRecord(c.cfgfile, "x", "y", "z", "w")));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->result, 0);
    // Comparing whole records byte for byte also covers the tails of the text fields, where
    // leftovers from the request would otherwise go unnoticed.
    EXPECT_EQ(reply->payload, RecordBytes(c.expected));
  }
  // Setting mqtt.ini twice must leave one entry, and asking for other.ini must not create one.
  // That leaves mqtt.ini and config.ini.
  EXPECT_EQ(box.StateJson()["mqtt"].size(), 2u);
}

// Upload steps: a start record, a chunk at an offset of a file, the check.
struct Step {
  enum Kind { kStart, kChunk, kCheck, kRestart } kind;
  uint32_t a = 0;  // start: size; chunk: offset
  uint32_t b = 0;  // start: sum; chunk: length
  // The code the box must answer with. The default of 0 lets successful steps leave it out, while
  // a refused check has to write two unused zeros before its code.
  int32_t result = 0;
};

// Neighbouring bytes differ (3, 10, 17 and so on), so data shifted by a byte shows up when the
// kept file is compared. The cast wraps the values: at index 37 the sum is 262, stored as 6. The
// pattern repeats every 256 bytes.
Bytes Content(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

uint32_t Sum(const Bytes& b) {
  // The type of the start value decides the type of the running sum. With a uint8_t there, the
  // bytes 1, 2 and 255 would give 2 instead of 258.
  return std::accumulate(b.begin(), b.end(), uint32_t{0});
}

// Plays the steps in order against one box and compares each reply code. A failed comparison does
// not stop the run, so later steps still execute. The box is left as the last step made it, for
// the caller to inspect. Each chunk's offset plus length must lie within the file, since the bytes
// are copied from it without a range check.
void RunSteps(BoxModel& box, const Bytes& file, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& s = steps[i];
    int32_t result = 0;
    switch (s.kind) {
      case Step::kStart: {
        TFileInfo info{};
        PutFixedText(info.filename, sizeof info.filename, "fw.bin");
        info.filesize = s.a;
        info.crc = s.b;
        result = Result(box, CMD_UPLOAD_START, RecordBytes(info));
        break;
      }
      case Step::kChunk: {
        // A chunk's payload is its four-byte offset followed directly by the data, so a chunk of
        // 2048 bytes makes a payload of 2052.
        Bytes payload(4);
        std::memcpy(payload.data(), &s.a, 4);
        payload.insert(payload.end(), file.begin() + s.a, file.begin() + s.a + s.b);
        result = Result(box, CMD_UPLOAD_TRAN, payload);
        break;
      }
      case Step::kCheck:
        result = Result(box, CMD_UPLOAD_CRC);
        break;
      case Step::kRestart:
        result = Result(box, CMD_RESTART);
        // The box answers the restart first and is then away. Without this call the following
        // steps would get no reply and show -1000 instead of the box's own codes.
        box.ComeBack();
        break;
    }
    EXPECT_EQ(result, s.result);
  }
}

TEST(SimBoxModel, UploadAcceptsOnlyAWholeFileInOrder) {
  const Bytes file = Content(5000);
  const uint32_t size = 5000, sum = Sum(file);
  // The two codes separate a step that does not fit the order of the upload from a check that
  // finds the received data unlike what was announced.
  constexpr int32_t kSeq = kBoxUploadSequence, kMismatch = kBoxUploadMismatch;
  using S = Step;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool kept;
  };
  // In the gap case the first chunk ends at 2048, so one at 4096 is refused and adds nothing. The
  // upload stays open, and the check then finds 2048 bytes where 5000 were announced: a mismatch.
  // After a restart no upload is open, so the same check gives the sequence code. Chunks need not
  // be equally long: 4000 and 1000 also make a whole file.
  const Case cases[] = {
      {"in order",
       {{S::kStart, size, sum},
        {S::kChunk, 0, 2048},
        {S::kChunk, 2048, 2048},
        {S::kChunk, 4096, 904},
        {S::kCheck}},
       true},
      {"chunk without a start", {{S::kChunk, 0, 2048, kSeq}}, false},
      {"gap",
       {{S::kStart, size, sum},
        {S::kChunk, 0, 2048},
        {S::kChunk, 4096, 904, kSeq},
        {S::kCheck, 0, 0, kMismatch}},
       false},
      {"overlap",
       {{S::kStart, size, sum}, {S::kChunk, 0, 2048}, {S::kChunk, 1024, 2048, kSeq}},
       false},
      {"first chunk not at zero", {{S::kStart, size, sum}, {S::kChunk, 2048, 2048, kSeq}}, false},
      {"size short",
       {{S::kStart, size, sum},
        {S::kChunk, 0, 2048},
        {S::kChunk, 2048, 2048},
        {S::kCheck, 0, 0, kMismatch}},
       false},
      {"sum differs",
       {{S::kStart, size, sum + 1},
        {S::kChunk, 0, 2048},
        {S::kChunk, 2048, 2048},
        {S::kChunk, 4096, 904},
        {S::kCheck, 0, 0, kMismatch}},
       false},
      {"a new start begins again",
       {{S::kStart, size, sum},
        {S::kChunk, 0, 2048},
        {S::kStart, size, sum},
        {S::kChunk, 0, 4000},
        {S::kChunk, 4000, 1000},
        {S::kCheck}},
       true},
      {"restart loses the upload",
       {{S::kStart, size, sum},
        {S::kChunk, 0, 2048},
        {S::kRestart},
        {S::kChunk, 2048, 2048, kSeq},
        {S::kCheck, 0, 0, kSeq}},
       false},
      {"check ends the upload",
       {{S::kStart, size, sum}, {S::kChunk, 0, 5000}, {S::kCheck}, {S::kCheck, 0, 0, kSeq}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BoxModel box(TestConfig());
    RunSteps(box, file, c.steps);
    const auto& files = box.Firmware().Files();
    // This has to be an ASSERT, because files[0] is read below when a file is expected.
    ASSERT_EQ(files.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(files[0].name, "fw.bin");
      EXPECT_EQ(files[0].size, size);
      EXPECT_EQ(files[0].sum, sum);
      EXPECT_EQ(files[0].bytes, file);
    }
  }
}

TEST(SimBoxModel, UploadedFilesAppearInTheState) {
  BoxModel box(TestConfig());
  // The bytes add up to 258, more than one byte can hold, so a sum cut to eight bits would show as
  // 2. Three bytes also encode to exactly four base64 characters, without padding.
  const Bytes file = {0x01, 0x02, 0xFF};
  RunSteps(box, file, {{Step::kStart, 3, 258}, {Step::kChunk, 0, 3}, {Step::kCheck}});
  const auto files = box.StateJson()["firmware"]["files"];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["name"], "fw.bin");
  EXPECT_EQ(files[0]["size"], 3);
  EXPECT_EQ(files[0]["sum"], 258);
  EXPECT_EQ(files[0]["base64"], "AQL/");
}

TEST(SimBoxModel, RestartAnswersThenLeavesUntilItComesBack) {
  BoxModel box(TestConfig());
  const Bytes restart = Request(CMD_RESTART);
  // Exchange is used instead of Handle because it also tells why the box went away, besides giving
  // the reply.
  const BoxAnswer answer = box.Exchange(restart.data(), restart.size());
  ASSERT_TRUE(answer.reply.has_value());
  EXPECT_EQ(cmd_check_result(CMD_RESTART, answer.reply->data(),
                             static_cast<int32_t>(answer.reply->size())),
            0);
  EXPECT_EQ(answer.away, AwayReason::kRestart);
  EXPECT_TRUE(box.Away());
  // While the box is away, a request it would normally answer gets no reply at all, not a refusal.
  EXPECT_FALSE(Send(box, CMD_GET_SYSINFO).has_value());

  box.ComeBack();
  EXPECT_EQ(Result(box, CMD_GET_SYSINFO), 0);
  EXPECT_EQ(box.StateJson()["restarts"], 1);
}

TEST(SimBoxModel, InjectedFaultsSpoilTheReplyAsConfigured) {
  const TEth0Par eth = IpRecord(0, "10.9.8.7", "255.0.0.0", "10.0.0.1", "10.0.0.1");
  struct Case {
    const char* what;
    Fault fault;
    bool replied;
    // Not looked at when no reply is expected, so the 0 in the drop case has no meaning.
    int32_t check;     // cmd_check_result on the whole reply
    bool carried_out;  // the settings changed
  };
  // Only the refusals keep the command from being carried out. With drop, corrupt and wrong
  // command the client sees a failure although the settings have changed. A refusal with -1 gives
  // the client the same result as a damaged frame.
  const Case cases[] = {
      {"refuse", {FaultKind::kRefuse, 7}, true, 7, false},
      {"refuse with -1", {FaultKind::kRefuse, -1}, true, -1, false},
      {"drop", {FaultKind::kDrop}, false, 0, true},
      {"corrupt", {FaultKind::kCorrupt}, true, -1, true},
      {"wrong command", {FaultKind::kWrongCmd}, true, -1, true},
      {"delay", {FaultKind::kDelay, 250}, true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BoxConfig config = TestConfig();
    // Faults are listed per command code, which is why the version request at the end of the loop
    // must still succeed.
    config.faults[CMD_SET_ETH0].push_back(c.fault);
    BoxModel box(config);
    const Bytes request = Request(CMD_SET_ETH0, RecordBytes(eth));
    const BoxAnswer answer = box.Exchange(request.data(), request.size());
    ASSERT_EQ(answer.reply.has_value(), c.replied);
    if (c.replied) {
      EXPECT_EQ(cmd_check_result(CMD_SET_ETH0, answer.reply->data(),
                                 static_cast<int32_t>(answer.reply->size())),
                c.check);
    }
    // The wait is reported as a number in the answer: 250 for the delay case and 0 for the others.
    EXPECT_EQ(answer.delayMs, c.fault.kind == FaultKind::kDelay ? c.fault.arg : 0);
    // Read from the box itself, since the reply cannot tell whether the command was carried out.
    EXPECT_EQ(box.Eth0().ip == "10.9.8.7", c.carried_out);
    // Other commands are untouched.
    EXPECT_EQ(Result(box, CMD_GET_SYSINFO), 0);
  }
}

TEST(SimBoxModel, WrongCommandAndOversizeRepliesAreOtherwiseWellFormed) {
  BoxConfig config = TestConfig();
  config.faults[CMD_GET_SYSINFO] = {{FaultKind::kWrongCmd}};
  config.faults[CMD_GET_USBINFO] = {{FaultKind::kOversize}};
  BoxModel box(config);

  const Bytes version = Request(CMD_GET_SYSINFO);
  const auto wrong = box.Handle(version.data(), version.size());
  ASSERT_TRUE(wrong.has_value());
  // The faulty reply carries the next command code. Passing the check for that code proves that
  // the frame is otherwise intact, so the client's failure comes from the code alone.
  EXPECT_NE(
      cmd_check_result(CMD_GET_SYSINFO + 1, wrong->data(), static_cast<int32_t>(wrong->size())),
      -1);

  const Bytes printer = Request(CMD_GET_USBINFO);
  const auto big = box.Handle(printer.data(), printer.size());
  ASSERT_TRUE(big.has_value());
  EXPECT_GT(big->size(), static_cast<size_t>(kMaxReplyRead));
  EXPECT_EQ(cmd_check_result(CMD_GET_USBINFO, big->data(), static_cast<int32_t>(big->size())), 0);
  // A reader that takes at most one read's worth sees a cut frame.
  EXPECT_EQ(cmd_check_result(CMD_GET_USBINFO, big->data(), kMaxReplyRead), -1);
}

TEST(SimBoxModel, SizeFaultGivesAValidReplyOfExactlyThatLength) {
  const std::string version = TestConfig().versionText;
  // The 16 bytes are the 12 of header and 4 of checksum. The version text has 16 characters as
  // well, so the natural reply is 32 bytes long.
  const size_t natural = 16 + version.size();
  struct Case {
    const char* what;
    std::vector<Fault> faults;
    size_t size;
  };
  const Case cases[] = {
      {"bare header and checksum", {{FaultKind::kSize, 16}}, 16},
      {"payload cut by one byte",
       {{FaultKind::kSize, static_cast<int32_t>(natural - 1)}},
       natural - 1},
      {"its natural size", {{FaultKind::kSize, static_cast<int32_t>(natural)}}, natural},
      {"one read exactly", {{FaultKind::kSize, 4096}}, 4096},
      {"longer than one read", {{FaultKind::kSize, 6000}}, 6000},
      {"size wins over oversize", {{FaultKind::kSize, 512}, {FaultKind::kOversize}}, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BoxConfig config = TestConfig();
    config.faults[CMD_GET_SYSINFO] = c.faults;
    BoxModel box(config);
    const Bytes request = Request(CMD_GET_SYSINFO);
    const auto reply = box.Handle(request.data(), request.size());
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->size(), c.size);
    // The check passes at each length, so the size field and the checksum must match the changed
    // payload and not the original one.
    EXPECT_EQ(cmd_check_result(CMD_GET_SYSINFO, reply->data(), static_cast<int32_t>(c.size)), 0);
    // The version text, cut or followed by zero bytes.
    Bytes expected = TextBytes(version);
    // Does the cutting and the padding in one call. A reply of 31 bytes keeps 15 characters of the
    // text, and one of 4096 has a payload of 4080 bytes, the last 4064 of them zero.
    expected.resize(c.size - 16, 0);
    EXPECT_EQ(Bytes(reply->begin() + 12, reply->end() - 4), expected);
  }

  // The command is still carried out.
  BoxConfig config = TestConfig();
  config.faults[CMD_SET_ETH0] = {{FaultKind::kSize, 4096}};
  BoxModel box(config);
  const Bytes set = Request(CMD_SET_ETH0, RecordBytes(IpRecord(0, "10.1.2.3", "", "", "")));
  const auto reply = box.Handle(set.data(), set.size());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->size(), 4096u);
  EXPECT_EQ(box.Eth0().ip, "10.1.2.3");
}

TEST(SimBoxModel, UnplugsAfterTheConfiguredNumberOfChunksOnce) {
  BoxConfig config = TestConfig();
  // The argument counts the chunks that are still answered: with 2, the third chunk makes the box
  // go away without a reply.
  config.faults[CMD_UPLOAD_TRAN] = {{FaultKind::kUnplugAfter, 2}};
  BoxModel box(config);
  const Bytes file = Content(8192);
  RunSteps(box, file,
           {{Step::kStart, 8192, Sum(file)}, {Step::kChunk, 0, 2048}, {Step::kChunk, 2048, 2048}});

  // The third chunk is sent by hand because RunSteps compares reply codes and does not show why
  // the box went away.
  Bytes third(4);
  const uint32_t offset = 4096;
  std::memcpy(third.data(), &offset, 4);
  third.insert(third.end(), file.begin() + 4096, file.begin() + 6144);
  const Bytes request = Request(CMD_UPLOAD_TRAN, third);
  const BoxAnswer answer = box.Exchange(request.data(), request.size());
  EXPECT_FALSE(answer.reply.has_value());
  EXPECT_EQ(answer.away, AwayReason::kUnplug);
  EXPECT_EQ(box.AwayFor(), AwayReason::kUnplug);
  EXPECT_FALSE(Send(box, CMD_UPLOAD_CRC).has_value());

  box.ComeBack();
  // Unplugging loses the open upload, so the client has to begin again with a start record and
  // cannot go on at 4096.
  EXPECT_FALSE(box.Firmware().SessionOpen());
  // Plugged in again, the box counts no further: a new upload goes through whole.
  RunSteps(box, file,
           {{Step::kStart, 8192, Sum(file)},
            {Step::kChunk, 0, 2048},
            {Step::kChunk, 2048, 2048},
            {Step::kChunk, 4096, 2048},
            {Step::kChunk, 6144, 2048},
            {Step::kCheck}});
  // The interrupted upload must leave no file behind, so just the second one is kept.
  EXPECT_EQ(box.Firmware().Files().size(), 1u);
  EXPECT_EQ(box.StateJson()["unplugs"], 1);
}

}  // namespace
}  // namespace qx740
