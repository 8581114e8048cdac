/*
 * Hands each written request straight to the box model and holds the reply for the next ReadUSB.
 */
#include "sim/model/model_link.h"

#include <algorithm>
#include <cstring>

#include "protocol/frame.h"

namespace qx740 {

bool ModelLink::OpenUsb() {
  open_ = !box_.Away();
  return open_;
}

bool ModelLink::WriteUSB(const uint8_t* wbuf, int32_t wlen) {
  if (!open_ || wlen <= 0) return false;
  requests_.emplace_back(wbuf, wbuf + wlen);
  // Replaces a reply that was not read; without a new one the next read fails.
  reply_ = box_.Exchange(wbuf, static_cast<size_t>(wlen)).reply;
  return true;
}

// The buffer needs room for kMaxReplyRead bytes. A reply is given once, and its cut-off rest is
// dropped.
bool ModelLink::ReadUSB(uint8_t* buf, uint32_t& len) {
  len = 0;
  if (!open_ || !reply_) return false;
  const size_t n = std::min(reply_->size(), static_cast<size_t>(kMaxReplyRead));
  std::memcpy(buf, reply_->data(), n);
  len = static_cast<uint32_t>(n);
  reply_.reset();
  return true;
}

bool ModelLink::CloseUSB() {
  open_ = false;
  reply_.reset();
  return true;
}

}  // namespace qx740
