// Formulas that change a note: field assignments, @SetField, @DeleteField, and the rule that
// a failing evaluation changes nothing.
#include <gtest/gtest.h>

#include "fake_note.h"

namespace qel::formula::testing {
namespace {

// Runs formulas against a FakeNote and checks what reaches it. Each test starts from the same
// three fields, passes formula text to eval, and then looks at both the returned EvalResult and
// the note's items. The text form of the outcome stays in last, which the assertions print when a
// formula fails unexpectedly. The note is shared by all formulas of one test, so a later formula
// sees what an earlier one stored.
class FormulaFields : public ::testing::Test {
 protected:
  void SetUp() override {
    note.set("Subject", Value::text("Old"));
    note.set("Count", Value::number(2));
    note.set("Scratch", Value::text("x"));
  }
  EvalResult eval(const std::string& text) {
    // Stays as constructed when the text does not compile, because run() returns before it
    // evaluates; last then holds the compile message.
    EvalResult r;
    last = run(note, text, &r);
    return r;
  }
  FakeNote note;
  std::string last;
};

TEST_F(FormulaFields, AssignmentsReachTheNoteOnlyWhenAllSucceed) {
  EvalResult r = eval("FIELD Subject := \"New\"; FIELD Count := Count + 1; "
                      "FIELD Fresh := Subject + \"!\"");
  ASSERT_TRUE(r.ok) << last;
  EXPECT_TRUE(r.modified);
  EXPECT_EQ(note.item("Subject")->debugString(), R"("New")");
  // Looked up in lower case on purpose: FakeNote keys its items by the lowered name.
  EXPECT_EQ(note.item("count")->debugString(), "3");
  // A later statement sees the field's new value.
  EXPECT_EQ(note.item("Fresh")->debugString(), R"("New!")");
  EXPECT_EQ(note.spelling("Fresh"), "Fresh");

  // A copy of the whole map, so the comparison also catches a field that was added or removed.
  auto before = note.items;
  // The first assignment is valid by itself; the failure of the second, text times number, must
  // hold it back too.
  r = eval("FIELD Subject := \"Lost\"; FIELD Count := \"a\" * 2");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.modified);
  EXPECT_EQ(note.items, before);
}

TEST_F(FormulaFields, TemporariesDoNotTouchTheNote) {
  auto before = note.items;
  EvalResult r = eval("Subject := \"temp\"; Subject");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.debugString(), R"("temp")");
  EXPECT_FALSE(r.modified);
  EXPECT_EQ(note.items, before);
}

TEST_F(FormulaFields, SetFieldAndDeleteField) {
  EvalResult r = eval("@SetField(\"Made\"; 1 : 2); FIELD Scratch := @DeleteField; "
                      "@SetField(\"Subject\"; @DeleteField); @IsAvailable(Scratch)");
  ASSERT_TRUE(r.ok) << last;
  // The last statement gives the value: 0, since Scratch was deleted two statements earlier in the
  // same formula.
  EXPECT_EQ(r.value.debugString(), "0");
  EXPECT_EQ(note.item("Made")->debugString(), "1 : 2");
  EXPECT_FALSE(note.item("Scratch"));
  EXPECT_FALSE(note.item("Subject"));
  EXPECT_EQ(run(note, "@SetField(\"\"; 1)"), "error: bad field name");
  EXPECT_EQ(run(note, "@SetField(\"a\" : \"b\"; 1)"),
            "error: @SetField: argument 1 must be one text (a field name), not text");
}

TEST_F(FormulaFields, AMainAndASecondFormulaBothChangeTheNote) {
  // The two formulas of an agent run one after the other on the same note.
  EvalResult first = eval("FIELD Stage := \"one\"; FIELD Count := Count * 10");
  ASSERT_TRUE(first.ok) << last;
  EvalResult second = eval("FIELD Stage := Stage + \"+two\"; FIELD Count := Count + 1");
  ASSERT_TRUE(second.ok) << last;
  EXPECT_EQ(note.item("Stage")->debugString(), R"("one+two")");
  // 2 * 10 + 1 = 21; run in the other order, the formulas would give 30.
  EXPECT_EQ(note.item("Count")->debugString(), "21");
}

TEST_F(FormulaFields, ARefusedChangeFailsTheEvaluation) {
  // Makes FakeNote::setItem return false with the reason "refused", which must appear after the
  // field name in the error.
  note.refuse = true;
  EvalResult r = eval("FIELD Subject := \"x\"");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "field Subject: refused");
}

TEST_F(FormulaFields, NoAssignmentMeansNotModified) {
  EvalResult r = eval("SELECT Subject = \"Old\"");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.selected);
  EXPECT_FALSE(r.modified);
}

}  // namespace
}  // namespace qel::formula::testing
