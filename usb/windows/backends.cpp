#include "usb/backend.h"

namespace qx740 {

std::vector<Backend*> PlatformBackends() {
  return {&SetupApiBackend(), &VirtualBackend()};
}

}  // namespace qx740
