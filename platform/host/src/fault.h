// fault.h - the host services' side of the test-only fault switch (qelhost_fault.h).
#pragma once

#include <cstdint>

namespace qelhost {

// Counts a call of the named operation; returns the status it must fail with, or 0 when it
// proceeds normally. Called first thing by every exported operation.
uint32_t FaultCheck(const char* operation);

}  // namespace qelhost
