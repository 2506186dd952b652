// The compiled form: its byte layout, the round trip through formula text, and decoding of
// damaged or hostile bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_note.h"

namespace qel::formula::testing {
namespace {

// Pins down the compiled form of formulas from both directions. Formula text goes through compile
// to bytes, which are compared with a hand-written layout, decoded, turned back into text and
// compiled again. Other tests start from good bytes and cut or alter them, or assemble bytes with
// Builder, and expect Program::decode to refuse them with a reason. The helpers compiled and
// decodes keep those two steps short; a compile error inside compiled is recorded as a test
// failure but does not stop the test.
std::vector<uint8_t> compiled(const char* text) {
  CompileResult r = compile(text);
  EXPECT_TRUE(r.ok) << text << ": " << r.error.message;
  return r.bytes;
}

// Callers that do not care about the reason leave why out, and the text then goes into a local
// string, so decode gets a valid pointer either way.
bool decodes(const std::vector<uint8_t>& bytes, std::string* why = nullptr) {
  std::string ignored;
  return Program::decode(bytes, why ? why : &ignored).has_value();
}

TEST(FormulaCodec, ByteLayoutOfASmallFormula) {
  // FolderId = 3
  std::vector<uint8_t> b = compiled("FolderId = 3");
  std::vector<uint8_t> expected = {'Q', 'F', 1, 0,   // magic, version, flags
                                   4, 0, 0, 0,       // nodes: program, chain, name, number
                                   1, 1, 0,          // Program, 1 statement
                                   6, 2, 0,          // Chain of 2 operands
                                   4, 8, 'F', 'o', 'l', 'd', 'e', 'r', 'I', 'd',  // Name
                                   5,                // op '='
                                   2};               // Number ...
  double three = 3;
  uint8_t raw[8];
  // Copies the double in the byte order of the machine that runs the test.
  std::memcpy(raw, &three, 8);
  expected.insert(expected.end(), raw, raw + 8);
  EXPECT_EQ(b, expected);
}

TEST(FormulaCodec, RoundTripThroughText) {
  static constexpr const char* kFormulas[] = {
      "FolderId=3",
      "FORM=\"Memo\"",
      "@ALL",
      "SELECT Form = \"Memo\" & !(Size > 3) | @IsAvailable(Body)",
      "x := 1 : 2 : -3; FIELD Total := @Sum(x) * 2 / 4 - 1; DEFAULT Subject := \"none\"",
      "@If(a *= b; @Do(t := \"q\\\"uote\\\\\"; FIELD t := t); @Left(s; 2))",
      "a <= b; a >= b; a != b; a *< b; a *> b; a *<= b; a *>= b; a *!= b; a < b; a > b",
      "- -1 : +2; 1.5e-7; 123456789012; {braces}",
  };
  for (const char* text : kFormulas) {
    SCOPED_TRACE(text);
    std::vector<uint8_t> first = compiled(text);
    std::string why;
    std::optional<Program> p = Program::decode(first, &why);
    ASSERT_TRUE(p) << why;
    std::string again = p->toText();
    CompileResult second = compile(again);
    ASSERT_TRUE(second.ok) << again << ": " << second.error.message;
    // The bytes are compared, not the text: toText may spell the formula differently, but it must
    // compile to the same tree.
    EXPECT_EQ(second.bytes, first) << again;
  }
}

TEST(FormulaCodec, RejectsDamagedHeaders) {
  // The offsets in the table follow from this formula: header in 0 to 7, program node at 8 with
  // its count at 9, chain node at 11 with its count at 12, first number at 14 with its value in 15
  // to 22, operator at 23.
  std::vector<uint8_t> good = compiled("1 + 2");
  ASSERT_TRUE(decodes(good));
  struct Damage {
    const char* what;
    size_t offset;
    uint8_t value;
    const char* message;
  };
  static constexpr Damage kDamage[] = {
      {"magic", 0, 'X', "not a compiled formula"},
      {"version", 2, 2, "unknown version 2"},
      {"flags", 3, 1, "unknown flags"},
      {"node count", 4, 9, "node count is wrong"},
      {"root kind", 8, 2, "no program node"},
      {"node kind", 11, 0x77, "bad node kind"},
      {"operator", 23, 0x40, "bad binary operator"},
  };
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> b = good;
    // Just one byte differs from the good form. For the node count, 4 becomes 9 while the bytes
    // still hold four nodes: program, chain and two numbers.
    b[d.offset] = d.value;
    std::string why;
    EXPECT_FALSE(decodes(b, &why));
    EXPECT_NE(why.find(d.message), std::string::npos) << why;
  }
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  std::string why;
  EXPECT_FALSE(decodes(trailing, &why));
  EXPECT_NE(why.find("bytes after the end"), std::string::npos);
  EXPECT_FALSE(decodes({}));
}

TEST(FormulaCodec, EveryTruncationIsRefused) {
  std::vector<uint8_t> good =
      compiled("SELECT @Contains(Subject; \"x\") & FolderId = 3; FIELD A := 1 : 2");
  // Covers each proper prefix, from no bytes at all up to all but the last one.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_FALSE(decodes(cut));
  }
}

TEST(FormulaCodec, EverySingleByteChangeIsSafe) {
  // Whatever one changed byte does, decoding either refuses it or yields a program that
  // evaluates without harm (the sanitizer build checks "without harm").
  std::vector<uint8_t> good = compiled(
      "x := @Left(Subject; 3) + \"ab\"; SELECT @If(x = \"a\"; 1; 0) | @IsAvailable(F); "
      "FIELD Out := @Explode(\"a b\") : @Text(-2.5)");
  FakeNote note;
  note.set("Subject", Value::text("abcdef"));
  for (size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> b = good;
      // Flips one bit in a fresh copy, so changes never add up and each byte is tried with eight
      // different values.
      b[i] ^= static_cast<uint8_t>(1u << bit);
      std::string why;
      std::optional<Program> p = Program::decode(b, &why);
      if (p) {
        // The altered program may store fields, so each variant gets its own copy of the note and
        // all start from the same state.
        FakeNote copy = note;
        // The result is ignored, because success and an evaluation error are both acceptable here.
        evaluate(*p, copy);
      } else {
        EXPECT_FALSE(why.empty());
      }
    }
  }
}

// Builds compiled bytes by hand for shapes the parser never makes.
struct Builder {
  // Magic, version and flags, then four bytes of node count that stay zero until done() fills them
  // in.
  std::vector<uint8_t> b = {'Q', 'F', 1, 0, 0, 0, 0, 0};
  uint32_t nodes = 0;
  Builder& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Low byte first, as the counts in the layout test are stored.
  Builder& u16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  // Kind bytes must go through here and not through u8, since the node count in the header is
  // taken from this counter.
  Builder& node(uint8_t kind) {
    ++nodes;
    return u8(kind);
  }
  Builder& number(double d) {
    node(2);
    uint8_t raw[8];
    std::memcpy(raw, &d, 8);
    b.insert(b.end(), raw, raw + 8);
    return *this;
  }
  std::vector<uint8_t> done() {
    // Without the right count, decode would complain about the header and never reach the shape
    // under test.
    std::memcpy(b.data() + 4, &nodes, 4);
    return b;
  }
};

TEST(FormulaCodec, RejectsShapesTheParserNeverMakes) {
  std::string why;
  {
    SCOPED_TRACE("assignment inside an expression");
    Builder x;
    // One statement holding a chain of two operands: the number 1, operator 1, and then, where a
    // value belongs, an assignment of 2 to the name a.
    x.node(1).u16(1).node(6).u16(2).number(1).u8(1).node(9).u8(0).u8(1).u8('a').number(2);
    EXPECT_FALSE(decodes(x.done(), &why));
    EXPECT_NE(why.find("assignment out of place"), std::string::npos) << why;
  }
  {
    SCOPED_TRACE("SELECT as an argument");
    Builder x;
    x.node(1).u16(1).node(8).u16(12).u8(1).node(10).number(1);  // @Length(SELECT 1)
    EXPECT_FALSE(decodes(x.done(), &why));
    EXPECT_NE(why.find("SELECT out of place"), std::string::npos) << why;
  }
  {
    SCOPED_TRACE("function number out of range");
    Builder x;
    // The argument count is 0 and the node count is right, so the number 999 is what gets refused.
    x.node(1).u16(1).node(8).u16(999).u8(0);
    EXPECT_FALSE(decodes(x.done(), &why));
    EXPECT_NE(why.find("unknown function number"), std::string::npos) << why;
  }
  {
    SCOPED_TRACE("wrong argument count");
    Builder x;
    x.node(1).u16(1).node(8).u16(9).u8(1).number(1);  // @Left(1)
    EXPECT_FALSE(decodes(x.done(), &why));
    EXPECT_NE(why.find("wrong number of arguments for @Left"), std::string::npos) << why;
  }
  {
    SCOPED_TRACE("not a number");
    Builder x;
    x.node(1).u16(1).number(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(decodes(x.done(), &why));
    EXPECT_NE(why.find("bad number constant"), std::string::npos) << why;
  }
  {
    SCOPED_TRACE("mixed precedence in one chain");
    Builder x;
    // Three operands joined by operator 1 and operator 5, which is '=' in the layout test.
    // Operators of one chain must bind equally strongly; otherwise the flat list would not say
    // what to group first.
    x.node(1).u16(1).node(6).u16(3).number(1).u8(1).number(2).u8(5).number(3);
    EXPECT_FALSE(decodes(x.done(), &why));
    EXPECT_NE(why.find("different precedence"), std::string::npos) << why;
  }
  {
    SCOPED_TRACE("nesting deeper than the evaluator allows");
    Builder x;
    x.node(1).u16(1);
    // Each unary node has the next one as its operand, so every round adds one level; the number
    // after the loop completes the tree and leaves the depth as its sole defect.
    for (int i = 0; i < Limits::kMaxTreeDepth + 5; ++i) x.node(7).u8(19);  // unary minus
    x.number(1);
    EXPECT_FALSE(decodes(x.done(), &why));
    EXPECT_NE(why.find("nested too deeply"), std::string::npos) << why;
  }
  {
    SCOPED_TRACE("a name of zero bytes");
    Builder x;
    x.node(1).u16(1).node(4).u8(0);
    EXPECT_FALSE(decodes(x.done(), &why));
    EXPECT_NE(why.find("empty name"), std::string::npos) << why;
  }
}

TEST(FormulaCodec, CompiledSizeIsBounded) {
  // A long list of small numbers: each costs 9 bytes compiled but 2 bytes of text.
  std::string text = "1";
  while (text.size() < 20000) text += ":1";
  CompileResult r = compile(text);
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.message.find("compiled formula would be larger"), std::string::npos);
}

}  // namespace
}  // namespace qel::formula::testing
