// levels.cc - parsing of the QELF4LOG_LEVELS setting.
#include "levels.h"

namespace qelf4log {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A plain decimal number 0..kMaxLevel (leading zeros allowed, no sign), or -1.
int ParseLevel(std::string_view item) {
    while (!item.empty() && IsBlank(item.front())) item.remove_prefix(1);
    while (!item.empty() && IsBlank(item.back())) item.remove_suffix(1);
    if (item.empty()) return -1;
    uint32_t value = 0;
    for (char c : item) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > kMaxLevel) return -1;
    }
    return static_cast<int>(value);
}

}  // namespace

uint32_t ParseLevels(std::string_view setting) {
    uint32_t mask = 0;
    while (true) {
        const auto comma = setting.find(',');
        const int level = ParseLevel(setting.substr(0, comma));
        if (level >= 0) mask |= 1u << level;
        if (comma == std::string_view::npos) break;
        setting.remove_prefix(comma + 1);
    }
    return mask;
}

}  // namespace qelf4log
