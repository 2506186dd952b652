// Text @functions. Positions and lengths count characters (UTF-8), case mapping covers the
// ASCII letters, and substring tests are case-sensitive. A text list is handled element by
// element.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "function_impls.h"
#include "text_util.h"

namespace qel::formula {
namespace {

// Applies f to every element of a text argument.
template <typename F>
Value mapText(Evaluator& ev, const Node& call, const Value& v, F f) {
  // A type error is reported for argument 0, so v has to be the call's first argument. The result
  // has one element for each input element, in the same order.
  if (!v.isText()) return argumentTypeError(call, 0, "text", v);
  // The work is charged before f runs, by element count and by bytes, so that a text too big for
  // the limit is never processed.
  if (!ev.step(v.size()) || !ev.stepBytes(v.textBytes())) return Value::error("stopped");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const std::string& s : v.textList()) out.push_back(f(s));
  return Value::texts(std::move(out));
}

// First element of a number argument as a count, clamped to a sane range.
bool countArgument(const Value& v, long long* out) {
  // On false *out is left untouched, so a caller that ignores the result keeps the value it set
  // beforehand.
  if (!v.isNumber()) return false;
  double d = v.numberList()[0];
  if (std::isnan(d)) return false;
  // Clamping comes before the cast, since converting an out-of-range double is undefined. It also
  // keeps later negation and addition of the count free of overflow. The cast drops the fraction:
  // 2.9 becomes 2 and -0.5 becomes 0.
  if (d > 1e9) d = 1e9;
  if (d < -1e9) d = -1e9;
  *out = static_cast<long long>(d);
  return true;
}

// The first n characters of s (all when n exceeds its length, none when n <= 0).
std::string firstChars(const std::string& s, long long n) {
  if (n <= 0) return std::string();
  std::vector<size_t> starts = charStarts(s);
  if (static_cast<size_t>(n) >= starts.size()) return s;
  // starts holds byte offsets, so the cut falls between characters. For "aéb" the offsets are 0,
  // 1, 3, and n = 2 cuts at byte 3, giving "aé".
  return s.substr(0, starts[static_cast<size_t>(n)]);
}

// Mirror of firstChars: for "aéb" and n = 2 it cuts at starts[3 - 2], which is byte 1, and gives
// "éb".
std::string lastChars(const std::string& s, long long n) {
  if (n <= 0) return std::string();
  std::vector<size_t> starts = charStarts(s);
  if (static_cast<size_t>(n) >= starts.size()) return s;
  return s.substr(starts[starts.size() - static_cast<size_t>(n)]);
}

// Gives the text of one number in the general format (empty or "G") or with fixed places ("F" and
// digits). Anything else sets *bad; *bad is never cleared here, so the caller must start it at
// false.
std::string formatNumber(double d, const std::string& format, bool* bad) {
  char buf[64];
  if (format.empty() || equalsIgnoreCase(format, "G")) {
    if (d == 0) d = 0;  // no "-0"
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
  }
  if ((format[0] == 'F' || format[0] == 'f') && format.size() <= 3) {
    int places = 0;
    auto [end, ec] = std::from_chars(format.data() + 1, format.data() + format.size(), places);
    // The digits must fill the rest of the format, so "F" alone and "F2x" are refused. "F2" turns
    // 1234.5 into "1234.50". The bound on d keeps the output to a sign, 22 digits at most, a point
    // and 15 places, which fits buf; NaN and infinity fail it too.
    if (ec == std::errc() && end == format.data() + format.size() && places >= 0 &&
        places <= 15 && std::fabs(d) < 1e21) {
      std::snprintf(buf, sizeof buf, "%.*f", places, d);
      return buf;
    }
  }
  *bad = true;
  return std::string();
}

// Any element of hay satisfies test against any element of needles.
template <typename F>
Value anyPair(Evaluator& ev, const Node& call, const Value& hay, const Value& needles, F test) {
  // Both types are checked before any work is charged. An element of hay and one of needles are
  // enough for a true result, so the loops stop at the first hit.
  if (!hay.isText()) return argumentTypeError(call, 0, "text", hay);
  if (!needles.isText()) return argumentTypeError(call, 1, "text", needles);
  // Charges the worst case up front: 3 texts against 4 needles cost 12 units, plus the bytes of
  // hay once for each needle.
  if (!ev.step(static_cast<uint64_t>(hay.size()) * needles.size()) ||
      !ev.stepBytes(hay.textBytes() * needles.size() + needles.textBytes())) {
    return Value::error("stopped");
  }
  for (const std::string& h : hay.textList()) {
    for (const std::string& n : needles.textList()) {
      if (test(h, n)) return Value::boolean(true);
    }
  }
  return Value::boolean(false);
}

}  // namespace

// Text passes through unchanged whatever the format says, and times are written by formatTime, so
// the format only affects numbers.
Value fnText(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& v = args[0];
  std::string format;
  if (args.size() > 1) {
    if (!args[1].isText()) return argumentTypeError(call, 1, "text (a format)", args[1]);
    format = args[1].textList()[0];
  }
  if (!ev.step(v.size())) return Value::error("stopped");
  std::vector<std::string> out;
  switch (v.type()) {
    case ValueType::Text: return v;
    case ValueType::Number:
      for (double d : v.numberList()) {
        bool bad = false;
        out.push_back(formatNumber(d, format, &bad));
        // One number that cannot be formatted fails the whole list; no partial result is returned.
        if (bad) return Value::error("@Text: unsupported number format \"" + format + "\"");
      }
      break;
    case ValueType::Time:
      for (TimeValue t : v.timeList()) out.push_back(formatTime(t));
      break;
    default: return argumentTypeError(call, 0, "text, number or time", v);
  }
  return Value::texts(std::move(out));
}

// Numbers pass through untouched. A text list is converted as a whole: the first element that is
// not a number turns the result into an error.
Value fnTextToNumber(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& v = args[0];
  if (v.isNumber()) return v;
  if (!v.isText()) return argumentTypeError(call, 0, "text", v);
  if (!ev.step(v.size()) || !ev.stepBytes(v.textBytes())) return Value::error("stopped");
  std::vector<double> out;
  for (const std::string& s : v.textList()) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    double d = 0;
    // Nothing but blanks, or an empty text, leaves b at npos and is refused. Otherwise e is valid
    // as well, because a non-blank character exists.
    bool ok = b != std::string::npos;
    if (ok) {
      const char* first = s.data() + b;
      const char* last = s.data() + e + 1;
      // std::from_chars accepts a leading minus but no plus, so the plus is stepped over here.
      if (*first == '+') ++first;
      auto [end, ec] = std::from_chars(first, last, d);
      // The end test refuses trailing characters as in "12x", and isfinite refuses "inf" and
      // "nan", which from_chars would accept.
      ok = ec == std::errc() && end == last && std::isfinite(d);
    }
    if (!ok) return Value::error("@TextToNumber: \"" + s.substr(0, 64) + "\" is not a number");
    out.push_back(d);
  }
  return Value::numbers(std::move(out));
}

// A number takes that many characters; a text takes what stands before its first occurrence, so
// "a,b,c" with "," gives "a". If the text is not found, the result is empty.
Value fnLeft(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& by = args[1];
  if (by.isNumber()) {
    // A NaN count leaves n at 0, which gives empty texts.
    long long n = 0;
    countArgument(by, &n);
    return mapText(ev, call, args[0], [n](const std::string& s) { return firstChars(s, n); });
  }
  if (!by.isText()) return argumentTypeError(call, 1, "a number or text", by);
  const std::string sub = by.textList()[0];
  return mapText(ev, call, args[0], [&](const std::string& s) {
    size_t p = s.find(sub);
    return p == std::string::npos ? std::string() : s.substr(0, p);
  });
}

// A number takes characters from the end; a text takes what follows its first occurrence, not its
// last, so "a,b,c" with "," gives "b,c". If it is not found, the result is empty.
Value fnRight(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& by = args[1];
  if (by.isNumber()) {
    long long n = 0;
    countArgument(by, &n);
    return mapText(ev, call, args[0], [n](const std::string& s) { return lastChars(s, n); });
  }
  if (!by.isText()) return argumentTypeError(call, 1, "a number or text", by);
  const std::string sub = by.textList()[0];
  return mapText(ev, call, args[0], [&](const std::string& s) {
    size_t p = s.find(sub);
    return p == std::string::npos ? std::string() : s.substr(p + sub.size());
  });
}

// @Middle(text; offset or text to start after; count (negative: to the left) or text to end
// before).
Value fnMiddle(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& start = args[1];
  const Value& extent = args[2];
  if (!start.isNumber() && !start.isText()) {
    return argumentTypeError(call, 1, "a number or text", start);
  }
  if (!extent.isNumber() && !extent.isText()) {
    return argumentTypeError(call, 2, "a number or text", extent);
  }
  return mapText(ev, call, args[0], [&](const std::string& s) -> std::string {
    std::vector<size_t> starts = charStarts(s);
    // The extra entry marks the end of the text, so starts[chars] is valid and pieces reaching the
    // end need no special case.
    starts.push_back(s.size());
    size_t chars = starts.size() - 1;
    size_t from = 0;  // character index where the piece is measured from
    if (start.isNumber()) {
      long long off = 0;
      countArgument(start, &off);
      // An offset before the text counts as 0, and one beyond it is moved to the end.
      if (off < 0) off = 0;
      from = static_cast<size_t>(off) > chars ? chars : static_cast<size_t>(off);
    } else {
      const std::string& sub = start.textList()[0];
      size_t p = s.find(sub);
      if (p == std::string::npos) return std::string();
      size_t bytePos = p + sub.size();
      // Turns the byte position after the match into a character index. In "aéb" a match on "é"
      // ends at byte 3; the offsets 0, 1, 3 move from to 2.
      from = 0;
      while (from < chars && starts[from] < bytePos) ++from;
    }
    if (extent.isText()) {
      const std::string& endSub = extent.textList()[0];
      // The search starts at the piece itself, so an end text standing earlier is ignored:
      // "k=v;w=x" from "=" to ";" gives "v". Without an end text the rest of the string is taken.
      size_t p = s.find(endSub, starts[from]);
      if (p == std::string::npos) return s.substr(starts[from]);
      return s.substr(starts[from], p - starts[from]);
    }
    long long n = 0;
    countArgument(extent, &n);
    if (n >= 0) {
      // Stops at the end of the text. For "abcdef", offset 2 and count 3 give characters 2 to 4,
      // "cde".
      size_t to = from + static_cast<size_t>(n) > chars ? chars : from + static_cast<size_t>(n);
      return s.substr(starts[from], starts[to] - starts[from]);
    }
    // A negative count takes the characters to the left of from, in reading order: for "abcdef",
    // offset 4 and count -3 start at 1 and give "bcd". A count reaching past the start is cut
    // there.
    size_t back = static_cast<size_t>(-n) > from ? 0 : from - static_cast<size_t>(-n);
    return s.substr(starts[back], starts[from] - starts[back]);
  });
}

// Gives one length for each element, so a list of texts yields a list of numbers rather than a
// total.
Value fnLength(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& v = args[0];
  if (!v.isText()) return argumentTypeError(call, 0, "text", v);
  if (!ev.step(v.size()) || !ev.stepBytes(v.textBytes())) return Value::error("stopped");
  std::vector<double> out;
  for (const std::string& s : v.textList()) out.push_back(static_cast<double>(charCount(s)));
  return Value::numbers(std::move(out));
}

// Spaces at both ends go, runs of spaces inside shrink to one, empty list elements go.
Value fnTrim(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& v = args[0];
  if (!v.isText()) return argumentTypeError(call, 0, "text", v);
  if (!ev.step(v.size()) || !ev.stepBytes(v.textBytes())) return Value::error("stopped");
  std::vector<std::string> out;
  for (const std::string& s : v.textList()) {
    std::string t;
    bool space = false;
    for (char c : s) {
      if (c == ' ' || c == '\t') {
        // A blank is only remembered, never written at once. Leading ones are forgotten because t
        // is still empty, and trailing ones because no character follows to write them. Tabs count
        // as blanks, so " a \t b " becomes "a b".
        space = !t.empty();
        continue;
      }
      if (space) t.push_back(' ');
      space = false;
      t.push_back(c);
    }
    if (!t.empty()) out.push_back(std::move(t));
  }
  return Value::texts(std::move(out));
}

Value fnUpperCase(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  return mapText(ev, call, args[0], [](const std::string& s) { return toUpperAscii(s); });
}

Value fnLowerCase(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  return mapText(ev, call, args[0], [](const std::string& s) { return toLowerAscii(s); });
}

// Lowers the whole text first, then raises the first letter of each word, so "WELL-known" becomes
// "Well-Known".
Value fnProperCase(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  return mapText(ev, call, args[0], [](const std::string& s) {
    std::string out = toLowerAscii(s);
    bool wordStart = true;
    for (char& c : out) {
      // Digits and the bytes of non-ASCII characters count as part of a word, so "3rd" keeps its
      // small r. The cast is needed because char may be signed, and such bytes would then be
      // negative.
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9');
      if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      wordStart = !letter;
    }
    return out;
  });
}

// An empty search text is found at position 0 of any text, so it gives true.
Value fnContains(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  return anyPair(ev, call, args[0], args[1], [](const std::string& h, const std::string& n) {
    return h.find(n) != std::string::npos;
  });
}

Value fnBegins(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  // compare() shortens the range to what h has, so an h shorter than n simply compares unequal.
  return anyPair(ev, call, args[0], args[1], [](const std::string& h, const std::string& n) {
    return h.compare(0, n.size(), n) == 0 && h.size() >= n.size();
  });
}

Value fnEnds(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  return anyPair(ev, call, args[0], args[1], [](const std::string& h, const std::string& n) {
    // The size test must come first: with a longer n the subtraction would wrap around, and
    // compare() would throw for a position past the end.
    return h.size() >= n.size() && h.compare(h.size() - n.size(), n.size(), n) == 0;
  });
}

// Scans each text once from the left; at each place the first "from" element that matches is
// replaced by the "to" element of the same position (or the last one), and the scan goes on
// after it, so replacements are never replaced again.
Value fnReplaceSubstring(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& from = args[1];
  const Value& to = args[2];
  if (!from.isText()) return argumentTypeError(call, 1, "text", from);
  if (!to.isText()) return argumentTypeError(call, 2, "text", to);
  const Value& v = args[0];
  if (!v.isText()) return argumentTypeError(call, 0, "text", v);
  std::vector<std::string> out;
  for (const std::string& s : v.textList()) {
    std::string r;
    size_t i = 0;
    while (i < s.size()) {
      // Charged at each place of the scan, one unit for each "from" element that may be tried
      // there.
      if (!ev.step(from.size())) return Value::error("stopped");
      bool replaced = false;
      for (size_t k = 0; k < from.size(); ++k) {
        const std::string& f = from.textList()[k];
        // An empty "from" element is skipped, since it would match everywhere without moving i
        // forward and the scan would never end. List order decides between matches: with ("a";
        // "ab") the second is never reached at an "a".
        if (!f.empty() && s.compare(i, f.size(), f) == 0) {
          // With three "from" elements and two "to" elements, the third is replaced by the second
          // "to" element.
          r += to.textList()[k < to.size() ? k : to.size() - 1];
          i += f.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) r.push_back(s[i++]);
      // Checked inside the scan, because replacements longer than what they replace can make the
      // result outgrow the input.
      if (r.size() > Limits::kMaxTextBytes) {
        return ev.abort("text longer than " + std::to_string(Limits::kMaxTextBytes) + " bytes");
      }
    }
    out.push_back(std::move(r));
  }
  return Value::texts(std::move(out));
}

// @Word(text; separator; n): the n-th piece between separators (negative n counts from the
// end); empty when there is no such piece.
Value fnWord(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  if (!args[1].isText()) return argumentTypeError(call, 1, "text", args[1]);
  long long n = 0;
  // Unlike fnLeft and fnRight, this refuses a NaN count with an error.
  if (!countArgument(args[2], &n)) return argumentTypeError(call, 2, "a number", args[2]);
  const std::string sep = args[1].textList()[0];
  return mapText(ev, call, args[0], [&](const std::string& s) -> std::string {
    std::vector<std::string> words;
    // An empty separator would be found at every position without moving b on, so the whole text
    // is taken as one piece.
    if (sep.empty()) {
      words.push_back(s);
    } else {
      size_t b = 0;
      while (true) {
        size_t p = s.find(sep, b);
        if (p == std::string::npos) {
          words.push_back(s.substr(b));
          break;
        }
        // Neighbouring separators give an empty piece, so "a,,b" has three pieces and the third is
        // "b".
        words.push_back(s.substr(b, p - b));
        b = p + sep.size();
      }
    }
    long long count = static_cast<long long>(words.size());
    // For "a,b,c" the count is 3: n = 2 gives index 1, "b", and n = -1 gives index 2, "c". n = 0
    // would give index 3 and is refused below.
    long long index = n > 0 ? n - 1 : count + n;
    if (n == 0 || index < 0 || index >= count) return std::string();
    return words[static_cast<size_t>(index)];
  });
}

}  // namespace qel::formula
