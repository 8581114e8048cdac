#include <string.h>  // explicit_bzero

#include "support/wipe_memory.h"

namespace qx740 {

void WipeMemory(void* bytes, size_t size) {
  if (bytes != nullptr && size > 0) explicit_bzero(bytes, size);
}

}  // namespace qx740
