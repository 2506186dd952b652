// table_test.cc - keeps docs/codes.md true: every return code of the two public headers has
// exactly one row, with the header's value; no row names a code the headers do not have; and
// every test a row cites exists in the cited file and mentions the code (by name or value),
// so a renamed or deleted test, or a code that drifted, turns this red.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Root() { return QEL_SOURCE_DIR; }

// Return codes of the headers: DF_ defines and the HOECNV_ enumerators (flags and states are
// no return codes).
std::map<std::string, long> HeaderCodes() {
    std::map<std::string, long> codes;
    const std::string df = Slurp(Root() + "/include/qeldf.h");
    const std::regex define(R"(#define\s+(DF_[A-Z_]+)\s+\(?(-?\d+)\)?)");
    for (std::sregex_iterator it(df.begin(), df.end(), define), end; it != end; ++it) {
        codes[(*it)[1]] = std::stol((*it)[2]);
    }
    const std::string hcv = Slurp(Root() + "/include/qeldnhcv.h");
    const std::regex enumerator(R"((HOECNV_[A-Z_]+)\s*=\s*(\d+))");
    for (std::sregex_iterator it(hcv.begin(), hcv.end(), enumerator), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (name.rfind("HOECNV_FLAG_", 0) == 0 || name.rfind("HOECNV_STATE_", 0) == 0) continue;
        codes[name] = std::stol((*it)[2]);
    }
    return codes;
}

struct Row {
    long value = 0;
    std::string name;
    std::string producedBy;
};

// Table rows of docs/codes.md: "| value | `NAME` | meaning | produced by |".
std::vector<Row> DocRows() {
    std::vector<Row> rows;
    std::istringstream doc(Slurp(Root() + "/docs/codes.md"));
    const std::regex row(R"(^\|\s*(-?\d+)\s*\|\s*`([A-Z_]+)`\s*\|[^|]*\|(.*)\|\s*$)");
    std::string line;
    while (std::getline(doc, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row)) rows.push_back({std::stol(m[1]), m[2], m[3]});
    }
    return rows;
}

// The body of TEST/TEST_F/TEST_P(suite, name) in a source text ("" when it is not there).
std::string BodyOfTest(const std::string& source, const std::string& suite, const std::string& name) {
    const std::regex head("(^|\\n)TEST(_F|_P)?\\(\\s*" + suite + ",\\s*" + name + "\\s*\\)");
    std::smatch m;
    if (!std::regex_search(source, m, head)) return "";
    const size_t start = static_cast<size_t>(m.position(0));
    const std::regex next("\\nTEST(_F|_P)?\\(");
    std::smatch n;
    const std::string rest = source.substr(start + 1);
    return std::regex_search(rest, n, next) ? rest.substr(0, static_cast<size_t>(n.position(0)))
                                            : rest;
}

TEST(CodesTable, EveryHeaderCodeHasOneRowWithItsValue) {
    const auto codes = HeaderCodes();
    ASSERT_FALSE(codes.empty());
    ASSERT_TRUE(codes.count("DF_SUCCESS") && codes.count("HOECNV_FAILURE"));
    std::map<std::string, int> seen;
    for (const Row& r : DocRows()) {
        SCOPED_TRACE(r.name);
        ++seen[r.name];
        auto it = codes.find(r.name);
        if (it == codes.end()) {
            ADD_FAILURE() << "the table names a code the headers do not have";
            continue;
        }
        EXPECT_EQ(r.value, it->second) << "the table's value differs from the header's";
    }
    for (const auto& [name, value] : codes) {
        EXPECT_EQ(seen[name], 1) << name << " (" << value << ") must have exactly one row";
    }
}

// A row cites tests as `path` `Suite.Name` pairs, or says why no call produces the code.
TEST(CodesTable, CitedTestsExistAndMentionTheirCode) {
    const std::regex cite(R"(`(tests/[^`]+)`\s*`(\w+)\.(\w+)`)");
    for (const Row& r : DocRows()) {
        SCOPED_TRACE(r.name);
        const std::string& cell = r.producedBy;
        const bool unreachable = cell.find("no call") != std::string::npos;
        size_t cited = 0;
        for (std::sregex_iterator it(cell.begin(), cell.end(), cite), end; it != end; ++it) {
            ++cited;
            const std::string file = (*it)[1], suite = (*it)[2], name = (*it)[3];
            SCOPED_TRACE(file + " " + suite + "." + name);
            const std::string source = Slurp(Root() + "/" + file);
            ASSERT_FALSE(source.empty()) << "cited file missing";
            const std::string body = BodyOfTest(source, suite, name);
            ASSERT_FALSE(body.empty()) << "cited test missing";
            const std::regex mention("\\b(" + r.name + "|" + std::to_string(r.value) + ")\\b");
            EXPECT_TRUE(std::regex_search(body, mention)) << "the test does not mention the code";
        }
        EXPECT_TRUE(cited > 0 || unreachable) << "a row cites a test or says why no call gives it";
    }
}

}  // namespace
