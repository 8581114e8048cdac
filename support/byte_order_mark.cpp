#include "support/byte_order_mark.h"

namespace qx740 {

ByteOrderMark FindByteOrderMark(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return {TextMark::kUtf16Le, 2};
  if (bytes.starts_with("\xEF\xBB\xBF")) return {TextMark::kUtf8, 3};
  return {};
}

}  // namespace qx740
