#include "usb/usb_link.h"

#include <algorithm>
#include <cstring>

#include "protocol/frame.h"

namespace qx740 {

bool TUSBHelper::SearchDevice(std::vector<std::string>& vDevicePaths) {
  bool complete = true;
  for (Backend* backend : Backends()) {
    // Every backend gets its turn, whatever the one before yielded.
    complete = backend->Enumerate(vDevicePaths, log_) && complete;
  }
  return complete;
}

UsbLink::UsbLink() = default;
UsbLink::~UsbLink() = default;

void UsbLink::Log(const std::string& line) const {
  if (log_) log_(line);
}

void UsbLink::FindPrinter() {
  std::vector<std::string> notes;
  TUSBHelper helper([&notes](const std::string& line) { notes.push_back(line); });
  std::vector<std::string> paths;
  helper.SearchDevice(paths);  // what was found counts, not whether all went well

  for (const std::string& note : notes) {
    if (std::find(lastSearchNotes_.begin(), lastSearchNotes_.end(), note) ==
        lastSearchNotes_.end()) {
      Log(note);
    }
  }
  lastSearchNotes_ = std::move(notes);

  USB.isFindPrint = false;
  const std::string findstr = SearchText();
  for (const std::string& path : paths) {
    if (path.find(findstr) != std::string::npos) {
      USB.PrintAddr = path;
      USB.isFindPrint = true;
      break;
    }
  }
}

bool UsbLink::OpenUsb() {
  if (!USB.isFindPrint) return false;
  USB.hDevHandle.reset();
  Backend* backend = BackendFor(USB.PrintAddr);
  if (backend == nullptr) return false;
  USB.hDevHandle = backend->Open(USB.PrintAddr, [this](const std::string& line) { Log(line); });
  return USB.hDevHandle != nullptr;
}

bool UsbLink::WriteUSB(const uint8_t* wbuf, int32_t wlen) {
  if (!USB.isFindPrint || !USB.hDevHandle) return false;
  return USB.hDevHandle->Write(wbuf, wlen, readTimeLimitMs_);
}

bool UsbLink::ReadUSB(uint8_t* buf, uint32_t& len) {
  len = 0;
  if (!USB.hDevHandle) return false;
  uint8_t local[kMaxReplyRead] = {};
  uint32_t got = 0;
  // A failed or timed-out read leaves got at 0; the reply check then fails.
  USB.hDevHandle->Read(local, sizeof local, got, readTimeLimitMs_);
  len = got;
  std::memcpy(buf, local, got);
  return true;
}

bool UsbLink::CloseUSB() {
  if (USB.hDevHandle) USB.hDevHandle->Close();
  USB.hDevHandle.reset();
  return true;
}

}  // namespace qx740
