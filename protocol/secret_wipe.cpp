#include "protocol/secret_wipe.h"

#include <string.h>  // explicit_bzero

namespace qx740 {

void WipeBytes(void* bytes, size_t size) {
  if (bytes != nullptr && size > 0) explicit_bzero(bytes, size);
}

void Wipe(std::string& text) {
  // Within its capacity the text never moves, so this reaches every byte
  // it ever held.
  text.resize(text.capacity());
  WipeBytes(text.data(), text.size());
  text.clear();
}

}  // namespace qx740
