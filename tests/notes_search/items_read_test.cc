// items_read_test.cc - which formulas count as only reading items (and which items): the
// search reads those items for many notes at once, so a formula that could read or change
// anything else must not count.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qelformula/formula.h"

namespace {

std::optional<std::vector<std::string>> ItemsRead(const std::string& text) {
    qel::formula::CompileResult compiled = qel::formula::compile(text);
    EXPECT_TRUE(compiled.ok) << text << ": " << compiled.error.message;
    std::string why;
    auto program = qel::formula::Program::decode(compiled.bytes, &why);
    EXPECT_TRUE(program.has_value()) << why;
    if (!program) return std::nullopt;
    return qel::formula::itemsRead(*program);
}

using Names = std::vector<std::string>;

TEST(ItemsRead, ListsTheItemsOfFormulasThatOnlyReadItems) {
    struct Case {
        const char* formula;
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
