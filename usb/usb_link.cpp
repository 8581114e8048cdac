#include "usb/usb_link.h"

#include <algorithm>
#include <cstring>

#include "protocol/catalogue.h"
#include "protocol/frame.h"
#include "protocol/secret_wipe.h"
#include "usb/reply_reader.h"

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

void UsbLink::Detail(const std::string& line) const {
  if (detail_) detail_(line);
}

void UsbLink::Drain(const char* when, int quietMs) {
  const uint32_t dropped = DrainStaleBytes(*USB.hDevHandle, quietMs);
  if (dropped > 0) {
    Detail("USB: dropped " + std::to_string(dropped) + " stale bytes from the box " + when);
  }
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
  // An unplugged box held open would keep its device's resources until the
  // operation ends.
  if (USB.hDevHandle && !inExchange_ && (!USB.isFindPrint || USB.PrintAddr != openPath_)) {
    LetGo();
  }
}

void UsbLink::LetGo() {
  if (USB.hDevHandle) USB.hDevHandle->Close();
  USB.hDevHandle.reset();
  openPath_.clear();
}

bool UsbLink::OpenUsb() {
  boxLeft_ = false;
  requestCmd_.reset();
  exchangeClean_ = false;
  if (!USB.isFindPrint) {
    LetGo();
    return false;
  }
  if (USB.hDevHandle && holds_ > 0 && openPath_ == USB.PrintAddr) {
    inExchange_ = true;
    return true;
  }
  LetGo();
  Backend* backend = BackendFor(USB.PrintAddr);
  if (backend == nullptr) return false;
  USB.hDevHandle = backend->Open(USB.PrintAddr, [this](const std::string& line) { Log(line); });
  if (!USB.hDevHandle) return false;
  openPath_ = USB.PrintAddr;
  inExchange_ = true;
  // Whatever an earlier program (or an earlier box session) left unread
  // would be taken for the first reply.
  if (drainedPaths_.insert(USB.PrintAddr).second) {
    Drain("before the first exchange", kFirstDrainQuietMs);
  }
  return true;
}

bool UsbLink::WriteUSB(const uint8_t* wbuf, int32_t wlen) {
  if (!USB.isFindPrint || !USB.hDevHandle) return false;
  requestCmd_.reset();
  exchangeClean_ = false;
  if (wbuf != nullptr && wlen > 0) {
    const auto head = ReadFrameHead(wbuf, static_cast<size_t>(wlen));
    if (head && head->start == kFrameStart) requestCmd_ = head->cmd;
  }
  // Writes get the query limit, so that a stuck box never hangs the program.
  const bool written = USB.hDevHandle->Write(wbuf, wlen, ReadTimeLimitMs(0));
  if (!written && USB.hDevHandle->Gone()) boxLeft_ = true;
  return written;
}

bool UsbLink::ReadUSB(uint8_t* buf, uint32_t& len) {
  len = 0;
  if (!USB.hDevHandle) return false;
  uint8_t* const local = readBuffer_.data();
  const CommandEntry* entry = requestCmd_ ? FindCommand(*requestCmd_) : nullptr;
  const bool longWait = entry != nullptr && entry->boxWorks;
  if (longWait) WaitingForBox(true);
  uint32_t got = 0;
  bool droppedFrames = false;
  if (requestCmd_) {
    const ReplyRead reply =
        ReadReply(*USB.hDevHandle, *requestCmd_, local, ReadTimeLimitMs(*requestCmd_));
    got = reply.len;
    exchangeClean_ = reply.whole;
    droppedFrames = reply.droppedFrames > 0;
    if (droppedFrames) {
      Detail("USB: dropped " + std::to_string(reply.droppedFrames) +
             " late replies to earlier requests (" + std::to_string(reply.dropped) + " bytes)");
    }
  } else {
    // Not a frame: one plain read. A failed or timed-out read leaves got at
    // 0; the reply check then fails.
    USB.hDevHandle->Read(local, static_cast<uint32_t>(readBuffer_.size()), got, ReadTimeLimitMs(0));
  }
  if (longWait) WaitingForBox(false);
  if (got == 0 && USB.hDevHandle->Gone()) boxLeft_ = true;
  len = got;
  std::memcpy(buf, local, got);
  // The caller's frame buffer is wiped after an exchange that carries a
  // secret; this copy must not outlive it. A dropped frame may have been
  // the late answer to such a request: what it left behind the reply goes.
  if (droppedFrames) {
    WipeBytes(local, readBuffer_.size());
  } else if (requestCmd_ && CarriesSecret(*requestCmd_)) {
    WipeBytes(local, got);
  }
  return true;
}

bool UsbLink::CloseUSB() {
  inExchange_ = false;
  if (USB.hDevHandle) {
    const bool gone = USB.hDevHandle->Gone();
    // Bytes of an exchange that did not end cleanly must not reach the next.
    if (!exchangeClean_ && !gone) Drain("after an incomplete exchange", kDrainQuietMs);
    // A box that restarts leaves the link right after its reply.
    const bool keep = holds_ > 0 && exchangeClean_ && !gone && requestCmd_ != CMD_RESTART;
    if (!keep) LetGo();
  }
  requestCmd_.reset();
  exchangeClean_ = false;
  return true;
}

void UsbLink::Hold() {
  ++holds_;
}

void UsbLink::Release() {
  if (holds_ > 0) --holds_;
  if (holds_ == 0 && !inExchange_) LetGo();
}

}  // namespace qx740
