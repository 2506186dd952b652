// Splits formula text into tokens, with the byte position of each for error messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::formula {

enum class Tok {
  End, Number, Text, Name, AtName,
  Plus, Minus, Star, Slash, Colon, Semicolon, LParen, RParen,
  Eq, Ne, Lt, Gt, Le, Ge, PermEq, PermNe, PermLt, PermGt, PermLe, PermGe,
  And, Or, Not, Assign,
  Error,  // text holds the message
};

struct Token {
  Tok kind = Tok::End;
  size_t pos = 0;
  std::string text;   // Text: the literal's value; Name/AtName: the spelling; Error: message
  double number = 0;
};

class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}
  Token next();

 private:
  Token lexNumber(size_t start);
  Token lexText(size_t start, char close);
  Token lexName(size_t start, bool at);
  void skipSpace();

  std::string_view src_;
  size_t pos_ = 0;
};

}  // namespace qel::formula
