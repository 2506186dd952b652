// List and number @functions.
#include <cmath>

#include "function_impls.h"
#include "text_util.h"

namespace qel::formula {
namespace {

// Compares by a's type alone and reads b through the same accessor, so the caller must have
// checked that both values have one type and that i and j are in range. Text compares byte for
// byte, so case matters.
bool sameElement(const Value& a, size_t i, const Value& b, size_t j) {
  switch (a.type()) {
    case ValueType::Text: return a.textList()[i] == b.textList()[j];
    case ValueType::Number: return a.numberList()[i] == b.numberList()[j];
    case ValueType::Time: return a.timeList()[i] == b.timeList()[j];
    default: return false;
  }
}

// Copies the half-open range [from, to) into a new value of the same type. Callers keep from <= to
// <= v.size(), since the iterators are not checked here. A type outside the three lists comes back
// whole.
Value slice(const Value& v, size_t from, size_t to) {
  switch (v.type()) {
    case ValueType::Text:
      return Value::texts({v.textList().begin() + from, v.textList().begin() + to});
    case ValueType::Number:
      return Value::numbers({v.numberList().begin() + from, v.numberList().begin() + to});
    case ValueType::Time:
      return Value::times({v.timeList().begin() + from, v.timeList().begin() + to});
    default: return v;
  }
}

// Shared body of fnMax and fnMin. One argument gives a single number, the best of its list; two
// give a list built pair by pair. It reads a[0] and indexes with size() - 1, so it relies on lists
// having at least one element.
Value extreme(Evaluator& ev, const Node& call, std::vector<Value>& args, bool wantMax) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args[i].isNumber()) return argumentTypeError(call, i, "a number", args[i]);
  }
  // Strict comparison, so on a tie the value already held stays.
  auto better = [wantMax](double x, double y) { return wantMax ? x > y : x < y; };
  const auto& a = args[0].numberList();
  // A false step has already failed the evaluation; the "stopped" value only serves to unwind to
  // the caller.
  if (!ev.step(a.size())) return Value::error("stopped");
  if (args.size() == 1) {
    double best = a[0];
    for (double d : a) best = better(d, best) ? d : best;
    return Value::number(best);
  }
  const auto& b = args[1].numberList();
  size_t n = a.size() > b.size() ? a.size() : b.size();
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) {
    // The shorter list repeats its last element. With wantMax, (1; 5; 3) against (2; 4) pairs as
    // 1-2, 5-4, 3-4 and gives (2; 5; 4).
    double x = a[i < a.size() ? i : a.size() - 1];
    double y = b[i < b.size() ? i : b.size() - 1];
    out[i] = better(y, x) ? y : x;
  }
  return Value::numbers(std::move(out));
}

}  // namespace

// A list holding just one empty text counts as no elements, so it gives 0; two empty texts still
// give 2.
Value fnElements(Evaluator&, const Node&, std::vector<Value>& args) {
  const Value& v = args[0];
  if (v.isText() && v.size() == 1 && v.textList()[0].empty()) return Value::number(0);
  return Value::number(static_cast<double>(v.size()));
}

// @Subset(list; n): the first n elements, or with negative n the last -n.
Value fnSubset(Evaluator&, const Node& call, std::vector<Value>& args) {
  const Value& v = args[0];
  if (!args[1].isNumber()) return argumentTypeError(call, 1, "a number", args[1]);
  double d = args[1].numberList()[0];
  // The fraction is cut off before the test, so 0.5 is refused like 0, while 2.7 later acts as 2.
  if (std::isnan(d) || std::trunc(d) == 0) {
    return Value::error("@Subset: the count must not be 0");
  }
  // The comparison is made in double, before the cast, because converting a huge or infinite count
  // to size_t would be undefined. A count beyond the list takes the whole list.
  size_t want = std::fabs(d) >= static_cast<double>(v.size()) ? v.size()
                                                              : static_cast<size_t>(std::fabs(d));
  // With five elements, n = 2 gives slice(0, 2) and n = -2 gives slice(3, 5), so the order of the
  // elements is kept.
  return d > 0 ? slice(v, 0, want) : slice(v, v.size() - want, v.size());
}

// @Member(value; list): 1-based position of value in list, 0 when absent.
Value fnMember(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& v = args[0];
  const Value& list = args[1];
  if (v.type() != list.type()) {
    return argumentTypeError(call, 1, typeName(v.type()), list);
  }
  // Charged for the whole list up front, even when the match comes early.
  if (!ev.step(list.size())) return Value::error("stopped");
  for (size_t j = 0; j < list.size(); ++j) {
    // Only the first element of value is looked up. The first match wins, so with duplicates the
    // lowest position is returned.
    if (sameElement(v, 0, list, j)) return Value::number(static_cast<double>(j + 1));
  }
  return Value::number(0);
}

// @IsMember(values; list): 1 when every element of values is in list.
Value fnIsMember(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& v = args[0];
  const Value& list = args[1];
  if (v.type() != list.type()) {
    return argumentTypeError(call, 1, typeName(v.type()), list);
  }
  // Every pair may have to be compared, so the worst case is charged before the loops; the cast
  // makes the product 64 bits wide.
  if (!ev.step(static_cast<uint64_t>(v.size()) * list.size())) return Value::error("stopped");
  for (size_t i = 0; i < v.size(); ++i) {
    bool found = false;
    for (size_t j = 0; j < list.size() && !found; ++j) found = sameElement(v, i, list, j);
    // One missing element settles the answer, so the rest is not searched.
    if (!found) return Value::boolean(false);
  }
  return Value::boolean(true);
}

// Joins the elements into one text: ("a"; "b"; "c") with "-" gives "a-b-c". Only the first element
// of the separator argument is used.
Value fnImplode(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& v = args[0];
  if (!v.isText()) return argumentTypeError(call, 0, "text", v);
  std::string sep = " ";
  if (args.size() > 1) {
    if (!args[1].isText()) return argumentTypeError(call, 1, "text", args[1]);
    sep = args[1].textList()[0];
  }
  if (!ev.step(v.size()) || !ev.stepBytes(v.textBytes())) return Value::error("stopped");
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += sep;
    out += v.textList()[i];
    // Tested while the text grows, because a long separator between many elements can make the
    // result far larger than the input charged above.
    if (out.size() > Limits::kMaxTextBytes) {
      return ev.abort("text longer than " + std::to_string(Limits::kMaxTextBytes) + " bytes");
    }
  }
  return Value::text(std::move(out));
}

// @Explode(text; separator characters (default space, comma, semicolon); keep empty pieces)
Value fnExplode(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  const Value& v = args[0];
  if (!v.isText()) return argumentTypeError(call, 0, "text", v);
  std::string seps = " ,;";
  if (args.size() > 1) {
    if (!args[1].isText()) return argumentTypeError(call, 1, "text", args[1]);
    seps = args[1].textList()[0];
  }
  bool keepEmpty = false;
  if (args.size() > 2) {
    if (!args[2].isNumber()) return argumentTypeError(call, 2, "a number", args[2]);
    keepEmpty = args[2].numberList()[0] != 0;
  }
  // Separators are characters, so a multi-byte character is one separator.
  std::vector<std::string> sepChars;
  std::vector<size_t> sepStarts = charStarts(seps);
  for (size_t i = 0; i < sepStarts.size(); ++i) {
    // A character ends where the next one starts, and the last one ends with the string.
    size_t end = i + 1 < sepStarts.size() ? sepStarts[i + 1] : seps.size();
    sepChars.push_back(seps.substr(sepStarts[i], end - sepStarts[i]));
  }
  std::vector<std::string> out;
  for (const std::string& s : v.textList()) {
    std::vector<size_t> starts = charStarts(s);
    // The extra unit makes an empty element cost something too.
    if (!ev.step(starts.size() + 1)) return Value::error("stopped");
    std::string piece;
    for (size_t i = 0; i < starts.size(); ++i) {
      size_t end = i + 1 < starts.size() ? starts[i + 1] : s.size();
      std::string_view ch(s.data() + starts[i], end - starts[i]);
      bool isSep = false;
      // Compares whole characters, so a byte inside a multi-byte character is never taken for a
      // separator.
      for (const auto& sc : sepChars) isSep = isSep || sc == ch;
      if (!isSep) {
        piece.append(ch);
        continue;
      }
      // With the default separators "a, b" gives "a" and "b"; with keepEmpty the gap between comma
      // and space adds an empty piece in the middle.
      if (!piece.empty() || keepEmpty) out.push_back(std::move(piece));
      // A moved-from string has an unspecified content, so it is cleared before the next piece is
      // collected.
      piece.clear();
      // Leaves as soon as the list is over the limit instead of building the rest; checked() then
      // applies the limit to the oversized list.
      if (out.size() > Limits::kMaxListElements) return ev.checked(Value::texts(std::move(out)));
    }
    // The text after the last separator has nothing to close it, so it is added here. Pieces never
    // run across two elements of the input list.
    if (!piece.empty() || keepEmpty) out.push_back(std::move(piece));
  }
  return Value::texts(std::move(out));
}

// Works element by element on a copy, so the argument list is left as it was.
Value fnAbs(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  if (!args[0].isNumber()) return argumentTypeError(call, 0, "a number", args[0]);
  std::vector<double> out = args[0].numberList();
  if (!ev.step(out.size())) return Value::error("stopped");
  for (double& d : out) d = std::fabs(d);
  return Value::numbers(std::move(out));
}

Value fnMax(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  return extreme(ev, call, args, true);
}

Value fnMin(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  return extreme(ev, call, args, false);
}

// Adds up the elements of all arguments into one number, so (1; 2) and 3 give 6.
Value fnSum(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  double sum = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args[i].isNumber()) return argumentTypeError(call, i, "a number", args[i]);
    if (!ev.step(args[i].size())) return Value::error("stopped");
    for (double d : args[i].numberList()) sum += d;
  }
  // Finite inputs can overflow to infinity when added, and an infinite or NaN input carries
  // through the sum, so one test at the end covers both.
  if (!std::isfinite(sum)) return Value::error("number out of range");
  return Value::number(sum);
}

}  // namespace qel::formula
