// items_read_test.cc - which formulas count as only reading items (and which items): the
// search reads those items for many notes at once, so a formula that could read or change
// anything else must not count.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qelformula/formula.h"

namespace {

// Compiles the text, decodes the bytes and passes the program to itemsRead. A result of nullopt
// can mean a failed decode as well as a formula that does more than read items. The EXPECT checks
// on the way tell them apart, so a formula that fails to compile cannot pass as one of the nullopt
// rows.
std::optional<std::vector<std::string>> ItemsRead(const std::string& text) {
    qel::formula::CompileResult compiled = qel::formula::compile(text);
    EXPECT_TRUE(compiled.ok) << text << ": " << compiled.error.message;
    std::string why;
    auto program = qel::formula::Program::decode(compiled.bytes, &why);
    EXPECT_TRUE(program.has_value()) << why;
    // The EXPECT above records a failure but goes on, so this return keeps the empty optional from
    // being dereferenced.
    if (!program) return std::nullopt;
    return qel::formula::itemsRead(*program);
}

using Names = std::vector<std::string>;

// Names come in order of first use and in their first spelling: Form, then form, then Subject
// gives Form and Subject. A temporary variable is listed too, so x := Form; x = "a" gives Form and
// x.
TEST(ItemsRead, ListsTheItemsOfFormulasThatOnlyReadItems) {
    struct Case {
        const char* formula;
        // An empty list means that the formula reads no item and still counts; nullopt means that
        // it does not count.
        std::optional<Names> expected;
    };
    const Case cases[] = {
        {"FORM = \"Memo\"", Names{"FORM"}},
        {"FolderId = 12", Names{"FolderId"}},
        {"SELECT Form = \"a\" | form = \"b\" | Subject != \"\"", Names{"Form", "Subject"}},
        {"-Size > 3 & !(Kind = \"x\")", Names{"Size", "Kind"}},
        {"Form *= \"a\" : Other", Names{"Form", "Other"}},
        {"x := Form; x = \"a\"", Names{"Form", "x"}},
        {"DEFAULT Kind := \"a\"; Kind = \"a\"", Names{"Kind"}},
        {"1", Names{}},
        {"\"text\"", Names{}},
        // Function calls may read anything of the note; field assignments change it.
        {"@All", std::nullopt},
        {"Form = \"a\" & @True", std::nullopt},
        {"@IsAvailable(Form)", std::nullopt},
        {"@Created > @Now", std::nullopt},
        {"FIELD Form := \"a\"; 1", std::nullopt},
        {"x := @UpperCase(Form); x = \"A\"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(ItemsRead(c.formula), c.expected);
    }
}

}  // namespace

namespace {

// Unlike ItemsRead, this drops the decoder's reason and returns the empty optional, so the caller
// must check it before use.
std::optional<qel::formula::Program> Compiled(const std::string& text) {
    qel::formula::CompileResult compiled = qel::formula::compile(text);
    EXPECT_TRUE(compiled.ok) << text << ": " << compiled.error.message;
    std::string why;
    return qel::formula::Program::decode(compiled.bytes, &why);
}

}  // namespace

// The selections judged without the evaluator: exactly `name = "text"`, SELECT or not.
TEST(TextEquality, IsFoundOnlyInThePlainEquality) {
    struct Case {
        const char* formula;
        const char* name;  // null: not such a formula
        const char* text;
    };
    // The name keeps the formula's spelling, and the text has its escapes resolved. The equality
    // must be the whole program: an assignment ahead of it, even of an unused variable, rules it
    // out.
    const Case cases[] = {
        {"FORM = \"Memo\"", "FORM", "Memo"},
        {"SELECT form = \"\"", "form", ""},
        {"Form = \"a \\\"q\\\" b\"", "Form", "a \"q\" b"},
        {"Form != \"Memo\"", nullptr, nullptr},
        {"Form *= \"Memo\"", nullptr, nullptr},
        {"\"Memo\" = Form", nullptr, nullptr},
        {"Form = \"Memo\" & @True", nullptr, nullptr},
        {"Form = \"a\" : \"b\"", nullptr, nullptr},
        {"Form = 1", nullptr, nullptr},
        {"Form = Other", nullptr, nullptr},
        {"Form = \"a\" = \"b\"", nullptr, nullptr},
        {"f := \"x\"; Form = \"x\"", nullptr, nullptr},
        {"@Trim(Form) = \"x\"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        auto program = Compiled(c.formula);
        ASSERT_TRUE(program.has_value());
        auto found = qel::formula::textEquality(*program);
        // Rows without a name end here, since found holds nothing to compare and their text is
        // null as well.
        if (!c.name) {
            EXPECT_FALSE(found.has_value());
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->name, c.name);
        EXPECT_EQ(found->text, c.text);
    }
}

// Its judgement of an item's value: the evaluator's rules for text, no answer for the rest.
TEST(TextEquality, JudgesTextsAndLeavesTheRestToTheEvaluator) {
    using qel::formula::Value;
    struct Case {
        const char* what;
        std::optional<Value> item;
        std::string text;
        // Here nullopt means no judgement, which differs from false: the evaluator has to decide.
        std::optional<bool> expected;
    };
    // A text of 256 * 1024 = 262144 bytes is still judged, one of 307200 is not. The 5000 texts of
    // 4 bytes make only 20000 bytes, so a list is also left to the evaluator for its number of
    // elements. In the row of other bytes, A9 and 89 differ by 0x20 like the two cases of an ASCII
    // letter, yet must not be folded.
    const Case cases[] = {
        {"missing item, empty text", std::nullopt, "", true},
        {"missing item, some text", std::nullopt, "Memo", false},
        {"case aside", Value::text("mEMO"), "Memo", true},
        {"a space more", Value::text("Memo "), "Memo", false},
        {"any element of a list", Value::texts({"Reply", "memo"}), "Memo", true},
        {"no element of a list", Value::texts({"Reply", "Other"}), "Memo", false},
        {"a number", Value::number(5), "5", std::nullopt},
        {"an empty list (one empty text)", Value::texts({}), "", true},
        {"a very long list", Value::texts(std::vector<std::string>(5000, "Memo")), "Memo",
         std::nullopt},
        {"a very long text", Value::text(std::string(300 * 1024, 'M')), "Memo", std::nullopt},
        {"the longest text judged", Value::text(std::string(256 * 1024, 'M')),
         std::string(256 * 1024, 'm'), true},
        {"other bytes than ASCII letters exactly", Value::text("M\xC3\xA9mo"), "M\xC3\x89MO", false},
        {"an empty text", Value::text(""), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qel::formula::judgeTextEquality(c.item, c.text), c.expected);
        // A value of one text judged from the text alone, without the value.
        if (c.item && c.item->isText() && c.item->size() == 1) {
            // Element 0 exists because the size was checked. The shortcut must agree on nullopt as
            // well, as for the text of 300 * 1024 bytes.
            EXPECT_EQ(qel::formula::judgeOneTextEquality(c.item->textList()[0], c.text), c.expected);
        }
    }
}
