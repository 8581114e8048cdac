#pragma once
// The box model behind the link seam, all in memory, for unit and window
// tests: a request written goes to the model at once, and the next read
// gives its reply. It behaves as the virtual link does: a box that is away
// (restarting, unplugged) cannot be opened, a reply longer than one read is
// cut, and no reply means a failed read. Delays are not waited for.

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/link.h"
#include "sim/model/box_model.h"

namespace qx740 {

class ModelLink : public Link {
 public:
  explicit ModelLink(BoxModel& box) : box_(box) {}

  bool OpenUsb() override;
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override;
  bool ReadUSB(uint8_t* buf, uint32_t& len) override;
  bool CloseUSB() override;

  // Requests written, whole frames, in order.
  const std::vector<std::vector<uint8_t>>& Requests() const { return requests_; }

 private:
  BoxModel& box_;
  bool open_ = false;
  std::optional<std::vector<uint8_t>> reply_;
  std::vector<std::vector<uint8_t>> requests_;
};

}  // namespace qx740
