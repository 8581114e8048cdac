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
  std::deque<Bytes> answers;  // answers waiting for an IN URB
  std::deque<Urb> completed;  // URBs ready to be reaped
  std::vector<Bytes> outTransfers;
  bool driverBound = false;
  int driverDisconnects = 0;

  void MatchAnswers() {
    while (!pendingIn.empty() && !answers.empty()) {
      const Urb urb = pendingIn.front();
      pendingIn.pop_front();
      const Bytes answer = std::move(answers.front());
      answers.pop_front();
      // An answer longer than the transfer is cut, as the bus would.
      const size_t n = std::min(answer.size(), static_cast<size_t>(urb.buffer->data_len));
      std::memcpy(urb.buffer->data, answer.data(), n);
      urb.Finish(0, static_cast<int>(n));
      completed.push_back(urb);
    }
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
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
        record, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(fields->buffer_length), &error);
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
      Bytes out(buffer->data, buffer->data + fields->buffer_length);
      outTransfers.push_back(out);
      if (std::optional<Bytes> answer = responder(out)) answers.push_back(std::move(*answer));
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
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES:
        return Capabilities(arg);
      case USBDEVFS_CLAIMINTERFACE:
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
  if (state_->attached) umockdev_testbed_detach_ioctl(state_->testbed, kDeviceNode, nullptr);
  state_->attached = false;
  umockdev_testbed_remove_device(state_->testbed, kSysPath);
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

}  // namespace qx740::testing
