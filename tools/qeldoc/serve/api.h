// The routes of the web view: the page and its script, and the JSON API under /api/ that
// they use (described in docs/qeldoc-serve.md).
#pragma once

#include <httplib.h>

#include <cstddef>

#include "archive.h"
#include "guard.h"

namespace qeldoc::serve {

struct Limits {
  size_t maxUploadBytes = size_t{64} << 20;  // QELDSERVE MaxUploadBytes
};

// Installs the checks of every request and every route on server.
void InstallRoutes(httplib::Server& server, Archive& archive, const Guard& guard, const Limits& limits);

}  // namespace qeldoc::serve
