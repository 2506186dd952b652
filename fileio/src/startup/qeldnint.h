// qeldnint.h - start-up and termination of the archive library: where the capabilities are
// put together (their states installed, settings read, Notes started, temporary files
// purged) and taken down again. The settings and the process-wide state themselves are the
// frame's (frame/qeldnint_settings.h).
#pragma once

#include <cstdint>

#include "frame/qeldnint_settings.h"

namespace qeldf {

// The Notes part of start-up: state sizes, thread routine, settings, Notes, user, mail
// server, address-book check, purge. Returns 0, 101 (settings) or 390.
int32_t InitFIO();

// Load (flag 0) and unload (flag 1) routine; returns 1, or 0 when the load must fail.
uint32_t qeldndll(uint32_t flag);

}  // namespace qeldf
