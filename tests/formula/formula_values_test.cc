// Formulas and the values they yield on a fixture note.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "fake_note.h"

namespace qel::formula::testing {
namespace {

// The tests evaluate formulas against one in-memory note. googletest builds a new fixture for each
// test, but the rows of a table share its note, so no formula may leave behind a change that a
// later row would see.
class FormulaValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected hours and days are written in UTC. Without a fixed zone, @Hour(@Modified) and
    // the midnight behind @Today would depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
    note.set("Form", Value::text("Memo"));
    note.set("FolderId", Value::number(3));
    note.set("Subject", Value::text("Quarterly Report"));
    note.set("Names", Value::texts({"Ann", "Bob", "Cy"}));
    // Three elements let the tables show how lists of unequal length pair up: in Sizes + (10 : 20)
    // the 20 is used again for the third element, which gives 11 : 22 : 23.
    note.set("Sizes", Value::numbers({1, 2, 3}));
    // Blanks at both ends and a run of three inside let one value show that @Trim strips the ends
    // and shrinks inner runs to one blank.
    note.set("Padded", Value::text("  a   b  "));
    note.createdAt = 1577952000;   // 2020-01-02 08:00:00 UTC
    note.modifiedAt = 1710498600;  // 2024-03-15 10:30:00 UTC
    // The clock stands still at the modified time, so @Now = @Modified holds on every run and @Now
    // - @Created is exactly 1710498600 - 1577952000 = 132546600 seconds. Changing one of these
    // times means changing the expected values too.
    note.clock = 1710498600;
  }
  FakeNote note;
};

// The expected side is the printed result: texts stand in quotes with inner quotes left unescaped,
// list elements are joined by " : ", and a failed evaluation prints as "error: " and its message.
struct Case {
  const char* formula;
  const char* expected;
};

// Several rows pin down rules that are easy to break. Unary minus covers a whole list, so -1 : 2
// gives -1 : -2. Plain = compares element by element, so "Ann" : "Bob" does not equal "Bob" :
// "Ann", while *= tries every pairing and finds a match. A left side of 0 keeps & from reporting
// the bad number on its right. @ReplaceSubstring does not replace its own output: swapping cat and
// dog in "cat dog" gives "dog cat", where two passes in turn would give "cat cat".
TEST_F(FormulaValues, TableOfFormulas) {
  // Positions count from 0 and in characters, not bytes: @Middle(Subject; 2; 3) gives "art", and a
  // negative count takes the characters before the position, so 6 and -3 give "rte". The \xC3\xA9
  // pairs are one UTF-8 letter each, so that text has length 3 though it fills 5 bytes. Operators
  // ignore case in text, but @Contains and @Member do not. The row with DEFAULT Missing comes
  // before @Elements(Missing), which still expects 0, so a default must not outlive its formula.
  static constexpr Case kCases[] = {
      // literals, escapes, lists
      {"42", "42"},
      {"1.5e2", "150"},
      {".5", "0.5"},
      {R"("say \"hi\" \\ there")", R"("say "hi" \ there")"},
      {"{braces \\} and \"quotes\"}", R"("braces } and "quotes"")"},
      {"1 : 2 : 3", "1 : 2 : 3"},
      {"\"a\" : \"b\"", R"("a" : "b")"},
      {"-1 : 2", "-1 : -2"},
      {"1 : -2", "1 : -2"},
      // item references, names without regard to case, temporaries, DEFAULT
      {"form", R"("Memo")"},
      {"FOLDERID + 1", "4"},
      {"Missing", R"("")"},
      {"x := 2; y := x * 10; y + 1", "21"},
      {"X := 5; x", "5"},
      {"DEFAULT Missing := \"dflt\"; Missing", R"("dflt")"},
      {"DEFAULT Form := \"dflt\"; Form", R"("Memo")"},
      {"REM \"a comment\"; 7", "7"},
      {"REM {another}; 8;", "8"},
      // arithmetic and concatenation, element-wise with the shorter list repeating its last
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"10 - 4 - 3", "3"},
      {"8 / 2 / 2", "2"},
      {"2 * -3", "-6"},
      {"- -3", "3"},
      {"Sizes * 2", "2 : 4 : 6"},
      {"Sizes + (10 : 20)", "11 : 22 : 23"},
      {"\"ab\" + \"cd\"", R"("abcd")"},
      {"Names + \"!\"", R"("Ann!" : "Bob!" : "Cy!")"},
      // comparisons: pair-wise any, permuted any, text without regard to case
      {"FolderId = 3", "1"},
      {"FolderId = 4", "0"},
      {"Form = \"memo\"", "1"},
      {"Form != \"Memo\"", "0"},
      {"Form <> \"Other\"", "1"},
      {"\"abc\" < \"abd\"", "1"},
      {"\"B\" > \"a\"", "1"},
      {"3 <= 3", "1"},
      {"3 >= 4", "0"},
      {"Names = \"Bob\"", "1"},
      {"(\"Ann\" : \"Bob\") = (\"Bob\" : \"Ann\")", "0"},
      {"(\"Ann\" : \"Bob\") *= (\"Bob\" : \"Ann\")", "1"},
      {"Names = \"Ann\"", "1"},
      {"Names = (\"x\" : \"Bob\")", "1"},
      {"Names *= \"Cy\"", "1"},
      {"Names *= (\"x\" : \"y\")", "0"},
      {"Sizes *> 2", "1"},
      {"Sizes *<= 0", "0"},
      {"Sizes *!= 1", "1"},
      {"Sizes *<> (1 : 2 : 3)", "1"},
      {"(1 : 1) *<> 1", "0"},
      // logic: & and | share one level, left to right; ! binds looser than comparison
      {"1 & 0", "0"},
      {"1 | 0", "1"},
      {"0 | 1 & 0", "0"},
      {"!0", "1"},
      {"!FolderId = 3", "0"},
      {"FolderId = 3 & Form = \"Memo\"", "1"},
      {"0 & @TextToNumber(\"junk\")", "0"},
      {"@All", "1"},
      {"@ALL", "1"},
      {"@True + @False", "1"},
      // control
      {"@If(FolderId = 3; \"three\"; \"other\")", R"("three")"},
      {"@If(0; 1; 0; 2; 3)", "3"},
      {"@If(0; 1; 1; 2; 3)", "2"},
      {"@Do(a := 2; a * a)", "4"},
      {"@if(1; @do(x := \"in\"; x); \"out\")", R"("in")"},
      // text functions
      {"@Text(12.5)", R"("12.5")"},
      {"@Text(1/3)", R"("0.333333333333333")"},
      {"@Text(2; \"F2\")", R"("2.00")"},
      {"@Text(Sizes)", R"("1" : "2" : "3")"},
      {"@Text(\"t\")", R"("t")"},
      {"@TextToNumber(\" 42.5 \")", "42.5"},
      {"@TextToNumber(\"1\" : \"2\") + 1", "2 : 3"},
      {"@Left(Subject; 9)", R"("Quarterly")"},
      {"@Left(Subject; \" \")", R"("Quarterly")"},
      {"@Left(Subject; 100)", R"("Quarterly Report")"},
      {"@Left(Subject; -1)", R"("")"},
      {"@Right(Subject; 6)", R"("Report")"},
      {"@Right(Subject; \"Quarterly \")", R"("Report")"},
      {"@Right(\"abc\"; \"x\")", R"("")"},
      {"@Middle(Subject; 2; 3)", R"("art")"},
      {"@Middle(Subject; 6; -3)", R"("rte")"},
      {"@Middle(Subject; \"Q\"; \"ly\")", R"("uarter")"},
      {"@Middle(\"abc\"; 10; 2)", R"("")"},
      {"@Length(Subject)", "16"},
      {"@Length(Names)", "3 : 3 : 2"},
      {"@Length(\"\xC3\xA9t\xC3\xA9\")", "3"},
      {"@Left(\"\xC3\xA9t\xC3\xA9\"; 2)", "\"\xC3\xA9t\""},
      {"@Trim(Padded)", R"("a b")"},
      {"@Trim(\"\" : \" x \" : \"  \")", R"("x")"},
      {"@UpperCase(Form)", R"("MEMO")"},
      {"@LowerCase(Names)", R"("ann" : "bob" : "cy")"},
      {"@ProperCase(\"hELLO wORLD-wide\")", R"("Hello World-Wide")"},
      {"@Contains(Subject; \"Rep\")", "1"},
      {"@Contains(Subject; \"rep\")", "0"},
      {"@Contains(Names; \"x\" : \"o\")", "1"},
      {"@Begins(Subject; \"Quar\")", "1"},
      {"@Begins(\"ab\"; \"abc\")", "0"},
      {"@Ends(Subject; \"port\")", "1"},
      {"@Ends(\"t\"; \"port\")", "0"},
      {"@ReplaceSubstring(\"a-b-c\"; \"-\"; \"+\")", R"("a+b+c")"},
      {"@ReplaceSubstring(\"cat dog\"; \"cat\" : \"dog\"; \"dog\" : \"cat\")", R"("dog cat")"},
      {"@ReplaceSubstring(\"aaa\"; \"a\"; \"aa\")", R"("aaaaaa")"},
      {"@Word(\"a,b,,c\"; \",\"; 2)", R"("b")"},
      {"@Word(\"a,b,,c\"; \",\"; 3)", R"("")"},
      {"@Word(\"a,b,,c\"; \",\"; -1)", R"("c")"},
      {"@Word(\"a b\"; \" \"; 5)", R"("")"},
      // list functions
      {"@Elements(Names)", "3"},
      {"@Elements(Missing)", "0"},
      {"@Elements(7)", "1"},
      {"@Subset(Names; 2)", R"("Ann" : "Bob")"},
      {"@Subset(Names; -1)", R"("Cy")"},
      {"@Subset(Names; 10)", R"("Ann" : "Bob" : "Cy")"},
      {"@Member(\"Bob\"; Names)", "2"},
      {"@Member(\"bob\"; Names)", "0"},
      {"@IsMember(\"Ann\" : \"Cy\"; Names)", "1"},
      {"@IsMember(\"Ann\" : \"Dan\"; Names)", "0"},
      {"@Implode(Names)", R"("Ann Bob Cy")"},
      {"@Implode(Names; \", \")", R"("Ann, Bob, Cy")"},
      {"@Explode(\"a b,c;d\")", R"("a" : "b" : "c" : "d")"},
      {"@Explode(\"a//b\"; \"/\")", R"("a" : "b")"},
      {"@Explode(\"a//b\"; \"/\"; 1)", R"("a" : "" : "b")"},
      {"@Explode(\"\")", R"("")"},
      {"@Implode(@Explode(\"x y z\"); \"-\")", R"("x-y-z")"},
      // numbers
      {"@Abs(-3 : 4)", "3 : 4"},
      {"@Max(Sizes)", "3"},
      {"@Min(Sizes)", "1"},
      {"@Max(1 : 5; 3)", "3 : 5"},
      {"@Min(1 : 5; 3)", "1 : 3"},
      {"@Sum(Sizes; 10)", "16"},
      // fields and availability
      {"@IsAvailable(Subject)", "1"},
      {"@IsAvailable(subject)", "1"},
      {"@IsAvailable(Nope)", "0"},
      {"@IsUnavailable(Nope)", "1"},
      // times (the fixture's zone is UTC)
      {"@Year(@Created)", "2020"},
      {"@Month(@Created) : @Day(@Created)", "1 : 2"},
      {"@Hour(@Modified) : @Minute(@Modified)", "10 : 30"},
      {"@Text(@Created)", R"("2020-01-02 08:00:00")"},
      {"@Text(@Today)", R"("2024-03-15 00:00:00")"},
      {"@Now = @Modified", "1"},
      {"@Now - @Created", "132546600"},
      {"@Text(@Created + 60)", R"("2020-01-02 08:01:00")"},
      {"@Date(2024; 2; 29) < @Today", "1"},
      {"@Text(@Date(2024; 2; 29; 13; 5; 9))", R"("2024-02-29 13:05:09")"},
      {"@Date(@Modified) = @Today", "1"},
      {"@Created *= (@Modified : @Created)", "1"},
      // user, success, failure, errors
      {"@UserName", R"("Test User/Acme")"},
      {"@Success", "1"},
      {"@Failure(\"bad input\")", R"("bad input")"},
      {"@IsError(@Error)", "1"},
      {"@IsError(1 / 0)", "1"},
      {"@IsError(\"a\" + 1)", "1"},
      {"@IsError(@TextToNumber(\"x\"))", "1"},
      {"@IsError(@Date(2023; 2; 29))", "1"},
      {"@IsError(42)", "0"},
      {"@IsText(Form) : @IsNumber(FolderId) : @IsTime(@Now) : @IsText(3)", "1 : 1 : 1 : 0"},
      {"SELECT Form = \"Memo\"; 5", "5"},
  };
  for (const Case& c : kCases) {
    // A failed row reports the formula as well, since the values alone would not tell which row it
    // was.
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(run(note, c.formula), c.expected);
  }
}

// Runtime faults: the evaluation fails with a message that names the problem, and the note
// is left as it was.
TEST_F(FormulaValues, RuntimeErrorsFailTheEvaluation) {
  // Messages number arguments from 1 and name both kinds in the order written: FolderId = "3"
  // compares number with text. A fault inside a FIELD assignment gains the field's name as a
  // prefix, so 1 / 0 reads "field Subject: division by zero" there. An overflow such as 1e308 * 10
  // is an error too and does not yield infinity. The texts are compared whole, so any rewording
  // must be made here as well.
  static constexpr Case kCases[] = {
      {"\"a\" + 1", "error: operator + cannot combine text and number"},
      {"FolderId = \"3\"", "error: cannot compare number with text"},
      {"1 / 0", "error: division by zero"},
      {"1 : \"a\"", "error: a list cannot hold both number and text"},
      {"@Error", "error: @Error"},
      {"@If(\"x\"; 1; 2)", "error: @If: argument 1 must be a number (a condition), not text"},
      {"@Left(3; 1)", "error: @Left: argument 1 must be text, not number"},
      {"@Subset(Names; 0)", "error: @Subset: the count must not be 0"},
      {"@TextToNumber(\"12abc\")", "error: @TextToNumber: \"12abc\" is not a number"},
      {"@Text(3; \"Z9\")", "error: @Text: unsupported number format \"Z9\""},
      {"!\"x\"", "error: operator ! needs a number, not text"},
      {"Form & 1", "error: operator & needs numbers, not text"},
      {"-Form", "error: unary - needs a number, not text"},
      {"@Date(2023; 13; 1)", "error: @Date: no such date or time"},
      {"@Year(3)", "error: @Year: argument 1 must be a time, not number"},
      {"FIELD Subject := 1 / 0", "error: field Subject: division by zero"},
      {"@DeleteField + 1", "error: @DeleteField is only meaningful in a field assignment"},
      {"1e308 * 10", "error: number out of range"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(run(note, c.formula), c.expected);
  }
  // One row above assigns 1 / 0 to Subject. The old text must still be there, so the right side
  // has to fail before the field is touched.
  EXPECT_EQ(run(note, "Subject"), R"("Quarterly Report")");
}

// Selection is a yes or no kept apart from the formula's value, so this test reads the result
// structure and not the printed text.
TEST_F(FormulaValues, SelectionFormulas) {
  struct Sel {
    const char* formula;
    bool selected;
  };
  // A SELECT statement decides even when other statements follow: SELECT 0; 1 does not select,
  // although its last value is 1. Without SELECT the last value decides, and a list of numbers
  // such as 1 : 2 : 3 selects while 0 : 0 does not.
  static constexpr Sel kCases[] = {
      {"FolderId=3", true},
      {"FolderId=4", false},
      {"FORM=\"Memo\"", true},
      {"FORM=\"Letter\"", false},
      {"@ALL", true},
      {"SELECT @All", true},
      {"SELECT FolderId = 2 | FolderId = 3", true},
      {"SELECT 0; 1", false},
      {"x := 1; SELECT x = 2", false},
      {"Sizes", true},
      {"0 : 0", false},
      {"Form", false},  // a text is no condition
  };
  for (const Sel& c : kCases) {
    SCOPED_TRACE(c.formula);
    // Declared inside the loop so that no row can inherit the outcome of the one before.
    EvalResult r;
    std::string text = run(note, c.formula, &r);
    // A row counts as selected only if the evaluation also succeeded. The printed value or error
    // is added to the failure message, to show why a row went the other way.
    EXPECT_EQ(r.ok && r.selected, c.selected) << text;
  }
}

}  // namespace
}  // namespace qel::formula::testing
