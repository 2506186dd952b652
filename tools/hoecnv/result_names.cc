// Return code names of the converter library (the codes of qeldnhcv.h).
#include "result_names.h"

#include <qeldnhcv.h>

namespace hoecnv {

// Turns a library return code into text for messages. A switch pairs each known code with its own
// spelling as a string literal, so the returned pointer stays valid for the whole run, and
// DescribeResult puts the decimal number in front.
const char* ResultName(int32_t code) {
  switch (code) {
    case HOECNV_OK: return "HOECNV_OK";
    case HOECNV_NO_FREE_HANDLE: return "HOECNV_NO_FREE_HANDLE";
    case HOECNV_BAD_HANDLE: return "HOECNV_BAD_HANDLE";
    case HOECNV_WRONG_STATE: return "HOECNV_WRONG_STATE";
    case HOECNV_NO_MEMORY: return "HOECNV_NO_MEMORY";
    case HOECNV_BAD_SOURCE_LENGTH: return "HOECNV_BAD_SOURCE_LENGTH";
    case HOECNV_BAD_TARGET_LENGTH: return "HOECNV_BAD_TARGET_LENGTH";
    case HOECNV_UNSUPPORTED_ENCODING: return "HOECNV_UNSUPPORTED_ENCODING";
    case HOECNV_BAD_PARAMETER: return "HOECNV_BAD_PARAMETER";
    case HOECNV_BAD_GEOMETRY: return "HOECNV_BAD_GEOMETRY";
    case HOECNV_BAD_DATA: return "HOECNV_BAD_DATA";
    case HOECNV_CARRY_TOO_SMALL: return "HOECNV_CARRY_TOO_SMALL";
    case HOECNV_FAILURE: return "HOECNV_FAILURE";
    // Unlisted codes still yield a non-null string, so DescribeResult can append the result
    // without a check.
    default: return "unknown code";
  }
}

std::string DescribeResult(int32_t code) {
  return std::to_string(code) + " " + ResultName(code);
}

}  // namespace hoecnv
