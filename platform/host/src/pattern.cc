// pattern.cc - wildcard matching for directory searches.
#include "pattern.h"

namespace qelhost {

bool MatchPattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;  // the conventional "every file", dot or not
  // Greedy matching with one backtrack point (the latest '*'): linear for ordinary patterns.
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace qelhost
