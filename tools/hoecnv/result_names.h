// Names of the converter library's return codes, so every message shows a code as
// "number NAME" rather than a bare number.
#pragma once

#include <cstdint>
#include <string>

namespace hoecnv {

// The documented name of a library return code ("HOECNV_BAD_GEOMETRY"), or "unknown code".
const char* ResultName(int32_t code);

// "521 HOECNV_BAD_GEOMETRY" form used in messages.
std::string DescribeResult(int32_t code);

}  // namespace hoecnv
