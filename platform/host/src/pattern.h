// pattern.h - name patterns of the directory search: '*' and '?'.
#pragma once

#include <string_view>

namespace qelhost {

// True if name matches pattern as a whole: '*' matches any run of bytes (also none), '?'
// exactly one byte, every other byte itself (with case). "*.*" matches every name.
bool MatchPattern(std::string_view pattern, std::string_view name);

}  // namespace qelhost
