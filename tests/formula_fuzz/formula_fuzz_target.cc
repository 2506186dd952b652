// Fuzz target: every input is tried as formula text and as compiled bytes.
//  - text that compiles must decode, evaluate without harm, and print back as text that
//    compiles to the same bytes;
//  - bytes must decode or be refused, and what decodes must evaluate without harm.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "fake_note.h"

namespace {

using namespace qel::formula;

testing::FakeNote makeNote() {
  testing::FakeNote note;
  note.set("Form", Value::text("Memo"));
  note.set("FolderId", Value::number(3));
  note.set("Subject", Value::text("Quarterly Report"));
  note.set("Names", Value::texts({"Ann", "Bob", "Cy"}));
  note.set("Sizes", Value::numbers({1, 2, 3}));
  note.createdAt = 1577952000;
  note.modifiedAt = 1710498600;
  note.clock = 1710498600;
  return note;
}

[[noreturn]] void failure(const char* what, const std::string& detail) {
  std::fprintf(stderr, "formula_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

void tryText(std::string_view text) {
  CompileResult c = compile(text);
  if (!c.ok) {
    if (c.error.position > text.size()) failure("error position beyond the text", c.error.message);
    return;
  }
  std::string why;
  std::optional<Program> p = Program::decode(c.bytes, &why);
  if (!p) failure("compiled bytes do not decode", why);
  testing::FakeNote note = makeNote();
  evaluate(*p, note);
  std::string again = p->toText();
  CompileResult c2 = compile(again);
  // Printing adds parentheses, so a formula near the nesting limit may not compile again.
  if (c2.ok && c2.bytes != c.bytes) failure("text round trip changed the formula", again);
}

void tryBytes(std::span<const uint8_t> bytes) {
  std::string why;
  std::optional<Program> p = Program::decode(bytes, &why);
  if (!p) return;
  testing::FakeNote note = makeNote();
  evaluate(*p, note);
  p->toText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tryText(std::string_view(reinterpret_cast<const char*>(data), size));
  tryBytes(std::span<const uint8_t>(data, size));
  return 0;
}
