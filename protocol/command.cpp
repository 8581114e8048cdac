#include "protocol/command.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "protocol/catalogue.h"
#include "protocol/frame.h"
#include "protocol/link.h"
#include "protocol/record_builders.h"
#include "protocol/secret_wipe.h"

namespace {

qx740::ExchangeRecord last_exchange;
// The payload of the last reply that passed its check, inside com_rbuf.
std::span<const uint8_t> last_payload;

// Wipes the frame buffers when it goes, on every path out of an exchange
// whose command's record the catalogue describes with a secret field.
class SecretExchange {
 public:
  explicit SecretExchange(uint16_t code) : wipe_(qx740::CarriesSecret(code)) {}
  SecretExchange(const SecretExchange&) = delete;
  SecretExchange& operator=(const SecretExchange&) = delete;
  ~SecretExchange() {
    if (wipe_) qx740::WipeFrameBuffers();
  }

 private:
  bool wipe_;
};

// One exchange for the request whose payload is already laid out in
// data_buf: build, open, write, read one reply, check, close. Returns the
// check's result, or -1 when the exchange was not carried out. Once the link
// is open it is closed on every path.
int32_t ExchangeOnce(int32_t path, uint16_t code, int32_t payloadSize) {
  using qx740::ExchangeOutcome;
  last_exchange = {code, ExchangeOutcome::kNotRun, -1};
  last_payload = {};
  cmd_build(code, data_buf, payloadSize);
  if (path != 0) return -1;
  qx740::Link* link = qx740::CommandLink();
  if (link == nullptr) {
    last_exchange.outcome = ExchangeOutcome::kNoLink;
    return -1;
  }
  if (!link->OpenUsb()) {
    last_exchange.outcome = ExchangeOutcome::kOpenFailed;
    return -1;
  }
  int32_t result = -1;
  if (link->WriteUSB(com_wbuf, com_wbuf_size)) {
    uint32_t len = 0;
    const bool read = link->ReadUSB(com_rbuf, len);
    // A failed read counts as an empty reply. A reply is one read of at
    // most kMaxReplyRead bytes: a link that claims more is not believed, so
    // every payload fits the caller's ReplyTextBuffer.
    com_rbuf_size =
        read ? static_cast<int32_t>(std::min<uint32_t>(len, uint32_t{kMaxReplyRead})) : 0;
    // The check of cmd_check_result, with the payload kept from the same
    // parse: reading the frame a second time for its payload cost a tenth
    // of a whole exchange.
    const auto frame = qx740::ParseFrame(com_rbuf, static_cast<size_t>(com_rbuf_size));
    if (frame && frame->cmd == code) {
      result = frame->result;
      last_payload = {frame->payload, frame->payloadSize};
    }
    // A box's own code of -1 cannot be told from a failed check; it counts
    // as a failed exchange, as it always has.
    // A box that left is told at once, not as a reply that never came.
    last_exchange.outcome = com_rbuf_size == 0 && link->BoxLeft() ? ExchangeOutcome::kBoxLeft
                            : com_rbuf_size == 0                  ? ExchangeOutcome::kNoReply
                            : result == -1                        ? ExchangeOutcome::kBadReply
                                                                  : ExchangeOutcome::kReplied;
    last_exchange.result = result;
  } else {
    last_exchange.outcome =
        link->BoxLeft() ? ExchangeOutcome::kBoxLeft : ExchangeOutcome::kWriteFailed;
  }
  link->CloseUSB();
  return result;
}

// An exchange, after which take(result) sees the reply while it is still
// there; then the frame buffers are wiped when the command carries a
// secret, so no routine wipes by hand.
template <typename TakeReply>
int32_t Exchange(int32_t path, uint16_t code, int32_t payloadSize, TakeReply take) {
  const SecretExchange wipe(code);
  const int32_t result = ExchangeOnce(path, code, payloadSize);
  take(result);
  return result;
}

int32_t Exchange(int32_t path, uint16_t code, int32_t payloadSize) {
  return Exchange(path, code, payloadSize, [](int32_t) {});
}

// The payload of the last reply. Only meaningful after the check accepted
// it (any result other than -1 from Exchange).
std::span<const uint8_t> ReplyPayload() {
  return last_payload;
}

void TakeReplyPayloadText(qx740::ReplyTextBuffer& text) {
  const auto payload = ReplyPayload();
  text.Assign({reinterpret_cast<const char*>(payload.data()), payload.size()});
}

// A routine that refuses its input before the exchange leaves no earlier
// exchange's outcome behind.
int32_t NotSent(uint16_t code) {
  last_exchange = {code, qx740::ExchangeOutcome::kNotRun, -1};
  return -1;
}

// Routines that cannot report the box's own code turn it into -1.
int32_t ZeroOrFail(int32_t result) {
  return result == 0 ? 0 : -1;
}

// True when the catalogue has Code and its entry takes exactly a Record.
// Compares codes, not pointers: GCC's undefined-behaviour checks make a
// pointer comparison with null no constant expression.
template <uint16_t Code, typename Record>
constexpr bool CatalogueTakes() {
  for (const qx740::CommandEntry& entry : qx740::kCommands) {
    if (entry.code == Code)
      return qx740::RequestSize(entry) == sizeof(Record) && entry.requestTail == 0;
  }
  return false;
}

// Sends record as the request of command Code, whose catalogue entry must
// take exactly such a record.
template <uint16_t Code, typename Record, typename TakeReply>
int32_t SendRecord(int32_t path, const Record& record, TakeReply take) {
  static_assert(CatalogueTakes<Code, Record>());
  std::memcpy(data_buf, &record, sizeof record);
  return Exchange(path, Code, static_cast<int32_t>(sizeof record), take);
}

template <uint16_t Code, typename Record>
int32_t SendRecord(int32_t path, const Record& record) {
  return SendRecord<Code>(path, record, [](int32_t) {});
}

// Fetches a text: the exact payload bytes on result 0, else info stays.
int32_t GetText(int32_t path, uint16_t code, qx740::ReplyTextBuffer& info) {
  const int32_t result = Exchange(path, code, 0);
  if (result != 0) return -1;
  TakeReplyPayloadText(info);
  return 0;
}

}  // namespace

int32_t cmd_get_sysinfo(int32_t path, qx740::ReplyTextBuffer& info) {
  return GetText(path, CMD_GET_SYSINFO, info);
}

int32_t cmd_get_usbinfo(int32_t path, int32_t& count, qx740::ReplyTextBuffer& info) {
  const int32_t result = Exchange(path, CMD_GET_USBINFO, 0);
  count = result;
  if (result != -1) {
    TakeReplyPayloadText(info);
  } else {
    info.Clear();
  }
  return result;
}

int32_t cmd_restart(int32_t path) {
  return Exchange(path, CMD_RESTART, 0);
}

int32_t cmd_set_eth0(int32_t path, bool dhcp, const std::string& ip, const std::string& mask,
                     const std::string& gw, const std::string& dns) {
  const auto built = qx740::BuildAddress({dhcp, {ip, mask, gw, dns}});
  const TEth0Par* par = std::get_if<TEth0Par>(&built);
  if (par == nullptr) return NotSent(CMD_SET_ETH0);
  return SendRecord<CMD_SET_ETH0>(path, *par);
}

int32_t cmd_wifi_get_ap_list(int32_t path, qx740::ReplyTextBuffer& info) {
  return GetText(path, CMD_WIFI_GET_AP_LIST, info);
}

int32_t cmd_wifi_set_network(int32_t path, const TWifi_Network_Par& wifi) {
  return ZeroOrFail(SendRecord<CMD_WIFI_SET_NETWORK>(path, wifi));
}

int32_t cmd_wifi_set_ip(int32_t path, const TWifi_Network_IP& wifi) {
  return ZeroOrFail(SendRecord<CMD_WIFI_SET_IP>(path, wifi));
}

int32_t cmd_mqtt_get_par(int32_t path, TMQTT& mqtt) {
  // Taken before the buffers, which hold the app key, are wiped. A longer
  // payload than the record: only the record's bytes are used.
  const auto takeRecord = [&mqtt](int32_t result) {
    if (result != 0) return;
    const auto payload = ReplyPayload();
    std::memcpy(&mqtt, payload.data(), std::min(payload.size(), sizeof mqtt));
  };
  return ZeroOrFail(SendRecord<CMD_MQTT_GET_PAR>(path, mqtt, takeRecord));
}

int32_t cmd_mqtt_set_par(int32_t path, const TMQTT& mqtt) {
  return ZeroOrFail(SendRecord<CMD_MQTT_SET_PAR>(path, mqtt));
}

int32_t cmd_upload_start(int32_t path, const std::string& filename, int32_t file_size,
                         int32_t crc) {
  const auto built =
      qx740::BuildFileInfo(filename, static_cast<uint32_t>(file_size), static_cast<uint32_t>(crc));
  const TFileInfo* info = std::get_if<TFileInfo>(&built);
  if (info == nullptr) return NotSent(CMD_UPLOAD_START);
  return SendRecord<CMD_UPLOAD_START>(path, *info);
}

int32_t cmd_upload_tran(int32_t path, int32_t addr, const uint8_t* data, int32_t size) {
  if (size < 0 || size > kMaxChunkSize || (size > 0 && data == nullptr)) {
    return NotSent(CMD_UPLOAD_TRAN);
  }
  const TUploadChunkHead head{addr};
  std::memcpy(data_buf, &head, sizeof head);
  if (size > 0) std::memcpy(data_buf + sizeof head, data, static_cast<size_t>(size));
  return Exchange(path, CMD_UPLOAD_TRAN, static_cast<int32_t>(sizeof head) + size);
}

int32_t cmd_upload_crc(int32_t path) {
  return Exchange(path, CMD_UPLOAD_CRC, 0);
}

namespace qx740 {

const ExchangeRecord& LastExchange() {
  return last_exchange;
}

bool LastExchangeLostTheBox() {
  return last_exchange.outcome == ExchangeOutcome::kBoxLeft ||
         last_exchange.outcome == ExchangeOutcome::kOpenFailed;
}

void WipeFrameBuffers() {
  WipeBytes(data_buf, sizeof data_buf);
  WipeBytes(com_wbuf, sizeof com_wbuf);
  WipeBytes(com_rbuf, sizeof com_rbuf);
  com_wbuf_size = 0;
  com_rbuf_size = 0;
}

}  // namespace qx740
