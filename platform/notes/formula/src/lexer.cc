// Tokeniser of the formula language.
#include "lexer.h"

#include <charconv>
#include <cmath>

namespace qel::formula {
namespace {

// Cuts formula text into tokens, one for each call of next(), which skips white space, looks at
// the first byte and passes numbers, quoted text and names to their own methods. The only state is
// the read position, so a copied Lexer can look ahead without disturbing the first. Problems come
// back as Error tokens with a message and the start position of the token. Some of them leave the
// position where it was, so the caller must stop at the first one.
bool isNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c >= 0x80;
}
bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

Token make(Tok kind, size_t pos) {
  Token t;
  t.kind = kind;
  t.pos = pos;
  return t;
}

Token error(size_t pos, std::string message) {
  Token t = make(Tok::Error, pos);
  t.text = std::move(message);
  return t;
}

}  // namespace

void Lexer::skipSpace() {
  while (pos_ < src_.size()) {
    char c = src_[pos_];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      ++pos_;
    } else {
      break;
    }
  }
}

Token Lexer::next() {
  skipSpace();
  size_t start = pos_;
  if (pos_ >= src_.size()) return make(Tok::End, start);
  char c = src_[pos_];
  // Gives a zero byte past the end, so the checks below for two and three bytes need no bounds
  // tests of their own.
  auto peek = [&](size_t k) { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; };
  auto take = [&](Tok kind, size_t len) {
    pos_ += len;
    return make(kind, start);
  };
  // A point starts a number only when a digit follows: .5 is a number, a lone point ends up as an
  // unexpected character.
  if (isDigit(c) || (c == '.' && isDigit(peek(1)))) return lexNumber(start);
  if (c == '"') return lexText(start, '"');
  if (c == '{') return lexText(start, '}');
  if (c == '@') return lexName(start, true);
  if (isNameStart(static_cast<unsigned char>(c))) return lexName(start, false);
  switch (c) {
    case '+': return take(Tok::Plus, 1);
    case '-': return take(Tok::Minus, 1);
    case '/': return take(Tok::Slash, 1);
    case ';': return take(Tok::Semicolon, 1);
    case '(': return take(Tok::LParen, 1);
    case ')': return take(Tok::RParen, 1);
    case '&': return take(Tok::And, 1);
    case '|': return take(Tok::Or, 1);
    case '=': return take(Tok::Eq, 1);
    case ':': return peek(1) == '=' ? take(Tok::Assign, 2) : take(Tok::Colon, 1);
    case '!': return peek(1) == '=' ? take(Tok::Ne, 2) : take(Tok::Not, 1);
    case '<':
      if (peek(1) == '=') return take(Tok::Le, 2);
      if (peek(1) == '>') return take(Tok::Ne, 2);
      return take(Tok::Lt, 1);
    case '>': return peek(1) == '=' ? take(Tok::Ge, 2) : take(Tok::Gt, 1);
    // The longer operators are tested first, otherwise *<> would be read as *< followed by >. Any
    // other byte after the star leaves a plain multiplication.
    case '*': {
      char d = peek(1);
      if (d == '=') return take(Tok::PermEq, 2);
      if (d == '!' && peek(2) == '=') return take(Tok::PermNe, 3);
      if (d == '<') {
        if (peek(2) == '>') return take(Tok::PermNe, 3);
        if (peek(2) == '=') return take(Tok::PermLe, 3);
        return take(Tok::PermLt, 2);
      }
      if (d == '>') return peek(2) == '=' ? take(Tok::PermGe, 3) : take(Tok::PermGt, 2);
      // This also catches a sign written directly after the star: 2*-3 is refused, while 2 * -3
      // multiplies.
      if (d == '+' || d == '-' || d == '*' || d == '/') {
        return error(start, std::string("permuted operator '*") + d +
                                "' is not supported (write a space between the operators "
                                "for an ordinary operation)");
      }
      return take(Tok::Star, 1);
    }
    case '[':
      return error(start, "time constants and [keywords] in brackets are not supported");
    case '\'':
      return error(start, "text in single quotes is not supported; use \"...\" or {...}");
    default:
      break;
  }
  // Control bytes are shown in hexadecimal to keep the message printable; a byte of value 1
  // appears as \x01.
  return error(start, std::string("unexpected character '") +
                          (static_cast<unsigned char>(c) < 0x20 ? std::string("\\x") +
                               "0123456789abcdef"[(c >> 4) & 15] + "0123456789abcdef"[c & 15]
                                                                  : std::string(1, c)) +
                          "'");
}

Token Lexer::lexNumber(size_t start) {
  size_t p = pos_;
  while (p < src_.size() && isDigit(src_[p])) ++p;
  if (p < src_.size() && src_[p] == '.') {
    ++p;
    while (p < src_.size() && isDigit(src_[p])) ++p;
  }
  // The exponent is taken only if a digit follows it and its optional sign. In 2e5 it belongs to
  // the number; in 2e the letter is left over and the name check below reports a malformed number.
  if (p < src_.size() && (src_[p] == 'e' || src_[p] == 'E')) {
    size_t q = p + 1;
    if (q < src_.size() && (src_[q] == '+' || src_[q] == '-')) ++q;
    if (q < src_.size() && isDigit(src_[q])) {
      p = q;
      while (p < src_.size() && isDigit(src_[p])) ++p;
    }
  }
  double value = 0;
  auto [end, ec] = std::from_chars(src_.data() + pos_, src_.data() + p, value);
  pos_ = p;
  // The conversion must use up exactly the scanned bytes, so the two ideas of what a number looks
  // like cannot drift apart unnoticed.
  if (ec != std::errc() || end != src_.data() + p || !std::isfinite(value)) {
    return error(start, "number out of range");
  }
  // Without this check 12abc would split into the number 12 and the name abc.
  if (pos_ < src_.size() && isNameChar(static_cast<unsigned char>(src_[pos_]))) {
    return error(start, "malformed number");
  }
  Token t = make(Tok::Number, start);
  t.number = value;
  return t;
}

// Reads a literal up to its closing byte, which is a quote or a right brace. Line breaks inside
// are kept, and an opening brace within braces is plain text, so braces do not nest.
Token Lexer::lexText(size_t start, char close) {
  std::string value;
  size_t p = pos_ + 1;
  while (p < src_.size()) {
    char c = src_[p];
    if (c == close) {
      pos_ = p + 1;
      Token t = make(Tok::Text, start);
      t.text = std::move(value);
      return t;
    }
    // A backslash makes the next byte literal, including the closing one; \n therefore gives the
    // letter n, not a line break. A backslash as the last byte leaves the literal unclosed.
    if (c == '\\') {
      if (p + 1 >= src_.size()) break;
      value.push_back(src_[p + 1]);
      p += 2;
      continue;
    }
    value.push_back(c);
    ++p;
  }
  pos_ = src_.size();
  return error(start, "text literal is not closed");
}

Token Lexer::lexName(size_t start, bool at) {
  size_t p = pos_ + (at ? 1 : 0);
  size_t nameStart = p;
  while (p < src_.size() && isNameChar(static_cast<unsigned char>(src_[p]))) ++p;
  // A digit is valid inside a name but not right after the @, so @1 is refused.
  if (at && (p == nameStart || isDigit(src_[nameStart]))) {
    pos_ = p;
    return error(start, "'@' must be followed by a function name");
  }
  pos_ = p;
  Token t = make(at ? Tok::AtName : Tok::Name, start);
  // The token keeps the leading @, as the names in the function table have it too.
  t.text = std::string(src_.substr(start, p - start));
  return t;
}

}  // namespace qel::formula
