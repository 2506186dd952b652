// pg_text.h - texts of the stand-in (names, paths) in a server's text columns. A server
// database's texts are UTF-8 and the server refuses any other bytes, while a database file
// keeps whatever bytes a name is given. So that every name a file keeps is kept on a server
// too, byte for byte, a text goes to the server with each byte that is not part of a UTF-8
// character written as the character U+10FF00 + byte (the last 256 private-use code points,
// which no text of the stand-in uses: a name holding one has each of its bytes written so as
// well). Texts of valid UTF-8, nearly all of them, go as they are; reading undoes it.
// Characters that stand for bytes compare among themselves by those bytes, as a file does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace notes {

// The text as the server stores it.
std::string PgTextOut(std::string_view text);
// Whether a text read from the server holds characters that stand for bytes.
bool PgTextHasBytes(const char* text, size_t size);
// A text read from the server as the stand-in gave it.
std::string PgTextIn(const char* text, size_t size);

}  // namespace notes
