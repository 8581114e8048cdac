#include "emulated_printer.h"

#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>

namespace qx740::testing {
namespace {

// wMaxPacketSize of both bulk endpoints in the box's descriptors.
constexpr size_t kPacketSize = 512;

// A URB as the handler sees it: the client's record and its data buffer,
// both resolved into the handler's memory and synced back on completion.
struct Urb {
  UMockdevIoctlData* record;
  UMockdevIoctlData* buffer;

  usbdevfs_urb* Fields() const { return reinterpret_cast<usbdevfs_urb*>(record->data); }
  void Finish(int status, int actualLength) const {
    Fields()->status = status;
    Fields()->actual_length = actualLength;
  }
  void Release() const {
    g_object_unref(buffer);
    g_object_unref(record);
  }
};

}  // namespace

struct EmulatedPrinter::State {
  UMockdevTestbed* testbed = nullptr;
  UMockdevIoctlBase* handler = nullptr;
  bool inMock = false;
  bool attached = false;
  std::string error;
  Responder responder;

  // Touched by umockdev's handler thread and read by the test.
  mutable std::mutex mutex;
  std::deque<Urb> pendingIn;  // IN URBs waiting for an answer
  // Replies the box has written and the host has not read yet, oldest
  // first; an empty one is the zero-length packet behind a reply.
  struct Queued {
    Bytes data;
    size_t total;  // length of the whole reply as the box wrote it
  };
  std::deque<Queued> answers;
  std::deque<Urb> completed;  // URBs ready to be reaped
  Bytes outHeld;              // OUT bytes the box has not been given yet
  std::vector<Bytes> outTransfers;
  int zeroLengthPackets = 0;
  bool driverBound = false;
  int driverDisconnects = 0;
  int claims = 0;
  // Unplugged: usbfs fails every request on a device that left with ENODEV,
  // also on descriptors opened before.
  bool unplugged = false;
  std::string deviceFile;

  void MatchAnswers() {
    while (!pendingIn.empty() && !answers.empty()) {
      const Urb urb = pendingIn.front();
      pendingIn.pop_front();
      Queued& head = answers.front();
      const auto capacity = static_cast<size_t>(urb.buffer->data_len);
      // What does not fit stays queued for the next read.
      const size_t n = std::min(head.data.size(), capacity);
      if (n > 0) std::memcpy(urb.buffer->data, head.data.data(), n);
      urb.Finish(0, static_cast<int>(n));
      completed.push_back(urb);
      head.data.erase(head.data.begin(), head.data.begin() + static_cast<std::ptrdiff_t>(n));
      if (!head.data.empty()) continue;
      const bool endsOnPacket = head.total > 0 && head.total % kPacketSize == 0;
      answers.pop_front();
      // A reply that ends on a packet boundary is followed by a zero-length
      // packet; a read that ended full does not take it.
      if (endsOnPacket && n == capacity) answers.push_front({Bytes(), 0});
    }
  }

  void QueueReply(Bytes reply) {
    const size_t total = reply.size();
    answers.push_back({std::move(reply), total});
  }

  // The box sees host writes only once a transfer ends with a short (or
  // zero-length) packet; until then it waits for more.
  void ReceiveOut(const Bytes& out) {
    if (out.empty()) ++zeroLengthPackets;
    outHeld.insert(outHeld.end(), out.begin(), out.end());
    if (!out.empty() && out.size() % kPacketSize == 0) return;
    if (outHeld.empty()) return;
    Bytes message = std::move(outHeld);
    outHeld.clear();
    outTransfers.push_back(message);
    if (std::optional<Bytes> answer = responder(message)) QueueReply(std::move(*answer));
  }

  // Returns the errno to fail the ioctl with, 0 for success.
  int Submit(UMockdevIoctlData* arg) {
    GError* error = nullptr;
    UMockdevIoctlData* record = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
    if (record == nullptr) {
      g_clear_error(&error);
      return EFAULT;
    }
    auto* fields = reinterpret_cast<usbdevfs_urb*>(record->data);
    if (fields->type != USBDEVFS_URB_TYPE_BULK) {
      g_object_unref(record);
      return EINVAL;
    }
    // A zero-length packet still points at a buffer; umockdev resolves no
    // empty ranges, so one byte of it is taken (and never looked at).
    const auto resolved = std::max<gsize>(static_cast<gsize>(fields->buffer_length), 1);
    UMockdevIoctlData* buffer =
        umockdev_ioctl_data_resolve(record, offsetof(usbdevfs_urb, buffer), resolved, &error);
    if (buffer == nullptr) {
      g_clear_error(&error);
      g_object_unref(record);
      return EFAULT;
    }
    const Urb urb{record, buffer};
    std::lock_guard lock(mutex);
    if ((fields->endpoint & USB_DIR_IN) != 0) {
      pendingIn.push_back(urb);
    } else {
      ReceiveOut(Bytes(buffer->data, buffer->data + fields->buffer_length));
      urb.Finish(0, fields->buffer_length);
      completed.push_back(urb);
    }
    MatchAnswers();
    return 0;
  }

  // libusb gives up on a URB (time limit): it completes as cancelled.
  int Discard(UMockdevIoctlData* arg) {
    const gulong address = *reinterpret_cast<gulong*>(arg->data);
    std::lock_guard lock(mutex);
    const auto it = std::find_if(pendingIn.begin(), pendingIn.end(), [&](const Urb& urb) {
      return urb.record->client_addr == address;
    });
    if (it == pendingIn.end()) return EINVAL;
    it->Finish(-ENOENT, 0);
    completed.push_back(*it);
    pendingIn.erase(it);
    return 0;
  }

  int Reap(UMockdevIoctlData* arg) {
    std::unique_lock lock(mutex);
    if (completed.empty()) return EAGAIN;
    const Urb urb = completed.front();
    completed.pop_front();
    lock.unlock();
    GError* error = nullptr;
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
    if (slot == nullptr) {
      g_clear_error(&error);
      urb.Release();
      return EFAULT;
    }
    // The client gets back the address of its own URB, now filled in.
    umockdev_ioctl_data_set_ptr(slot, 0, urb.record);
    g_object_unref(slot);
    urb.Release();
    return 0;
  }

  int Capabilities(UMockdevIoctlData* arg) {
    GError* error = nullptr;
    UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), &error);
    if (caps == nullptr) {
      g_clear_error(&error);
      return EFAULT;
    }
    *reinterpret_cast<guint32*>(caps->data) =
        USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
    g_object_unref(caps);
    return 0;
  }

  // Names the driver bound to an interface, or says there is none.
  int GetDriver(UMockdevIoctlData* arg) {
    std::lock_guard lock(mutex);
    if (!driverBound) return ENODATA;
    GError* error = nullptr;
    UMockdevIoctlData* query =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), &error);
    if (query == nullptr) {
      g_clear_error(&error);
      return EFAULT;
    }
    auto* fields = reinterpret_cast<usbdevfs_getdriver*>(query->data);
    std::strncpy(fields->driver, "usblp", sizeof fields->driver);
    g_object_unref(query);
    return 0;
  }

  // The request to a driver: only disconnecting is understood.
  int DriverRequest(UMockdevIoctlData* arg) {
    GError* error = nullptr;
    UMockdevIoctlData* request =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), &error);
    if (request == nullptr) {
      g_clear_error(&error);
      return EFAULT;
    }
    const int code = reinterpret_cast<usbdevfs_ioctl*>(request->data)->ioctl_code;
    g_object_unref(request);
    std::lock_guard lock(mutex);
    if (code != static_cast<int>(USBDEVFS_DISCONNECT) || !driverBound) return ENODATA;
    driverBound = false;
    ++driverDisconnects;
    return 0;
  }

  int Dispatch(gulong request, UMockdevIoctlData* arg) {
    {
      std::lock_guard lock(mutex);
      if (unplugged) return ENODEV;
    }
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES:
        return Capabilities(arg);
      case USBDEVFS_CLAIMINTERFACE: {
        std::lock_guard lock(mutex);
        ++claims;
        return 0;
      }
      case USBDEVFS_RELEASEINTERFACE:
      case USBDEVFS_SETINTERFACE:
      case USBDEVFS_CLEAR_HALT:
      case USBDEVFS_RESETEP:
      case USBDEVFS_RESET:
        return 0;
      case USBDEVFS_GETDRIVER:
        return GetDriver(arg);
      case USBDEVFS_IOCTL:
        return DriverRequest(arg);
      case USBDEVFS_SUBMITURB:
        return Submit(arg);
      case USBDEVFS_DISCARDURB:
        return Discard(arg);
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY:
        return Reap(arg);
      default:
        return ENOTTY;
    }
  }

  static gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* state = static_cast<State*>(self);
    const int error = state->Dispatch(umockdev_ioctl_client_get_request(client),
                                      umockdev_ioctl_client_get_arg(client));
    umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
    return TRUE;
  }

  void ReleaseAll() {
    std::lock_guard lock(mutex);
    for (const Urb& urb : pendingIn)
      urb.Release();
    for (const Urb& urb : completed)
      urb.Release();
    pendingIn.clear();
    completed.clear();
  }
};

EmulatedPrinter::EmulatedPrinter(const std::string& deviceFile, Responder responder)
    : state_(std::make_unique<State>()) {
  state_->responder = std::move(responder);
  state_->deviceFile = deviceFile;
  state_->testbed = umockdev_testbed_new();
  // Only meaningful once a testbed exists.
  state_->inMock = umockdev_in_mock_environment();
  if (!state_->inMock) {
    state_->error = "not running under umockdev-wrapper";
    return;
  }
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_file(state_->testbed, deviceFile.c_str(), &error)) {
    state_->error = std::string("cannot add ") + deviceFile + ": " + error->message;
    g_clear_error(&error);
    return;
  }
  state_->handler = umockdev_ioctl_base_new();
  g_signal_connect(state_->handler, "handle-ioctl", G_CALLBACK(State::HandleIoctl), state_.get());
  if (!umockdev_testbed_attach_ioctl(state_->testbed, kDeviceNode, state_->handler, &error)) {
    state_->error = std::string("cannot attach the ioctl handler: ") + error->message;
    g_clear_error(&error);
    return;
  }
  state_->attached = true;
}

EmulatedPrinter::~EmulatedPrinter() {
  if (state_->attached) umockdev_testbed_detach_ioctl(state_->testbed, kDeviceNode, nullptr);
  state_->ReleaseAll();
  if (state_->handler != nullptr) g_object_unref(state_->handler);
  g_object_unref(state_->testbed);  // removes the testbed directory
}

bool EmulatedPrinter::InMockEnvironment() const {
  return state_->inMock;
}

const std::string& EmulatedPrinter::SetupError() const {
  return state_->error;
}

void EmulatedPrinter::Unplug() {
  {
    std::lock_guard lock(state_->mutex);
    state_->unplugged = true;
  }
  umockdev_testbed_remove_device(state_->testbed, kSysPath);
}

std::string EmulatedPrinter::Replug() {
  // The description's first record is the box; the bus and the controller
  // behind it never left.
  gchar* text = nullptr;
  GError* error = nullptr;
  if (!g_file_get_contents(state_->deviceFile.c_str(), &text, nullptr, &error)) {
    const std::string why =
        std::string("cannot read ") + state_->deviceFile + ": " + error->message;
    g_clear_error(&error);
    return why;
  }
  std::string record(text);
  g_free(text);
  record.resize(std::min(record.size(), record.find("\n\n")));
  std::string why;
  if (!umockdev_testbed_add_from_string(state_->testbed, record.c_str(), &error)) {
    why = std::string("cannot add the box again: ") + error->message;
  }
  g_clear_error(&error);
  std::lock_guard lock(state_->mutex);
  state_->unplugged = false;
  return why;
}

int EmulatedPrinter::Claims() const {
  std::lock_guard lock(state_->mutex);
  return state_->claims;
}

void EmulatedPrinter::SetKernelDriverBound(bool bound) {
  std::lock_guard lock(state_->mutex);
  state_->driverBound = bound;
}

int EmulatedPrinter::DriverDisconnects() const {
  std::lock_guard lock(state_->mutex);
  return state_->driverDisconnects;
}

std::vector<Bytes> EmulatedPrinter::OutTransfers() const {
  std::lock_guard lock(state_->mutex);
  return state_->outTransfers;
}

int EmulatedPrinter::ZeroLengthPackets() const {
  std::lock_guard lock(state_->mutex);
  return state_->zeroLengthPackets;
}

void EmulatedPrinter::QueueReply(Bytes reply) {
  std::lock_guard lock(state_->mutex);
  state_->QueueReply(std::move(reply));
  state_->MatchAnswers();
}

size_t EmulatedPrinter::QueuedReplyBytes() const {
  std::lock_guard lock(state_->mutex);
  size_t n = 0;
  for (const State::Queued& q : state_->answers)
    n += q.data.size();
  return n;
}

}  // namespace qx740::testing
