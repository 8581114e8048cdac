#pragma once
// A box for the window tests: the simulator's box model on the command link
// (in memory), registered while the object lives.

#include <cstddef>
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
  // Each request the box received since it was made or since the last
  // ForgetRequests(), in order.
  std::vector<Request> Requests() const {
    std::vector<Request> requests;
    const auto& frames = link_.Requests();
    for (size_t i = forgotten_; i < frames.size(); ++i)
      requests.push_back(DecodeRequest(frames[i].data(), frames[i].size()));
    return requests;
  }
  std::vector<Request> Requests(uint16_t cmd) const {
    std::vector<Request> found;
    for (Request& request : Requests()) {
      if (request.cmd == cmd) found.push_back(std::move(request));
    }
    return found;
  }
  // Leaves the requests so far out of Requests(): those of getting a window
  // to the state under test, say.
  void ForgetRequests() { forgotten_ = link_.Requests().size(); }

 private:
  BoxModel box_;
  ModelLink link_;
  size_t forgotten_ = 0;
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
