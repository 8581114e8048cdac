// Replies from a box, as the command routines meet them: whatever a link
// hands back must give the right result code, outputs only on success and
// never a read beyond the reply. The fuzz input picks a routine (or the bare
// check, or a frame built and checked again), how the link behaves, the
// routine's own parameters, and the reply bytes.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "plain_frame.h"
#include "protocol/catalogue.h"
#include "protocol/command.h"
#include "protocol/frame.h"
#include "protocol/link.h"
#include "protocol/records.h"

namespace {

using qx740::fuzz::AppendLe32;
using qx740::fuzz::Bytes;
using Reply = qx740::fuzz::PlainFrame;

Reply ReadReply(const uint8_t* data, size_t size, uint16_t code) {
  return qx740::fuzz::ReadPlainReply(data, size, code);
}

// What the text outputs hold before a routine runs; a failure leaves them so.
const std::string kEarlierText("earlier\0text", 12);

enum class LinkMode { kAnswer, kReadFails, kOpenFails, kWriteFails, kOtherPath, kNoLink };

// A link that answers with the fuzzed reply and records what happened.
class FuzzLink : public qx740::Link {
 public:
  FuzzLink(LinkMode mode, const Bytes& reply) : mode_(mode), reply_(reply) {}

  bool OpenUsb() override {
    calls.push_back('o');
    return mode_ != LinkMode::kOpenFails;
  }
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override {
    calls.push_back('w');
    FUZZ_CHECK(wlen >= 16 && wlen <= COM_MAX_BUF_SIZE);
    written.assign(wbuf, wbuf + wlen);
    return mode_ != LinkMode::kWriteFails;
  }
  bool ReadUSB(uint8_t* buf, uint32_t& len) override {
    calls.push_back('r');
    // A failing read may still have filled and counted bytes: the routine
    // must not use them.
    const size_t n = std::min(reply_.size(), static_cast<size_t>(kMaxReplyRead));
    if (n > 0) std::memcpy(buf, reply_.data(), n);
    len = static_cast<uint32_t>(n);
    return mode_ != LinkMode::kReadFails;
  }
  bool CloseUSB() override {
    calls.push_back('c');
    return true;
  }

  std::string calls;
  Bytes written;

 private:
  LinkMode mode_;
  const Bytes& reply_;
};

// What the link must have seen, given how it behaved.
std::string ExpectedCalls(LinkMode mode) {
  switch (mode) {
    case LinkMode::kAnswer:
    case LinkMode::kReadFails:
      return "owrc";
    case LinkMode::kOpenFails:
      return "o";
    case LinkMode::kWriteFails:
      return "owc";
    default:
      return "";
  }
}

Bytes FixedField(const std::string& text, size_t width) {
  Bytes field(width, 0);
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}

template <typename Record>
Record RecordFrom(FuzzedDataProvider& input) {
  Record record;
  std::memset(&record, 0x5A, sizeof record);
  input.ConsumeData(&record, sizeof record);
  return record;
}

template <typename Record>
Bytes BytesOf(const Record& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return Bytes(p, p + sizeof record);
}

// The bare check against the plain reading, and frames built by BuildFrame
// and cmd_build checked back.
void CheckAndBuild(FuzzedDataProvider& input, bool build) {
  const bool codeFromFrame = input.ConsumeBool();
  const auto code = input.ConsumeIntegral<uint16_t>();
  const auto result = input.ConsumeIntegral<int32_t>();
  const Bytes data = input.ConsumeRemainingBytes<uint8_t>();
  if (!build) {
    const uint16_t expected =
        codeFromFrame && data.size() >= 4 ? static_cast<uint16_t>(data[2] | data[3] << 8) : code;
    const Reply reply = ReadReply(data.data(), data.size(), expected);
    const int32_t checked =
        cmd_check_result(expected, data.data(), static_cast<int32_t>(data.size()));
    FUZZ_CHECK(checked == (reply.valid ? reply.result : -1));
    // The one frame parser, whatever code the frame carries.
    const Reply plain = qx740::fuzz::ReadPlainFrame(data.data(), data.size());
    const auto parsed = qx740::ParseFrame(data.data(), data.size());
    FUZZ_CHECK(parsed.has_value() == plain.valid);
    if (parsed) {
      FUZZ_CHECK(parsed->cmd == plain.cmd && parsed->result == plain.result);
      FUZZ_CHECK(Bytes(parsed->payload, parsed->payload + parsed->payloadSize) == plain.payload);
      FUZZ_CHECK(parsed->frameSize == 16 + plain.payload.size());
    }
    return;
  }
  if (data.size() > static_cast<size_t>(kMaxRequestPayload)) return;
  const auto size = static_cast<int32_t>(data.size());
  Bytes frame(data.size() + 16 + 3, 0xEE);  // 3 spare bytes behind the frame
  FUZZ_CHECK(qx740::BuildFrame(frame.data(), code, result, data.data(), size) == size + 16);
  const Reply reply = ReadReply(frame.data(), frame.size(), code);
  FUZZ_CHECK(reply.valid && reply.result == result && reply.payload == data);
  FUZZ_CHECK(cmd_check_result(code, frame.data(), size + 16) == result);
  FUZZ_CHECK(cmd_check_result(code, frame.data(), size + 15) == -1);
  FUZZ_CHECK(cmd_check_result(static_cast<uint16_t>(code + 1), frame.data(), size + 16) == -1);
  if (size > 0) {
    frame[12 + code % size] ^= 0x01;  // one payload byte changed
    FUZZ_CHECK(cmd_check_result(code, frame.data(), size + 16) == -1);
  }

  cmd_build(code, data.data(), size);
  FUZZ_CHECK(com_wbuf_size == size + 16);
  FUZZ_CHECK(cmd_check_result(code, com_wbuf, com_wbuf_size) == 0);
  FUZZ_CHECK(std::all_of(com_wbuf + com_wbuf_size, com_wbuf + COM_MAX_BUF_SIZE,
                         [](uint8_t b) { return b == 0; }));
}

// One routine per command of the catalogue; a command added there without
// its case below fails the first run that picks it.
constexpr int kRoutines = static_cast<int>(std::size(qx740::kCommands));

void RunRoutine(int routine, FuzzedDataProvider& input) {
  const auto modeByte = input.ConsumeIntegral<uint8_t>();
  static constexpr LinkMode kModes[] = {
      LinkMode::kAnswer,    LinkMode::kAnswer,     LinkMode::kAnswer,    LinkMode::kReadFails,
      LinkMode::kOpenFails, LinkMode::kWriteFails, LinkMode::kOtherPath, LinkMode::kNoLink};
  const LinkMode mode = kModes[modeByte % 8];
  const int32_t path = mode == LinkMode::kOtherPath ? 1 + (modeByte >> 3) : 0;

  // The routine's own parameters come first; the rest is the reply.
  uint16_t code = 0;
  Bytes expectedPayload;
  bool refused = false;  // the routine must refuse before touching the link
  qx740::ReplyTextBuffer info(kEarlierText);
  int32_t count = 12345;
  TMQTT mqtt;
  Bytes mqttBefore;
  int32_t result = 0;

  const bool dhcp = input.ConsumeBool();
  std::string texts[4];
  int32_t numbers[2] = {};
  Bytes chunk;
  TWifi_Network_Par network;
  TWifi_Network_IP wifiIp;
  switch (routine) {
    case 3:
      for (auto& text : texts)
        text = input.ConsumeRandomLengthString(24);
      break;
    case 5:
      network = RecordFrom<TWifi_Network_Par>(input);
      break;
    case 6:
      wifiIp = RecordFrom<TWifi_Network_IP>(input);
      break;
    case 7:
    case 8:
      mqtt = RecordFrom<TMQTT>(input);
      mqttBefore = BytesOf(mqtt);
      break;
    case 9:
      texts[0] = input.ConsumeRandomLengthString(40);
      numbers[0] = input.ConsumeIntegral<int32_t>();
      numbers[1] = input.ConsumeIntegral<int32_t>();
      break;
    case 10:
      numbers[0] = input.ConsumeIntegral<int32_t>();
      numbers[1] = input.ConsumeIntegralInRange<int32_t>(-2, kMaxChunkSize + 2);
      chunk = input.ConsumeBytes<uint8_t>(static_cast<size_t>(std::max(numbers[1], 0)));
      // A short input gives a shorter chunk; the size stays as asked only when
      // the bytes are there (or it is out of range and must be refused).
      if (numbers[1] >= 0 && numbers[1] <= kMaxChunkSize)
        numbers[1] = static_cast<int32_t>(chunk.size());
      break;
    default:
      break;
  }
  const Bytes reply = input.ConsumeRemainingBytes<uint8_t>();

  FuzzLink link(mode, reply);
  qx740::SetCommandLink(mode == LinkMode::kNoLink ? nullptr : &link);
  // Bytes left from earlier replies must never be taken for this one.
  std::memset(com_rbuf, modeByte, sizeof com_rbuf);

  switch (routine) {
    case 0:
      code = CMD_GET_SYSINFO;
      result = cmd_get_sysinfo(path, info);
      break;
    case 1:
      code = CMD_GET_USBINFO;
      result = cmd_get_usbinfo(path, count, info);
      break;
    case 2:
      code = CMD_RESTART;
      result = cmd_restart(path);
      break;
    case 3: {
      code = CMD_SET_ETH0;
      result = cmd_set_eth0(path, dhcp, texts[0], texts[1], texts[2], texts[3]);
      AppendLe32(expectedPayload, dhcp ? 1 : 0);
      for (const auto& text : texts) {
        refused = refused || text.size() > 20;
        const Bytes field = FixedField(text.substr(0, 20), 20);
        expectedPayload.insert(expectedPayload.end(), field.begin(), field.end());
      }
      break;
    }
    case 4:
      code = CMD_WIFI_GET_AP_LIST;
      result = cmd_wifi_get_ap_list(path, info);
      break;
    case 5:
      code = CMD_WIFI_SET_NETWORK;
      result = cmd_wifi_set_network(path, network);
      expectedPayload = BytesOf(network);
      break;
    case 6:
      code = CMD_WIFI_SET_IP;
      result = cmd_wifi_set_ip(path, wifiIp);
      expectedPayload = BytesOf(wifiIp);
      break;
    case 7:
      code = CMD_MQTT_GET_PAR;
      result = cmd_mqtt_get_par(path, mqtt);
      expectedPayload = mqttBefore;
      break;
    case 8:
      code = CMD_MQTT_SET_PAR;
      result = cmd_mqtt_set_par(path, mqtt);
      expectedPayload = mqttBefore;
      FUZZ_CHECK(BytesOf(mqtt) == mqttBefore);
      break;
    case 9: {
      code = CMD_UPLOAD_START;
      result = cmd_upload_start(path, texts[0], numbers[0], numbers[1]);
      refused = texts[0].size() > 32;
      expectedPayload = FixedField(texts[0].substr(0, 32), 32);
      for (const int32_t n : numbers)
        AppendLe32(expectedPayload, static_cast<uint32_t>(n));
      break;
    }
    case 10: {
      code = CMD_UPLOAD_TRAN;
      result =
          cmd_upload_tran(path, numbers[0], chunk.empty() ? nullptr : chunk.data(), numbers[1]);
      refused = numbers[1] < 0 || numbers[1] > kMaxChunkSize;
      AppendLe32(expectedPayload, static_cast<uint32_t>(numbers[0]));
      expectedPayload.insert(expectedPayload.end(), chunk.begin(), chunk.end());
      break;
    }
    case 11:
      code = CMD_UPLOAD_CRC;
      result = cmd_upload_crc(path);
      break;
    default:
      FUZZ_CHECK(!"a command of the catalogue without its routine here");
  }
  qx740::SetCommandLink(nullptr);

  if (refused) {
    FUZZ_CHECK(result == -1 && link.calls.empty());
    FUZZ_CHECK(info.View() == kEarlierText && count == 12345);
    return;
  }
  FUZZ_CHECK(link.calls == ExpectedCalls(mode));

  // The request: well-formed, with the routine's code and payload, of a
  // size the catalogue's entry for the code takes.
  if (!link.written.empty()) {
    const Reply request = ReadReply(link.written.data(), link.written.size(), code);
    FUZZ_CHECK(request.valid && request.result == 0 && request.payload == expectedPayload);
    FUZZ_CHECK(link.written.size() == 16 + expectedPayload.size());
    const qx740::CommandEntry* entry = qx740::FindCommand(code);
    FUZZ_CHECK(entry != nullptr && qx740::RequestSizeFits(*entry, expectedPayload.size()));
  }
  // Commands that carry the WiFi password or the app key leave nothing of
  // their frames behind; the others leave the request built, even when
  // nothing is sent.
  const bool secret =
      code == CMD_WIFI_SET_NETWORK || code == CMD_MQTT_SET_PAR || code == CMD_MQTT_GET_PAR;
  FUZZ_CHECK(qx740::CarriesSecret(code) == secret);
  if (secret) {
    FUZZ_CHECK(com_wbuf_size == 0 && com_rbuf_size == 0);
    FUZZ_CHECK(
        std::all_of(std::begin(com_wbuf), std::end(com_wbuf), [](uint8_t b) { return b == 0; }));
    FUZZ_CHECK(
        std::all_of(std::begin(com_rbuf), std::end(com_rbuf), [](uint8_t b) { return b == 0; }));
  } else if (mode == LinkMode::kOtherPath) {
    FUZZ_CHECK(cmd_check_result(code, com_wbuf, com_wbuf_size) == 0);
  }

  // The result and the outputs, from the plain reading of the reply.
  const size_t received = std::min(reply.size(), static_cast<size_t>(kMaxReplyRead));
  Reply seen = ReadReply(reply.data(), received, code);
  if (mode != LinkMode::kAnswer) seen = Reply{};
  const int32_t checked = seen.valid ? seen.result : -1;
  const bool passesCode = routine == 1 || routine == 2 || routine == 3 || routine >= 9;
  FUZZ_CHECK(result == (passesCode ? checked : (checked == 0 ? 0 : -1)));
  const std::string payloadText(seen.payload.begin(), seen.payload.end());
  switch (routine) {
    case 0:
    case 4:
      FUZZ_CHECK(info.View() == (result == 0 ? payloadText : kEarlierText));
      break;
    case 1:
      FUZZ_CHECK(count == result);
      FUZZ_CHECK(info.View() == (result == -1 ? std::string() : payloadText));
      break;
    case 7: {
      // Only the payload's first bytes, never beyond the record; the rest
      // stays as the request carried it.
      Bytes expected = mqttBefore;
      if (result == 0) {
        std::copy_n(seen.payload.begin(), std::min(seen.payload.size(), expected.size()),
                    expected.begin());
      }
      FUZZ_CHECK(BytesOf(mqtt) == expected);
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int routine = input.ConsumeIntegralInRange(0, kRoutines + 1);
  if (routine < kRoutines) {
    RunRoutine(routine, input);
  } else {
    CheckAndBuild(input, routine == kRoutines + 1);
  }
  return 0;
}
