#pragma once
// Payload records of the box's commands: packed little-endian layouts.
// Text fields hold local 8-bit text by the fixed-field rule (support/fixed_text.h).

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Wired network parameters (command 20) and WiFi address parameters (43).
struct TEth0Par {
  int32_t dhcp;  // 1: obtain the address by DHCP
  uint8_t ip[20];
  uint8_t mask[20];
  uint8_t gw[20];
  uint8_t dns[20];
};
using TWifi_Network_IP = TEth0Par;

// The WiFi network to join (command 42).
struct TWifi_Network_Par {
  uint8_t ssid[64];
  uint8_t encryption[20];
  uint8_t algorithm[20];
  uint8_t password[32];
};

// Remote-printing parameters (commands 50 and 51).
struct TMQTT {
  uint8_t cfgfile[32];
  uint8_t appid[128];
  uint8_t appkey[128];
  uint8_t serverURL[256];
  uint8_t devsno[32];
};

// Start of a file upload (command 100).
struct TFileInfo {
  uint8_t filename[32];
  uint32_t filesize;
  uint32_t crc;
};

// Head of an upload chunk (command 101); the chunk's bytes follow.
struct TUploadChunkHead {
  int32_t addr;
};

#pragma pack(pop)

static_assert(sizeof(TEth0Par) == 84);
static_assert(offsetof(TEth0Par, ip) == 4 && offsetof(TEth0Par, mask) == 24);
static_assert(offsetof(TEth0Par, gw) == 44 && offsetof(TEth0Par, dns) == 64);
static_assert(sizeof(TWifi_Network_Par) == 136);
static_assert(offsetof(TWifi_Network_Par, encryption) == 64);
static_assert(offsetof(TWifi_Network_Par, algorithm) == 84);
static_assert(offsetof(TWifi_Network_Par, password) == 104);
static_assert(sizeof(TMQTT) == 576);
static_assert(offsetof(TMQTT, appid) == 32 && offsetof(TMQTT, appkey) == 160);
static_assert(offsetof(TMQTT, serverURL) == 288 && offsetof(TMQTT, devsno) == 544);
static_assert(sizeof(TFileInfo) == 40);
static_assert(offsetof(TFileInfo, filesize) == 32 && offsetof(TFileInfo, crc) == 36);
static_assert(sizeof(TUploadChunkHead) == 4);

// The records are copied byte for byte to the wire: the host must be little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// Command codes.
enum CommandCode : uint16_t {
  CMD_GET_SYSINFO = 1,
  CMD_GET_USBINFO = 2,
  CMD_RESTART = 3,
  CMD_SET_ETH0 = 20,
  CMD_WIFI_GET_AP_LIST = 41,
  CMD_WIFI_SET_NETWORK = 42,
  CMD_WIFI_SET_IP = 43,
  CMD_MQTT_GET_PAR = 50,
  CMD_MQTT_SET_PAR = 51,
  CMD_UPLOAD_START = 100,
  CMD_UPLOAD_TRAN = 101,
  CMD_UPLOAD_CRC = 102,
};

// Largest chunk of one upload command, and the chunk the firmware page uses.
inline constexpr int32_t kMaxChunkSize = 10220;
inline constexpr int32_t kUploadChunkSize = 2048;
