// A note held in memory for the formula tests, with a fixed clock and user.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "qelformula/formula.h"

namespace qel::formula::testing {

class FakeNote : public NoteContext {
 public:
  std::optional<Value> item(std::string_view name) override {
    auto it = items.find(lower(name));
    if (it == items.end()) return std::nullopt;
    return it->second.second;
  }
  bool setItem(std::string_view name, const Value& value, std::string* why) override {
    if (refuse) {
      *why = "refused";
      return false;
    }
    items[lower(name)] = {std::string(name), value};
    return true;
  }
  bool deleteItem(std::string_view name, std::string*) override {
    items.erase(lower(name));
    return true;
  }
  std::optional<TimeValue> created() override { return createdAt; }
  std::optional<TimeValue> modified() override { return modifiedAt; }
  std::string userName() override { return user; }
  TimeValue now() override { return clock; }

  void set(const std::string& name, Value v) { items[lower(name)] = {name, std::move(v)}; }
  // The name as it was stored, to check that FIELD keeps the spelling of the formula.
  std::string spelling(const std::string& name) { return items.at(lower(name)).first; }

  static std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }

  std::map<std::string, std::pair<std::string, Value>> items;
  std::optional<TimeValue> createdAt;
  std::optional<TimeValue> modifiedAt;
  std::string user = "Test User/Acme";
  TimeValue clock = 0;
  bool refuse = false;
};

// Compiles, decodes and evaluates; gives the value's debug text, "error: ..." for a failed
// evaluation or "compile@<pos>: ..." for a syntax error.
inline std::string run(NoteContext& note, std::string_view text, EvalResult* out = nullptr) {
  CompileResult c = compile(text);
  if (!c.ok) return "compile@" + std::to_string(c.error.position) + ": " + c.error.message;
  std::string why;
  std::optional<Program> p = Program::decode(c.bytes, &why);
  if (!p) return "decode: " + why;
  EvalResult r = evaluate(*p, note);
  if (out) *out = r;
  if (!r.ok) return "error: " + r.error;
  return r.value.debugString();
}

}  // namespace qel::formula::testing
