// qeldnadb.h - the address-book check: is a name one of the full names of a Person in the
// mail server's address book?
#pragma once

#include <cstdint>

namespace qeldf {

inline constexpr int32_t kUserFound = 0;
inline constexpr int32_t kUserNotFound = 4;
inline constexpr int32_t kUserLookupFailed = 8;

// Looks the name (length bytes, at most 255 used) up in the "$Users" name space of the mail
// server's address book and compares it byte for byte, with case, with each "FullName" value
// of the first match. Returns 0 found, 4 not found, 8 the lookup failed.
int32_t ValidateUser(const char* name, int32_t length);

}  // namespace qeldf
