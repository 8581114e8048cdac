#include "protocol/secret_wipe.h"

#include "support/wipe_memory.h"

namespace qx740 {

void WipeBytes(void* bytes, size_t size) {
  WipeMemory(bytes, size);
}

void Wipe(std::string& text) {
  // Within its capacity the text never moves, so this reaches every byte
  // it ever held.
  text.resize(text.capacity());
  WipeBytes(text.data(), text.size());
  text.clear();
}

}  // namespace qx740
