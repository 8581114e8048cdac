#pragma once
// One line that describes an exchange for --verbose: sizes, command code,
// result and timing, never the contents (they may hold passwords and keys).

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/model/box_model.h"

namespace qx740::sim {

std::string DescribeExchange(const uint8_t* request, size_t size, const BoxAnswer& answer);

}  // namespace qx740::sim
