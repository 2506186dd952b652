// Values of the formula language: every value is a list of one or more elements of one type
// (text, number or time), an error, or the marker that @DeleteField produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::formula {

enum class ValueType : uint8_t { Text, Number, Time, Error, DeleteMarker };

// A point in time: whole seconds since 1970-01-01 00:00:00 UTC.
using TimeValue = int64_t;

class Value {
 public:
  Value() : type_(ValueType::Text), texts_{std::string()} {}

  static Value text(std::string s);
  static Value texts(std::vector<std::string> list);
  static Value number(double n);
  static Value numbers(std::vector<double> list);
  static Value time(TimeValue t);
  static Value times(std::vector<TimeValue> list);
  static Value error(std::string message);
  static Value deleteMarker();
  static Value boolean(bool b) { return number(b ? 1.0 : 0.0); }

  ValueType type() const { return type_; }
  bool isError() const { return type_ == ValueType::Error; }
  bool isText() const { return type_ == ValueType::Text; }
  bool isNumber() const { return type_ == ValueType::Number; }
  bool isTime() const { return type_ == ValueType::Time; }
  bool isDeleteMarker() const { return type_ == ValueType::DeleteMarker; }

  // Number of elements (1 for an error or the delete marker).
  size_t size() const;
  const std::vector<std::string>& textList() const { return texts_; }
  const std::vector<double>& numberList() const { return numbers_; }
  const std::vector<TimeValue>& timeList() const { return times_; }
  const std::string& errorText() const { return error_; }

  // Bytes of text the value holds (for the size limits).
  size_t textBytes() const;

  // Readable form for tests and tools: elements joined by " : ", texts in quotes.
  std::string debugString() const;

  bool operator==(const Value& other) const = default;

 private:
  ValueType type_;
  std::vector<std::string> texts_;
  std::vector<double> numbers_;
  std::vector<TimeValue> times_;
  std::string error_;
};

// Short name of a type for error messages ("text", "number", "time", "error").
const char* typeName(ValueType type);

}  // namespace qel::formula
