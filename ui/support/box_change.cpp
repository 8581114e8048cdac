#include "ui/support/box_change.h"

#include <utility>

namespace qx740 {

namespace {

BoxChangeCheck& InstalledCheck() {
  static BoxChangeCheck check;
  return check;
}

}  // namespace

void SetBoxChangeCheck(BoxChangeCheck check) {
  InstalledCheck() = std::move(check);
}

bool MayChangeBox() {
  const BoxChangeCheck& check = InstalledCheck();
  return !check || check();
}

}  // namespace qx740
