// paths.h - absolute paths, shared by DosQueryFullPath and the profile service.
#pragma once

#include <string>

#include "qelhost_types.h"

namespace qelhost {

// The absolute, lexically normalised form of name (see DosQueryFullPath). name is not null.
QelHostStatus AbsolutePath(const char* name, std::string* out);

}  // namespace qelhost
