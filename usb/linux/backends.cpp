/*
 * Libusb comes first, so real devices precede virtual boxes in the list.
 */
#include "usb/backend.h"

namespace qx740 {

std::vector<Backend*> PlatformBackends() {
  return {&LibusbBackend(), &VirtualBackend()};
}

}  // namespace qx740
