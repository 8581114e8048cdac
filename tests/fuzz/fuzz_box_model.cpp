// The simulator's box on any run of requests: raw bytes, well-formed frames
// with fuzzed payloads, whole firmware uploads and MQTT set-then-get pairs,
// with faults given as on the simulator's command line. The box answers only
// what it can read, with well-formed replies unless a fault spoils them,
// keeps what it was told and can always write its state.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "plain_frame.h"
#include "protocol/catalogue.h"
#include "protocol/frame.h"
#include "protocol/records.h"
#include "sim/model/base64.h"
#include "sim/model/box_fault.h"
#include "sim/model/box_model.h"
#include "support/fixed_text.h"

namespace {

using qx740::BoxModel;
using qx740::FaultKind;
using qx740::fuzz::AppendLe32;
using qx740::fuzz::Bytes;
using qx740::fuzz::PlainFrameView;
using View = std::span<const uint8_t>;

// The commands and their record sizes come from the catalogue, so a new
// command is fuzzed without an edit here.
constexpr auto kCodes = [] {
  std::array<uint16_t, std::size(qx740::kCommands)> codes{};
  for (size_t i = 0; i < codes.size(); ++i)
    codes[i] = qx740::kCommands[i].code;
  return codes;
}();

size_t RecordSize(uint16_t cmd) {
  const qx740::CommandEntry* entry = qx740::FindCommand(cmd);
  return entry != nullptr ? qx740::RequestSize(*entry) : 0;
}

// Exchanges per input; an upload may end the run past it.
constexpr int kMaxExchanges = 48;

// Longer than every fixed record.
constexpr size_t kShortPayload = 2 * sizeof(TMQTT);

// A request in a buffer of exactly its size, so that the sanitizer sees any
// read past its end.
Bytes Frame(uint16_t cmd, View payload) {
  Bytes frame(payload.size() + 16);
  qx740::BuildFrame(frame.data(), cmd, 0, payload.data(), static_cast<int32_t>(payload.size()));
  return frame;
}

template <typename Record>
View BytesOf(const Record& record) {
  return {reinterpret_cast<const uint8_t*>(&record), sizeof record};
}

View BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool Same(View a, View b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// A fixed text field as the box keeps it: up to its first zero byte, the
// rest zero.
void Normalize(uint8_t* field, size_t width) {
  const auto zero = std::find(field, field + width, uint8_t{0});
  std::fill(zero, field + width, uint8_t{0});
}

// A reply read the plain way. Its payload lives in the harness until the
// next request.
struct Reply {
  int32_t result;
  View payload;
};

class Harness {
 public:
  explicit Harness(qx740::BoxConfig config) : box_(std::move(config)) {}

  bool Faulty(uint16_t cmd) const { return Faults().count(cmd) != 0; }
  bool Has(uint16_t cmd, FaultKind kind) const {
    const auto found = Faults().find(cmd);
    if (found == Faults().end()) return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [kind](const qx740::Fault& f) { return f.kind == kind; });
  }

  // One request; the reply read the plain way (nothing when there is none).
  std::optional<Reply> Send(const Bytes& request) {
    ++exchanges_;
    const bool away = box_.Away();
    const PlainFrameView readable = qx740::fuzz::ViewPlainFrame(request.data(), request.size());
    auto answer = box_.Exchange(request.data(), request.size());
    if (away || !readable.valid) {
      // Nothing the box cannot read, and nothing while it is away, gets a reply.
      FUZZ_CHECK(!answer.reply && answer.away == qx740::AwayReason::kNone);
      return std::nullopt;
    }
    const uint16_t cmd = readable.cmd;
    if (!answer.reply) {
      FUZZ_CHECK(Has(cmd, FaultKind::kDrop) || Has(cmd, FaultKind::kUnplugAfter));
      return std::nullopt;
    }
    reply_ = std::move(*answer.reply);
    const Bytes& reply = reply_;
    if (!Has(cmd, FaultKind::kOversize)) FUZZ_CHECK(reply.size() <= kMaxReplyRead);
    const PlainFrameView frame = qx740::fuzz::ViewPlainFrame(reply.data(), reply.size());
    if (Has(cmd, FaultKind::kCorrupt)) {
      FUZZ_CHECK(!frame.valid);
      return std::nullopt;
    }
    FUZZ_CHECK(frame.valid);
    FUZZ_CHECK(reply.size() == 16 + frame.payload.size());
    FUZZ_CHECK(frame.cmd ==
               (Has(cmd, FaultKind::kWrongCmd) ? static_cast<uint16_t>(cmd + 1) : cmd));
    if (!Faulty(cmd)) CheckAnswer(cmd, readable.payload, frame);
    return Reply{frame.result, frame.payload};
  }

  // A command without faults: the result and payload the box promises.
  void CheckAnswer(uint16_t cmd, View request, const PlainFrameView& reply) {
    const auto& config = box_.Config();
    const bool known = std::find(std::begin(kCodes), std::end(kCodes), cmd) != std::end(kCodes);
    const bool fits = cmd == CMD_UPLOAD_TRAN
                          ? request.size() >= 4 && request.size() <= 4 + kMaxChunkSize
                          : request.size() == RecordSize(cmd);
    const qx740::CommandEntry* entry = qx740::FindCommand(cmd);
    const bool wifiCommand = entry != nullptr && entry->needsWifi;
    View payload;
    int32_t result = qx740::kBoxOk;
    if (!known || !fits) {
      result = qx740::kBoxBadRequest;
    } else if (wifiCommand && !config.wifi) {
      result = qx740::kBoxNoWifi;
    } else if (cmd == CMD_GET_SYSINFO) {
      payload = BytesOf(config.versionText);
    } else if (cmd == CMD_GET_USBINFO) {
      if (config.printer) {
        payload = BytesOf(*config.printer);
      } else {
        result = qx740::kBoxNoPrinter;
      }
    } else if (cmd == CMD_WIFI_GET_AP_LIST) {
      payload = BytesOf(config.apList);
    } else if (cmd == CMD_MQTT_GET_PAR) {
      FUZZ_CHECK(reply.result == qx740::kBoxOk && reply.payload.size() == sizeof(TMQTT));
      FUZZ_CHECK(std::equal(request.begin(), request.begin() + 32, reply.payload.begin()));
      return;
    } else if (cmd >= CMD_UPLOAD_START) {
      FUZZ_CHECK(reply.result == qx740::FirmwareStore::kOk ||
                 reply.result == qx740::FirmwareStore::kOutOfSequence ||
                 reply.result == qx740::FirmwareStore::kCheckMismatch);
      FUZZ_CHECK(reply.payload.empty());
      return;
    } else if (entry->reply != qx740::ReplyKind::kNothing) {
      // A command with an answer this check has no line for: the shape the
      // catalogue promises, so that a new command is checked without an edit.
      FUZZ_CHECK(reply.result == qx740::kBoxOk);
      if (entry->reply == qx740::ReplyKind::kRecord)
        FUZZ_CHECK(reply.payload.size() == entry->record->size);
      return;
    }
    FUZZ_CHECK(reply.result == result);
    FUZZ_CHECK(Same(reply.payload, payload));
    if (cmd == CMD_SET_ETH0 && result == qx740::kBoxOk) {
      TEth0Par par;
      std::memcpy(&par, request.data(), sizeof par);
      const auto& kept = box_.Eth0();
      FUZZ_CHECK(kept.dhcp == par.dhcp && kept.ip == qx740::GetFixedText(par.ip, 20) &&
                 kept.mask == qx740::GetFixedText(par.mask, 20) &&
                 kept.gw == qx740::GetFixedText(par.gw, 20) &&
                 kept.dns == qx740::GetFixedText(par.dns, 20));
    }
  }

  // Parameters set for a configuration file come back from it, each text
  // up to its first zero byte.
  void MqttRoundTrip(FuzzedDataProvider& input) {
    TMQTT record;
    std::memset(&record, 0, sizeof record);
    input.ConsumeData(&record, sizeof record);
    TMQTT ask;
    std::memset(&ask, 0xEE, sizeof ask);
    std::memcpy(ask.cfgfile, record.cfgfile, sizeof ask.cfgfile);
    const auto setReply = Send(Frame(CMD_MQTT_SET_PAR, BytesOf(record)));
    const std::optional<int32_t> setResult =
        setReply ? std::optional<int32_t>(setReply->result) : std::nullopt;
    const auto getReply = Send(Frame(CMD_MQTT_GET_PAR, BytesOf(ask)));
    if (Faulty(CMD_MQTT_SET_PAR) || Faulty(CMD_MQTT_GET_PAR) || !setResult || !getReply) return;
    FUZZ_CHECK(*setResult == qx740::kBoxOk && getReply->result == qx740::kBoxOk);
    // The name comes back as asked, the parameters as the box keeps them.
    TMQTT expected = record;
    Normalize(expected.appid, sizeof expected.appid);
    Normalize(expected.appkey, sizeof expected.appkey);
    Normalize(expected.serverURL, sizeof expected.serverURL);
    Normalize(expected.devsno, sizeof expected.devsno);
    FUZZ_CHECK(Same(getReply->payload, BytesOf(expected)));
  }

  // A whole upload: start, chunks in fuzzed sizes (sometimes out of order),
  // check. A file the box accepts is kept byte for byte.
  void Upload(FuzzedDataProvider& input) {
    const std::string name = input.ConsumeRandomLengthString(40);
    const Bytes file = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 16384));
    // Over pointers: the checks of a vector iterator's steps were traced as
    // compares, one per byte.
    const uint32_t sum = std::accumulate(file.data(), file.data() + file.size(), uint32_t{0});
    const bool wrongSize = input.ConsumeIntegralInRange(0, 7) == 0;
    const bool wrongSum = input.ConsumeIntegralInRange(0, 7) == 0;
    TFileInfo info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.filename, name.data(), std::min(name.size(), sizeof info.filename));
    info.filesize = static_cast<uint32_t>(file.size()) + (wrongSize ? 1 : 0);
    info.crc = sum + (wrongSum ? 1 : 0);
    const auto* p = reinterpret_cast<const uint8_t*>(&info);
    // Only an upload that the box hears whole, without faults, is held to
    // the rules; the others must merely not break anything.
    const auto started = Send(Frame(CMD_UPLOAD_START, View(p, sizeof info)));
    bool clean = !Faulty(CMD_UPLOAD_START) && !Faulty(CMD_UPLOAD_TRAN) && !Faulty(CMD_UPLOAD_CRC) &&
                 started.has_value();
    if (clean) FUZZ_CHECK(started->result == qx740::FirmwareStore::kOk);

    // Chunks in fuzzed sizes, about 32 at most per file: more add run time,
    // not cases. Once the input runs dry, the window's chunk size (not one
    // byte per chunk, which made a large file thousands of exchanges).
    const size_t least = std::max<size_t>(1, file.size() / 32);
    size_t offset = 0;
    bool inOrder = true;
    while (offset < file.size()) {
      const size_t wanted = input.remaining_bytes() > 0
                                ? input.ConsumeIntegralInRange<size_t>(least, kMaxChunkSize)
                                : static_cast<size_t>(kUploadChunkSize);
      const size_t length = std::min(file.size() - offset, wanted);
      int32_t addr = static_cast<int32_t>(offset);
      // Now and then a chunk at the wrong offset; after it, every chunk is.
      if (inOrder && input.ConsumeIntegralInRange(0, 31) == 0) {
        addr += input.ConsumeIntegralInRange(-3, 3);
        inOrder = inOrder && addr == static_cast<int32_t>(offset);
      }
      scratch_.clear();
      scratch_.reserve(4 + length);
      AppendLe32(scratch_, static_cast<uint32_t>(addr));
      scratch_.insert(scratch_.end(), file.begin() + static_cast<long>(offset),
                      file.begin() + static_cast<long>(offset + length));
      const auto reply = Send(Frame(CMD_UPLOAD_TRAN, scratch_));
      if (clean && reply) {
        FUZZ_CHECK(reply->result ==
                   (inOrder ? qx740::FirmwareStore::kOk : qx740::FirmwareStore::kOutOfSequence));
      }
      clean = clean && reply.has_value();
      offset += length;
    }
    const size_t filesBefore = box_.Firmware().Files().size();
    const auto reply = Send(Frame(CMD_UPLOAD_CRC, {}));
    if (!clean || !reply) return;
    const bool accepted = inOrder && !wrongSize && !wrongSum;
    FUZZ_CHECK(reply->result ==
               (accepted ? qx740::FirmwareStore::kOk : qx740::FirmwareStore::kCheckMismatch));
    if (!accepted) return;
    const auto& files = box_.Firmware().Files();
    FUZZ_CHECK(files.size() == filesBefore + 1);
    const auto& kept = files.back();
    FUZZ_CHECK(kept.bytes == file && kept.size == file.size() && kept.sum == sum);
    FUZZ_CHECK(kept.name == qx740::GetFixedText(info.filename, sizeof info.filename));
    FUZZ_CHECK(qx740::DecodeBase64(kept.Base64()) == file);
  }

  // A request with a payload from the input: length bytes, zero-padded
  // where the input runs dry.
  void SendFromInput(FuzzedDataProvider& input, uint16_t cmd, size_t length) {
    scratch_.assign(length, 0);
    if (length > 0) input.ConsumeData(scratch_.data(), length);
    Send(Frame(cmd, scratch_));
  }

  BoxModel& Box() { return box_; }
  int Exchanges() const { return exchanges_; }

 private:
  const qx740::FaultTable& Faults() const { return box_.Config().faults; }

  BoxModel box_;
  int exchanges_ = 0;
  Bytes reply_;    // the last reply
  Bytes scratch_;  // a request's payload while it is put together
};

// A fault on one of the box's commands (now and then another code), with
// an argument that lets it show within one run.
qx740::FaultSpec FaultFrom(FuzzedDataProvider& input) {
  constexpr FaultKind kKinds[] = {FaultKind::kRefuse,     FaultKind::kDrop,  FaultKind::kCorrupt,
                                  FaultKind::kWrongCmd,   FaultKind::kDelay, FaultKind::kOversize,
                                  FaultKind::kUnplugAfter};
  qx740::FaultSpec parsed;
  parsed.cmd = input.ConsumeIntegralInRange(0, 7) == 0 ? input.ConsumeIntegral<uint16_t>()
                                                       : input.PickValueInArray(kCodes);
  parsed.fault.kind = input.PickValueInArray(kKinds);
  switch (parsed.fault.kind) {
    case FaultKind::kRefuse:
      parsed.fault.arg = input.ConsumeIntegral<int32_t>();
      if (parsed.fault.arg == 0) parsed.fault.arg = qx740::kBoxBadRequest;
      break;
    case FaultKind::kDelay:
      parsed.fault.arg = input.ConsumeIntegralInRange(0, 3'600'000);
      break;
    case FaultKind::kUnplugAfter:
      parsed.fault.arg = input.ConsumeIntegralInRange(0, 5);
      break;
    default:
      break;
  }
  return parsed;
}

// "CMD:KIND[:ARG]", the code in decimal or hexadecimal.
std::string FaultText(const qx740::FaultSpec& parsed, bool hex) {
  char code[16];
  std::snprintf(code, sizeof code, hex ? "0x%x" : "%u", static_cast<unsigned>(parsed.cmd));
  std::string text = code + std::string(":") + std::string(qx740::FaultKindName(parsed.fault.kind));
  const FaultKind kind = parsed.fault.kind;
  if (kind == FaultKind::kRefuse || kind == FaultKind::kDelay || kind == FaultKind::kUnplugAfter)
    text += ":" + std::to_string(parsed.fault.arg);
  return text;
}

qx740::BoxConfig ConfigFrom(FuzzedDataProvider& input) {
  qx740::BoxConfig config;
  config.wifi = input.ConsumeBool();
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
      config.printer.reset();
      break;
    case 1:
      config.printer = input.ConsumeRandomLengthString(64);
      break;
    default:
      break;
  }
  if (input.ConsumeBool()) config.versionText = input.ConsumeRandomLengthString(64);
  // Faults as the simulator's command line gives them: any text, or one
  // written the way the help text shows, which must be taken as written.
  const int faults = input.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < faults; ++i) {
    std::optional<qx740::FaultSpec> meant;
    std::string text;
    if (input.ConsumeBool()) {
      text = input.ConsumeRandomLengthString(32);
    } else {
      meant = FaultFrom(input);
      text = FaultText(*meant, input.ConsumeBool());
    }
    std::string why = "unchanged";
    const auto parsed = qx740::ParseFaultSpec(text, &why);
    if (meant) {
      FUZZ_CHECK(parsed && parsed->cmd == meant->cmd && parsed->fault.kind == meant->fault.kind &&
                 parsed->fault.arg == meant->fault.arg);
    }
    if (!parsed) {
      FUZZ_CHECK(why != "unchanged" && !why.empty());
      continue;
    }
    FUZZ_CHECK(why == "unchanged");
    FUZZ_CHECK(text.find(qx740::FaultKindName(parsed->fault.kind)) != std::string::npos);
    config.faults[parsed->cmd].push_back(parsed->fault);
  }
  return config;
}

// The state file: the simulator writes it with bytes that are not UTF-8
// replaced, so it can always be written. It dumps the state without the
// files' base64 and splices that in afterwards (base64 needs no escaping),
// so the dump here leaves it out as well: escaping whole uploads was a
// seventh of each run.
void CheckStateWritable(const BoxModel& box) {
  const std::string state = box.StateJson(/*withBytes=*/false)
                                .dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  FUZZ_CHECK(!state.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  Harness harness(ConfigFrom(input));
  bool longPayloadSent = false;
  bool stateWritten = false;
  // A few dozen exchanges reach every state the box has; inputs that ran
  // to hundreds only made each run slower (the learned corpus ran at a
  // seventh of the speed of a fresh one).
  while (input.remaining_bytes() > 0 && harness.Exchanges() < kMaxExchanges) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
      case 0:
        harness.Send(input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 700)));
        break;
      case 1: {
        // A well-formed request: one of the box's codes or any other, a
        // payload of the size the command takes or of any size.
        const uint16_t cmd = input.ConsumeBool() ? input.ConsumeIntegral<uint16_t>()
                                                 : input.PickValueInArray(kCodes);
        size_t length = input.ConsumeBool()
                            ? RecordSize(cmd)
                            : input.ConsumeIntegralInRange<size_t>(0, kMaxRequestPayload);
        // The zero padding of a long payload costs as much to frame and
        // check as real bytes; one long padded payload per input is enough.
        // Past every fixed record only a chunk can still fit: any other
        // code is refused as for any wrong size, which a short payload
        // shows as well, so only a chunk gets the long one.
        if (length > kShortPayload) {
          if (longPayloadSent || cmd != CMD_UPLOAD_TRAN) length %= kShortPayload + 1;
          longPayloadSent = longPayloadSent || cmd == CMD_UPLOAD_TRAN;
        }
        harness.SendFromInput(input, cmd, length);
        break;
      }
      case 2:
        harness.Box().ComeBack();
        break;
      case 3:
        harness.MqttRoundTrip(input);
        break;
      case 4:
        harness.Upload(input);
        break;
      default:
        // The state file, once per input: a write holds everything the box
        // keeps, and the input chooses when it comes. Building the state
        // was a quarter of the run time, most of it allocations; a second
        // write reached nothing a single one does not.
        if (!stateWritten) {
          CheckStateWritable(harness.Box());
          stateWritten = true;
        }
        break;
    }
  }
  return 0;
}
