#include "protocol/link.h"

namespace qx740 {
namespace {
Link* g_link = nullptr;
}

void SetCommandLink(Link* link) {
  g_link = link;
}
Link* CommandLink() {
  return g_link;
}

LinkHold::LinkHold() : LinkHold(CommandLink()) {}

LinkHold::LinkHold(Link* link) : link_(link) {
  if (link_ != nullptr) link_->Hold();
}

LinkHold::~LinkHold() {
  if (link_ != nullptr) link_->Release();
}

}  // namespace qx740
