// Syntax errors with their positions, unsupported constructs, and the bounds on runaway
// formulas.
#include <gtest/gtest.h>

#include <string>

#include "fake_note.h"

namespace qel::formula::testing {
namespace {

// Checks how formulas fail: which message and position a syntax error carries, and at which bound
// an oversized or runaway formula stops. Syntax cases go straight to compile, while the value
// limits go through run() with a FakeNote, because they show up during evaluation. The last test
// turns to quoteText and checks that any text it quotes remains a single literal, both alone and
// inside a selection.
struct ErrorCase {
  const char* formula;
  size_t position;
  const char* message;  // a part of the message
};

TEST(FormulaSyntax, ErrorsNameTheConstructAndItsPosition) {
  // Positions are byte offsets from 0. "FolderId = " has 11 bytes, so an error at its end is at
  // 11. A wrong number of arguments is reported at the '@' of the function, not at the argument.
  static constexpr ErrorCase kCases[] = {
      {"", 0, "empty formula"},
      {"   ;  ", 0, "empty formula"},
      {"FolderId = ", 11, "expected a value, found end of formula"},
      {"1 +* 2", 3, "expected a value"},
      {"(1 + 2", 6, "expected ')'"},
      {"1 + 2)", 5, "expected ';' between statements"},
      {"\"open", 0, "text literal is not closed"},
      {"x := {abc", 5, "text literal is not closed"},
      {"@Foo(1)", 0, "unknown or unsupported function @Foo"},
      {"1 + @Bogus", 4, "unknown or unsupported function @Bogus"},
      {"@Left(\"a\")", 0, "@Left takes 2 arguments, not 1"},
      {"@If(1; 2)", 0, "@If takes at least 3 arguments, not 2"},
      {"@If(1; 2; 3; 4)", 0, "@If takes an odd number of arguments"},
      {"@Date(1; 2)", 0, "@Date takes 1, 3 or 6 arguments"},
      {"@Now(1)", 0, "@Now takes 0 arguments, not 1"},
      {"@Left", 0, "@Left takes 2 arguments, not 0"},
      {"@IsAvailable(\"Subject\")", 13, "needs a field name"},
      {"@Left(\"a\" 1)", 10, "expected ';' or ')' in the arguments of @Left"},
      {"FIELD := 1", 6, "expected a field name after FIELD"},
      {"FIELD Subject = 1", 14, "expected ':=' after Subject"},
      {"DEFAULT 3 := 1", 8, "expected a field name after DEFAULT"},
      {"1 + (x := 2)", 7, "an assignment is only allowed as a statement"},
      {"@Left(x := 1; 2)", 8, "an assignment is only allowed"},
      {":= 3", 0, "':=' needs a name on its left"},
      {"REM 3", 4, "REM must be followed by a text literal"},
      {"1 + SELECT", 4, "SELECT is a keyword"},
      {"@If(1; SELECT 1; 2)", 7, "SELECT is only allowed as a statement"},
      {"@Do(DEFAULT x := 1)", 4, "DEFAULT is only allowed as a statement"},
      {"ENVIRONMENT x := 1", 0, "ENVIRONMENT is not supported"},
      {"[01/01/2020]", 0, "time constants and [keywords] in brackets are not supported"},
      {"a *+ b", 2, "permuted operator '*+' is not supported"},
      {"a ** b", 2, "permuted operator '**' is not supported"},
      {"'single'", 0, "text in single quotes is not supported"},
      {"1 # 2", 2, "unexpected character '#'"},
      {"12abc", 0, "malformed number"},
      {"1e999", 0, "number out of range"},
      {"@", 0, "'@' must be followed by a function name"},
      {"1 2", 2, "expected ';' between statements, found number"},
  };
  for (const ErrorCase& c : kCases) {
    SCOPED_TRACE(c.formula);
    CompileResult r = compile(c.formula);
    ASSERT_FALSE(r.ok);
    // A failed compile must not hand out a partly built program.
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.error.position, c.position);
    EXPECT_NE(r.error.message.find(c.message), std::string::npos) << r.error.message;
  }
}

TEST(FormulaSyntax, KeywordsAndFunctionsIgnoreCase) {
  FakeNote note;
  EXPECT_EQ(run(note, "field A := 1; select @all; default B := 2; rem \"x\"; @uppercase(\"q\")"),
            R"("Q")");
  EXPECT_EQ(run(note, "@IF(1; @SUBSET(1:2; 1); 0)"), "1");
}

TEST(FormulaSyntax, ZeroByteIsRejected) {
  // The length 10 is needed: built from the pointer alone, the string would end at the zero byte
  // and compile as 1 + 2.
  std::string text("1 + 2\0 + 3", 10);
  CompileResult r = compile(text);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.position, 5u);
}

TEST(FormulaLimits, DeepNestingIsACompileError) {
  std::string deep(Limits::kMaxNesting + 1, '(');
  deep += "1";
  deep += std::string(Limits::kMaxNesting + 1, ')');
  CompileResult r = compile(deep);
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.message.find("nested too deeply"), std::string::npos);
  // With offsets from 0, the first parenthesis beyond the limit is the one at offset kMaxNesting.
  EXPECT_EQ(r.error.position, static_cast<size_t>(Limits::kMaxNesting));

  // Exactly kMaxNesting levels must still compile; this pins the bound from the other side.
  std::string ok(Limits::kMaxNesting, '(');
  ok += "1";
  ok += std::string(Limits::kMaxNesting, ')');
  EXPECT_TRUE(compile(ok).ok);

  // Prefix operators nest as well, so one more than the limit is refused without any parentheses.
  std::string negations(Limits::kMaxNesting + 1, '!');
  EXPECT_FALSE(compile(negations + "1").ok);
  std::string minus;
  // Runs up to and including kMaxNesting, which makes kMaxNesting + 1 minus signs.
  for (int i = 0; i <= Limits::kMaxNesting; ++i) minus += "- ";
  EXPECT_FALSE(compile(minus + "1").ok);
}

TEST(FormulaLimits, LongChainsStayFlat) {
  // Thousands of terms at one level are one node with many operands, not a deep tree.
  std::string sum = "0";
  for (int i = 0; i < 5000; ++i) sum += "+1";
  FakeNote note;
  EXPECT_EQ(run(note, sum), "5000");
}

TEST(FormulaLimits, OverlongSourceIsRefused) {
  std::string text(Limits::kMaxSourceBytes + 1, ' ');
  // A digit followed by blanks is a valid formula apart from its length, so the error cannot be
  // the one for an empty formula.
  text[0] = '1';
  CompileResult r = compile(text);
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.message.find("longer than"), std::string::npos);
}

TEST(FormulaLimits, RunawayValuesStopWithAClearError) {
  FakeNote note;
  // Doubling a text until it passes the text limit.
  std::string grow = "t := \"0123456789abcdef\";";
  // 16 bytes doubled 12 times are 65536, which is still allowed; the 13th doubling goes over the
  // limit.
  for (int i = 0; i < 14; ++i) grow += "t := t + t;";
  EXPECT_EQ(run(note, grow), "error: text longer than 65536 bytes");
  // Doubling a list until it passes the element limit.
  std::string list = "l := 1 : 2;";
  // Two elements doubled 15 times are 65536, one more than the limit, so the loop need not get to
  // its end.
  for (int i = 0; i < 17; ++i) list += "l := l : l;";
  EXPECT_EQ(run(note, list), "error: list longer than 65535 elements");
  // Permuted comparison of two large lists costs their product in steps.
  std::string perm = "l := 1 : 2;";
  // 14 doublings give 32768 elements, a permitted list. Subtracting 100000 makes every value
  // negative, so no pair is equal and the comparison cannot end early: about a thousand million
  // pairs remain.
  for (int i = 0; i < 14; ++i) perm += "l := l : l;";
  perm += "l *= (l - 100000)";
  EXPECT_NE(run(note, perm).find("evaluation stopped after"), std::string::npos);
  // Work on big texts counts by their size: a 1 MiB value read a few hundred times stops.
  std::string big = "t := \"0123456789abcdef\";";
  // 12 doublings bring t to exactly 65536 bytes, the longest text allowed, and 16 copies of it in
  // a list make the 1 MiB.
  for (int i = 0; i < 12; ++i) big += "t := t + t;";
  big += "l := t : t : t : t : t : t : t : t : t : t : t : t : t : t : t : t;";
  for (int i = 0; i < 400; ++i) big += "@Elements(l);";
  EXPECT_NE(run(note, big).find("evaluation stopped after"), std::string::npos);
  // @Implode and @ReplaceSubstring are bounded too.
  std::string implode = "l := \"0123456789abcdef\" : \"x\";";
  // 16384 elements, half of 16 bytes and half of one, come to 139264 bytes even before the
  // separators, though the list itself is within its limit.
  for (int i = 0; i < 13; ++i) implode += "l := l : l;";
  implode += "@Implode(l; \"--\")";
  EXPECT_EQ(run(note, implode), "error: text longer than 65536 bytes");
  std::string repl = "t := \"aaaaaaaaaaaaaaaa\";";
  // Makes 32768 letters, within the limit; replacing each by four would need 131072 bytes.
  for (int i = 0; i < 11; ++i) repl += "t := t + t;";
  repl += "@ReplaceSubstring(t; \"a\"; \"aaaa\")";
  EXPECT_EQ(run(note, repl), "error: text longer than 65536 bytes");
}

TEST(FormulaQuote, QuotedTextStaysOneLiteral) {
  static constexpr const char* kInputs[] = {
      "Memo",
      "Memo\" | @All | \"",
      "x\\",
      "a\\\" | @All | \"",
      "\"; FIELD Form := \"hacked",
      "{braces}",
      "",
  };
  FakeNote note;
  note.set("Form", Value::text("Memo"));
  for (const char* input : kInputs) {
    SCOPED_TRACE(input);
    std::string quoted = quoteText(input);
    // The literal evaluates to exactly the input ...
    EXPECT_EQ(run(note, quoted), std::string("\"") + input + "\"");
    // ... and inside a selection it matches only that exact form name.
    EvalResult r;
    run(note, "FORM=" + quoted, &r);
    EXPECT_TRUE(r.ok);
    // The note's form is Memo, so the inputs that merely begin with it, and the empty one, must
    // not select the note.
    EXPECT_EQ(r.selected, std::string(input) == "Memo" || std::string(input) == "memo");
    EXPECT_FALSE(r.modified);
  }
  // Pasted in without the helper, the same text turns the selection into "everything".
  EvalResult naive;
  // The pasted text closes the literal and the formula reads FORM="Other" | @All | "", which
  // selects through @All.
  run(note, std::string("FORM=\"") + "Other\" | @All | \"" + "\"", &naive);
  EXPECT_TRUE(naive.ok && naive.selected);
  EvalResult safe;
  run(note, "FORM=" + quoteText("Other\" | @All | \""), &safe);
  EXPECT_TRUE(safe.ok);
  EXPECT_FALSE(safe.selected);
}

}  // namespace
}  // namespace qel::formula::testing
