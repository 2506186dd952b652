// Arithmetic, concatenation and comparison. Operands are lists: the pair-wise forms combine
// element i of one with element i of the other (the shorter list repeats its last element);
// the permuted comparisons try every element of one against every element of the other.
#include <cmath>
#include <string>

#include "eval.h"
#include "text_util.h"

namespace qel::formula {
namespace {

// Computes the result of one binary operator on two list values. binaryOp first deals with errors
// and delete markers, then sends comparisons to compare and the rest to arithmetic, which picks a
// branch by the operand types. Both charge the Evaluator for the work before doing it, so a
// formula with huge lists stops early. Bad operands give an error value, while results over a size
// limit abort the evaluation.
std::string mismatch(Op op, const Value& a, const Value& b) {
  return std::string("operator ") + opText(op) + " cannot combine " + typeName(a.type()) +
         " and " + typeName(b.type());
}

// One pair of elements.
struct Element {
  // Holds a reference to the list value, so an Element must not outlive it; here they exist only
  // during one comparison.
  const Value& v;
  size_t i;
  double num() const { return v.numberList()[i]; }
  const std::string& text() const { return v.textList()[i]; }
  TimeValue time() const { return v.timeList()[i]; }
};

// Repeats the last element of the shorter list: for a list of 2, index 3 becomes 1. The value must
// have at least one element, as size() - 1 would wrap around for none.
size_t at(const Value& v, size_t i) { return i < v.size() ? i : v.size() - 1; }

// Three-way comparison of two elements of one type.
int compareElements(const Element& x, const Element& y) {
  switch (x.v.type()) {
    case ValueType::Number: return x.num() < y.num() ? -1 : (x.num() > y.num() ? 1 : 0);
    case ValueType::Time: return x.time() < y.time() ? -1 : (x.time() > y.time() ? 1 : 0);
    case ValueType::Text: return compareIgnoreCase(x.text(), y.text());
    // Not reached through compare, which lets in numbers, texts and times only.
    default: return 0;
  }
}

// Turns a three-way result into the answer for one operator. The permuted forms share the test, as
// they differ only in which pairs are tried.
bool holds(Op op, int c) {
  switch (op) {
    case Op::Eq: case Op::PermEq: return c == 0;
    case Op::Ne: case Op::PermNe: return c != 0;
    case Op::Lt: case Op::PermLt: return c < 0;
    case Op::Gt: case Op::PermGt: return c > 0;
    case Op::Le: case Op::PermLe: return c <= 0;
    case Op::Ge: case Op::PermGe: return c >= 0;
    default: return false;
  }
}

bool comparable(const Value& a, const Value& b) {
  return a.type() == b.type() &&
         (a.isNumber() || a.isText() || a.isTime());
}

Value compare(Evaluator& ev, Op op, const Value& a, const Value& b) {
  if (!comparable(a, b)) {
    return Value::error(std::string("cannot compare ") + typeName(a.type()) + " with " +
                        typeName(b.type()));
  }
  if (!ev.stepBytes(a.textBytes() + b.textBytes())) return Value::error("stopped");
  if (isPermuted(op)) {
    // The product is formed in 64 bits so that it cannot wrap in a narrower size type and
    // undercharge the loop.
    if (!ev.step(static_cast<uint64_t>(a.size()) * b.size())) return Value::error("stopped");
    for (size_t i = 0; i < a.size(); ++i) {
      for (size_t j = 0; j < b.size(); ++j) {
        // One matching pair is enough: 1:2 *= 2:3 is true through 2 and 2, though the pair-wise
        // 1:2 = 2:3 is false.
        if (holds(op, compareElements({a, i}, {b, j}))) return Value::boolean(true);
      }
    }
    return Value::boolean(false);
  }
  size_t n = a.size() > b.size() ? a.size() : b.size();
  if (!ev.step(n)) return Value::error("stopped");
  for (size_t i = 0; i < n; ++i) {
    // Here too one pair decides, so = and != are not opposites on lists: 1:2 = 1:3 and 1:2 != 1:3
    // are both true.
    if (holds(op, compareElements({a, at(a, i)}, {b, at(b, i)}))) return Value::boolean(true);
  }
  return Value::boolean(false);
}

// Catches overflow once for the whole list: a single infinite or undefined element turns the
// result into an error.
Value numberResult(std::vector<double> out) {
  for (double d : out) {
    if (!std::isfinite(d)) return Value::error("number out of range");
  }
  return Value::numbers(std::move(out));
}

Value arithmetic(Evaluator& ev, Op op, const Value& a, const Value& b) {
  size_t n = a.size() > b.size() ? a.size() : b.size();
  // Checked before the output vectors are sized by n.
  if (n > Limits::kMaxListElements) return ev.abort("list too long");
  if (!ev.step(n)) return Value::error("stopped");
  if (a.isNumber() && b.isNumber()) {
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) {
      // With 1:2:3 + 10:20 the pairs are 1 and 10, 2 and 20, 3 and 20, which gives 11:22:23.
      double x = a.numberList()[at(a, i)];
      double y = b.numberList()[at(b, i)];
      switch (op) {
        case Op::Add: out[i] = x + y; break;
        case Op::Sub: out[i] = x - y; break;
        case Op::Mul: out[i] = x * y; break;
        default:
          // Tested before dividing, so the message names the cause; numberResult would only report
          // a number out of range.
          if (y == 0) return Value::error("division by zero");
          out[i] = x / y;
          break;
      }
    }
    return numberResult(std::move(out));
  }
  if (op == Op::Add && a.isText() && b.isText()) {
    if (!ev.stepBytes(a.textBytes() + b.textBytes())) return Value::error("stopped");
    std::vector<std::string> out(n);
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
      const std::string& x = a.textList()[at(a, i)];
      const std::string& y = b.textList()[at(b, i)];
      total += x.size() + y.size();
      // Limits both the single text and the sum over the list, and does so before joining, so the
      // oversized text is not built.
      if (x.size() + y.size() > Limits::kMaxTextBytes || total > Limits::kMaxValueBytes) {
        return ev.abort("text longer than " + std::to_string(Limits::kMaxTextBytes) + " bytes");
      }
      out[i] = x + y;
    }
    return Value::texts(std::move(out));
  }
  // Time arithmetic counts in seconds: time +/- number is a time, time - time a number.
  auto seconds = [](double d, TimeValue* out) {
    // The bound keeps llround within its range, where a larger value would give an unspecified
    // result. Fractions are rounded to whole seconds, halves away from zero: 1.5 becomes 2.
    if (!std::isfinite(d) || std::fabs(d) > 1e15) return false;
    *out = static_cast<TimeValue>(std::llround(d));
    return true;
  };
  if ((op == Op::Add || op == Op::Sub) && a.isTime() && b.isNumber()) {
    std::vector<TimeValue> out(n);
    for (size_t i = 0; i < n; ++i) {
      TimeValue d;
      if (!seconds(b.numberList()[at(b, i)], &d)) return Value::error("time out of range");
      // Subtraction is done by adding the negated seconds, so one overflow check serves both
      // operators.
      if (__builtin_add_overflow(a.timeList()[at(a, i)], op == Op::Add ? d : -d, &out[i])) {
        return Value::error("time out of range");
      }
    }
    return Value::times(std::move(out));
  }
  // Addition is symmetric, so the operands are swapped and the branch above does the work. A
  // number minus a time has no meaning here and falls through to the mismatch error.
  if (op == Op::Add && a.isNumber() && b.isTime()) return arithmetic(ev, op, b, a);
  if (op == Op::Sub && a.isTime() && b.isTime()) {
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) {
      TimeValue diff;
      if (__builtin_sub_overflow(a.timeList()[at(a, i)], b.timeList()[at(b, i)], &diff)) {
        return Value::error("time out of range");
      }
      out[i] = static_cast<double>(diff);
    }
    return Value::numbers(std::move(out));
  }
  return Value::error(mismatch(op, a, b));
}

}  // namespace

Value binaryOp(Evaluator& ev, Op op, const Value& a, const Value& b) {
  // The left error wins if both operands are errors. Both checks come before the type tests, which
  // would otherwise replace the original message with one about types.
  if (a.isError()) return a;
  if (b.isError()) return b;
  if (a.isDeleteMarker() || b.isDeleteMarker()) {
    return Value::error("@DeleteField is only meaningful in a field assignment");
  }
  if (isComparison(op)) return compare(ev, op, a, b);
  return arithmetic(ev, op, a, b);
}

}  // namespace qel::formula
