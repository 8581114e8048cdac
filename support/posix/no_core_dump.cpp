#include "support/no_core_dump.h"

#include <sys/prctl.h>

namespace qx740 {

bool KeepSecretsOutOfDumps() {
  return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

}  // namespace qx740
