// levels.h - parsing of the QELF4LOG_LEVELS setting into a set of enabled levels.
#pragma once

#include <cstdint>
#include <string_view>

namespace qelf4log {

// Highest level that can be enabled; higher levels are never recorded.
inline constexpr uint32_t kMaxLevel = 31;

// Bit n set = level n enabled. Items are separated by commas; each item, with surrounding
// blanks removed, must be a plain decimal number from 0 to kMaxLevel, else it is ignored.
uint32_t ParseLevels(std::string_view setting);

inline bool LevelInMask(uint32_t mask, uint32_t level) {
    return level <= kMaxLevel && ((mask >> level) & 1u) != 0;
}

}  // namespace qelf4log
