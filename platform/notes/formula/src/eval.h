// The evaluator: walks a decoded tree against one note. Field changes are kept aside and
// handed to the note only when the whole evaluation succeeded, so a failing formula leaves
// the note as it was.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast.h"
#include "qelformula/formula.h"

namespace qel::formula {

class Evaluator {
 public:
  explicit Evaluator(NoteContext& note) : note_(note) {}

  EvalResult run(const Node& program);

  // Evaluates an expression; an Assign node is accepted where the caller allows it.
  Value eval(const Node& n);

  // Counts work; false (and the evaluation fails) once the limit is passed.
  bool step(uint64_t units = 1);
  // Counts work on text: one unit per 64 bytes handled (copies included), so that big texts
  // cannot be worked on without bound.
  bool stepBytes(size_t bytes) { return step(1 + bytes / 64); }
  // Stops the whole evaluation with a message; returns an error value to unwind with.
  Value abort(std::string message);
  bool aborted() const { return aborted_; }
  // Applies the size limits to a produced value: the value itself, or an abort.
  Value checked(Value v);

  NoteContext& note() { return note_; }
  // A field as this evaluation sees it (its own changes first).
  std::optional<Value> field(std::string_view name);
  // Records a field change; an error value or a bad name aborts.
  Value setField(std::string_view name, Value v);

 private:
  Value statement(const Node& n);
  Value assign(const Node& n);
  Value name(const Node& n);
  Value chain(const Node& n);
  Value unary(const Node& n);
  Value list(const Node& n);
  Value call(const Node& n);

  struct Change {
    std::string name;
    std::optional<Value> value;  // nothing: delete
  };

  NoteContext& note_;
  uint64_t steps_ = 0;
  bool aborted_ = false;
  std::string abortMessage_;
  std::map<std::string, Value> temporaries_;  // lower-case name
  std::map<std::string, Value> defaults_;     // lower-case name
  std::vector<Change> changes_;
  std::optional<bool> selected_;
};

// Truth of a condition: a number value with a nonzero element. Sets *typeError for
// anything but a number.
bool truth(const Value& v, bool* typeError);

// Binary operators other than & and | (operators.cc).
Value binaryOp(Evaluator& ev, Op op, const Value& a, const Value& b);

}  // namespace qel::formula
