// The yardstick of the upload over the kernel's USB link: the same upload
// frames as the tool sends (start, 2048-byte chunks, closing check), written
// with libusb directly to the first 0525:a4a8 device, each reply read before
// the next frame goes. No link layer, no command routines, no checks beyond
// the reply's result: what the link itself can carry.
//
//   bare_libusb_upload FILE
//
// Prints the seconds from opening the device to the last reply; exits 1 on
// any failure.

#include <libusb-1.0/libusb.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "protocol/frame.h"
#include "protocol/records.h"
#include "protocol/upload_plan.h"
#include "tests/common/upload_chunks.h"

namespace {

constexpr int kLimitMs = 5000;

struct Box {
  libusb_device_handle* handle = nullptr;
  uint8_t out = 0;
  uint8_t in = 0;
  int packet = 512;
};

bool FindEndpoints(libusb_device* device, Box& box) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0) return false;
  const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
  for (int e = 0; e < alt.bNumEndpoints; ++e) {
    const libusb_endpoint_descriptor& ep = alt.endpoint[e];
    if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
    if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
      box.in = ep.bEndpointAddress;
    } else {
      box.out = ep.bEndpointAddress;
      box.packet = ep.wMaxPacketSize;
    }
  }
  libusb_free_config_descriptor(config);
  return box.in != 0 && box.out != 0;
}

// One request, one reply with result 0.
bool Exchange(const Box& box, uint16_t cmd, const uint8_t* payload, int32_t size) {
  static uint8_t frame[COM_MAX_BUF_SIZE];
  static uint8_t reply[kMaxReplyRead];
  const int32_t length = qx740::BuildFrame(frame, cmd, 0, payload, size);
  int moved = 0;
  if (libusb_bulk_transfer(box.handle, box.out, frame, length, &moved, kLimitMs) != 0 ||
      moved != length) {
    return false;
  }
  // A frame of whole packets is complete only with a zero-length packet.
  if (length % box.packet == 0 &&
      libusb_bulk_transfer(box.handle, box.out, frame, 0, &moved, kLimitMs) != 0) {
    return false;
  }
  if (libusb_bulk_transfer(box.handle, box.in, reply, sizeof reply, &moved, kLimitMs) != 0) {
    return false;
  }
  return cmd_check_result(cmd, reply, moved) == 0;
}

bool Upload(const Box& box, const std::vector<uint8_t>& bytes) {
  TFileInfo info{};
  constexpr char kName[] = "bench.bin";
  std::memcpy(info.filename, kName, sizeof kName);
  info.filesize = static_cast<uint32_t>(bytes.size());
  info.crc = qx740::FileByteSum(bytes.data(), bytes.size());
  if (!Exchange(box, CMD_UPLOAD_START, reinterpret_cast<const uint8_t*>(&info), sizeof info)) {
    return false;
  }
  std::vector<uint8_t> payload(sizeof(TUploadChunkHead) + kUploadChunkSize);
  for (const qx740::UploadChunk& chunk : qx740::UploadChunks(static_cast<int64_t>(bytes.size()))) {
    const TUploadChunkHead head{chunk.addr};
    std::memcpy(payload.data(), &head, sizeof head);
    std::memcpy(payload.data() + sizeof head, bytes.data() + chunk.addr,
                static_cast<size_t>(chunk.size));
    if (!Exchange(box, CMD_UPLOAD_TRAN, payload.data(),
                  static_cast<int32_t>(sizeof head) + chunk.size)) {
      return false;
    }
  }
  return Exchange(box, CMD_UPLOAD_CRC, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_libusb_upload FILE\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (!in.is_open() || bytes.empty()) {
    std::fprintf(stderr, "bare_libusb_upload: cannot read %s\n", argv[1]);
    return 1;
  }
  if (libusb_init(nullptr) != 0) return 1;
  const auto began = std::chrono::steady_clock::now();
  Box box;
  box.handle = libusb_open_device_with_vid_pid(nullptr, 0x0525, 0xa4a8);
  bool done = false;
  if (box.handle != nullptr && FindEndpoints(libusb_get_device(box.handle), box)) {
    // The link is left as it was found: libusb's automatic detach binds the
    // printer driver again on release even when it found none bound, and
    // the path measured next would pay for unbinding it.
    const bool detached = libusb_kernel_driver_active(box.handle, 0) == 1 &&
                          libusb_detach_kernel_driver(box.handle, 0) == 0;
    if (libusb_claim_interface(box.handle, 0) == 0) {
      done = Upload(box, bytes);
      libusb_release_interface(box.handle, 0);
    }
    if (detached) libusb_attach_kernel_driver(box.handle, 0);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (box.handle != nullptr) libusb_close(box.handle);
  libusb_exit(nullptr);
  if (!done) {
    std::fprintf(stderr, "bare_libusb_upload: the upload failed\n");
    return 1;
  }
  std::printf("%.6f\n", seconds);
  return 0;
}
