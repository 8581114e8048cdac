#pragma once
// A box for the window tests: the simulator's box model on the command link
// (in memory), registered while the object lives.

#include <cstdint>
#include <utility>
#include <vector>

#include "protocol/link.h"
#include "sent_request.h"
#include "sim/model/box_fault.h"
#include "sim/model/box_model.h"
#include "sim/model/model_link.h"

namespace qx740::test {

class ModelBox {
 public:
  explicit ModelBox(BoxConfig config = BoxConfig()) : box_(std::move(config)), link_(box_) {
    SetCommandLink(&link_);
  }
  ~ModelBox() { SetCommandLink(nullptr); }
  ModelBox(const ModelBox&) = delete;
  ModelBox& operator=(const ModelBox&) = delete;

  BoxModel& Box() { return box_; }
  // Each request the box received, in order.
  std::vector<Request> Requests() const {
    std::vector<Request> requests;
    for (const auto& frame : link_.Requests())
      requests.push_back(DecodeRequest(frame.data(), frame.size()));
    return requests;
  }

 private:
  BoxModel box_;
  ModelLink link_;
};

// A box that refuses cmd with result (when not 0), or sends no reply to it
// at all when it does not answer, as when no box is attached.
inline BoxConfig Answering(uint16_t cmd, bool answers, int32_t result,
                           BoxConfig config = BoxConfig()) {
  if (!answers) {
    config.faults[cmd].push_back({FaultKind::kDrop, 0});
  } else if (result != 0) {
    config.faults[cmd].push_back({FaultKind::kRefuse, result});
  }
  return config;
}

}  // namespace qx740::test
