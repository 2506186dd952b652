// The formula language of the Notes stand-in, as a library of its own: compile formula text
// into the bytes a "$Formula" item stores, decode such bytes (which may come from anywhere)
// into a program, and evaluate a program against one note seen through NoteContext.
//
//   auto compiled = qel::formula::compile("FORM = \"Memo\" & Size > 10");
//   if (!compiled.ok) report(compiled.error.position, compiled.error.message);
//   auto program = qel::formula::Program::decode(compiled.bytes, &why);
//   auto result = qel::formula::evaluate(*program, myNote);   // result.selected, .value
//
// The language is described in docs/formula.md. Nothing here keeps global state; a Program is
// immutable and may be evaluated by several threads at once, each with its own NoteContext.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qelformula/value.h"

namespace qel::formula {

// Bounds that keep a runaway formula from exhausting the process.
struct Limits {
  static constexpr size_t kMaxSourceBytes = 64 * 1024;      // formula text
  static constexpr size_t kMaxCompiledBytes = 65535;        // compiled form (16-bit length)
  static constexpr int kMaxNesting = 64;                    // parentheses, calls, unary ops
  static constexpr int kMaxTreeDepth = 512;                 // depth of a decoded tree
  static constexpr size_t kMaxNodes = 32 * 1024;            // nodes of one formula
  static constexpr size_t kMaxListElements = 65535;         // elements of a produced list
  static constexpr size_t kMaxTextBytes = 64 * 1024;        // one produced text element
  static constexpr size_t kMaxValueBytes = 1024 * 1024;     // all text of a produced value
  static constexpr uint64_t kMaxSteps = 5'000'000;          // work units of one evaluation
};

// The note a formula runs against. Item names are compared without regard to ASCII case.
class NoteContext {
 public:
  virtual ~NoteContext() = default;
  // The item's value, or nothing when the note has no item of that name.
  virtual std::optional<Value> item(std::string_view name) = 0;
  // Replaces (or creates) the item; false with a reason when the note refuses it.
  virtual bool setItem(std::string_view name, const Value& value, std::string* why) = 0;
  // Removes every item of that name; removing a missing item succeeds.
  virtual bool deleteItem(std::string_view name, std::string* why) = 0;
  virtual std::optional<TimeValue> created() { return std::nullopt; }
  virtual std::optional<TimeValue> modified() { return std::nullopt; }
  virtual std::string userName() { return std::string(); }
  // The present time; tests fix it.
  virtual TimeValue now();
};

struct CompileError {
  size_t position = 0;   // byte offset into the formula text
  std::string message;   // names the construct that is wrong
};

struct CompileResult {
  bool ok = false;
  std::vector<uint8_t> bytes;  // the compiled formula (valid when ok)
  CompileError error;          // valid when !ok
};

// Compiles formula text. Never throws.
CompileResult compile(std::string_view text);

struct Node;

// A decoded, validated formula ready to be evaluated.
class Program {
 public:
  // Decodes compiled bytes; nothing when they are not a valid compiled formula (why says what
  // is wrong). Safe on arbitrary input.
  static std::optional<Program> decode(std::span<const uint8_t> bytes, std::string* why);

  // Formula text with the same meaning (for listings).
  std::string toText() const;

  const Node& root() const { return *root_; }

 private:
  explicit Program(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
  std::shared_ptr<const Node> root_;
};

struct EvalResult {
  bool ok = false;         // false: the evaluation failed (see error); the note is unchanged
  std::string error;
  Value value;             // value of the last statement
  bool selected = false;   // the SELECT condition (or, without SELECT, the value) is true
  bool modified = false;   // field assignments changed the note
};

// Evaluates the program against the note. Field changes reach the note only when the whole
// evaluation succeeds. Never throws.
EvalResult evaluate(const Program& program, NoteContext& note);

// The names of the items an evaluation of the program may read (each once, in the order they
// first appear; ASCII case aside), when that is all it does with the note: no function calls
// (which may look at anything of the note or its surroundings) and no field assignments.
// Nothing when the program does more. Never throws.
std::optional<std::vector<std::string>> itemsRead(const Program& program);

// A program that is exactly `name = "text"` (or SELECT of it), the commonest selection.
struct TextEquality {
  std::string name;
  std::string text;
};
// The name and the text of such a program; nothing for any other program. Never throws.
std::optional<TextEquality> textEquality(const Program& program);

// What evaluating such a program gives for the value of its item (nothing: the note has no
// such item), when that can be told without the evaluator: whether the note is selected.
// Nothing when the evaluator must judge (values that are not text, very large values). Never
// throws.
std::optional<bool> judgeTextEquality(const std::optional<Value>& item, std::string_view text);
// The same for an item whose value is the one text `item` (Value::text(item)), judged without
// making that value.
std::optional<bool> judgeOneTextEquality(std::string_view item, std::string_view text);

// Formula text of a text literal holding exactly s: quoted, with '"' and '\' escaped, so that
// it stays one literal whatever s contains.
std::string quoteText(std::string_view s);

}  // namespace qel::formula
