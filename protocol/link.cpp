/*
 * Holds the one link pointer of the process; it is borrowed, never deleted here.
 */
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

}  // namespace qx740
