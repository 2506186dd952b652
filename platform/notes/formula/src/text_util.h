// Text helpers shared by the formula modules: ASCII case folding (the language folds only
// A-Z/a-z) and UTF-8 character positions (lengths and offsets count characters, not bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qel::formula {

bool equalsIgnoreCase(std::string_view a, std::string_view b);
// <0, 0, >0 as a compares to b after folding ASCII letters to lower case.
int compareIgnoreCase(std::string_view a, std::string_view b);
std::string toLowerAscii(std::string_view s);
std::string toUpperAscii(std::string_view s);

// Byte offsets at which the characters of s begin (a byte that does not begin a well-formed
// UTF-8 sequence counts as one character).
std::vector<size_t> charStarts(std::string_view s);
size_t charCount(std::string_view s);

}  // namespace qel::formula
