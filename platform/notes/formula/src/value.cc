// Construction and inspection of formula values.
#include "qelformula/value.h"

#include <charconv>
#include <cmath>

namespace qel::formula {

Value Value::text(std::string s) {
  Value v;
  v.texts_ = {std::move(s)};
  return v;
}

Value Value::texts(std::vector<std::string> list) {
  Value v;
  // An empty list becomes one empty string, so the value holds at least one entry.
  if (list.empty()) list.emplace_back();
  v.texts_ = std::move(list);
  return v;
}

Value Value::number(double n) { return numbers({n}); }

Value Value::numbers(std::vector<double> list) {
  Value v;
  v.type_ = ValueType::Number;
  // textBytes adds up texts_ whatever the type, so entries left from the default Value would be
  // counted.
  v.texts_.clear();
  // An empty list becomes the single number 0.
  if (list.empty()) list.push_back(0);
  v.numbers_ = std::move(list);
  return v;
}

Value Value::time(TimeValue t) { return times({t}); }

Value Value::times(std::vector<TimeValue> list) {
  // Unlike texts and numbers, no filler element is put in: an empty list gives a default Value, so
  // the caller must not count on type Time.
  if (list.empty()) return Value();
  Value v;
  v.type_ = ValueType::Time;
  v.texts_.clear();
  v.times_ = std::move(list);
  return v;
}

Value Value::error(std::string message) {
  Value v;
  v.type_ = ValueType::Error;
  v.texts_.clear();
  v.error_ = std::move(message);
  return v;
}

Value Value::deleteMarker() {
  Value v;
  v.type_ = ValueType::DeleteMarker;
  v.texts_.clear();
  return v;
}

size_t Value::size() const {
  switch (type_) {
    case ValueType::Text: return texts_.size();
    case ValueType::Number: return numbers_.size();
    case ValueType::Time: return times_.size();
    // Errors and delete markers keep no list but count as one value.
    default: return 1;
  }
}

// Counts the bytes of texts and of the error message; numbers and times add nothing. The texts
// "ab" and "c" give 3.
size_t Value::textBytes() const {
  size_t n = 0;
  for (const auto& t : texts_) n += t.size();
  return n + error_.size();
}

std::string Value::debugString() const {
  std::string out;
  auto sep = [&](size_t i) {
    if (i) out += " : ";
  };
  switch (type_) {
    case ValueType::Text:
      for (size_t i = 0; i < texts_.size(); ++i) {
        sep(i);
        out += '"' + texts_[i] + '"';
      }
      break;
    case ValueType::Number:
      for (size_t i = 0; i < numbers_.size(); ++i) {
        sep(i);
        char buf[64];
        // Without a precision, to_chars writes the shortest digits that read back as the same
        // double. It adds no NUL, so the append needs the end pointer.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, numbers_[i]);
        // If the conversion fails the range is empty and nothing is appended.
        out.append(buf, ec == std::errc() ? end : buf);
      }
      break;
    case ValueType::Time:
      for (size_t i = 0; i < times_.size(); ++i) {
        sep(i);
        out += "time:" + std::to_string(times_[i]);
      }
      break;
    case ValueType::Error: out = "error: " + error_; break;
    case ValueType::DeleteMarker: out = "@DeleteField"; break;
  }
  return out;
}

const char* typeName(ValueType type) {
  switch (type) {
    case ValueType::Text: return "text";
    case ValueType::Number: return "number";
    case ValueType::Time: return "time";
    case ValueType::Error: return "error";
    case ValueType::DeleteMarker: return "@DeleteField";
  }
  return "?";
}

}  // namespace qel::formula
