// Message helper of the tool's errors (see tool_error.h).
#include "tool_error.h"

#include <cstring>

namespace hoecnv {

std::string WithReason(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

}  // namespace hoecnv
