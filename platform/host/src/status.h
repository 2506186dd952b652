// status.h - turning operating-system errors into host status codes.
#pragma once

#include <cstdint>

namespace qelhost {

// The status for errno value err; fallback is used for errors without a closer code.
uint32_t StatusFromErrno(int err, uint32_t fallback);

}  // namespace qelhost

#include "qelhost_types.h"

namespace qelhost {

// Runs the body of an exported function so that no exception leaves it: the only exception
// the bodies can meet is an allocation failure, reported as such.
template <typename Fn>
QelHostStatus Guarded(Fn&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return QEL_HOST_ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace qelhost
