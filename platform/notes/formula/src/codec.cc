// Serialisation of formula trees, and their validation when read back.
#include "codec.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "functions.h"
#include "qelformula/formula.h"

namespace qel::formula {
namespace {

// Writes a formula tree as compiled bytes, reads such bytes back into a checked tree, and prints a
// tree as formula text. encodeTree puts down the header and lets encodeNode walk the tree depth
// first; decodeTree checks the header and hands each statement to Reader::node, which recurses the
// same way and refuses whatever breaks the format. A refusal travels as a DecodeError exception up
// to decodeTree, which turns it into a reason and an empty result. Numbers are copied as raw
// memory in both directions, so the format is little-endian only because the host is.
static_assert(std::endian::native == std::endian::little, "the encoder writes host order");
static_assert(sizeof(double) == 8);

// Append-only byte buffer. Fields go out without padding or alignment, so the sequence of calls is
// the layout, and Reader has to make the matching calls in the same order.
class Writer {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) { raw(&v, 2); }
  void u32(uint32_t v) { raw(&v, 4); }
  void f64(double v) { raw(&v, 8); }
  void bytes(const std::string& s) { raw(s.data(), s.size()); }
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  std::vector<uint8_t>& out() { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// Writes the node's kind, its own fields and then its children, in the order Reader::node expects.
// count rises by one per node, the Program node included, and ends up in the header.
void encodeNode(Writer& w, const Node& n, uint32_t& count) {
  ++count;
  w.u8(static_cast<uint8_t>(n.kind));
  switch (n.kind) {
    case NodeKind::Program:
    case NodeKind::List:
      w.u16(static_cast<uint16_t>(n.children.size()));
      for (const Node& c : n.children) encodeNode(w, c, count);
      break;
    case NodeKind::Number: w.f64(n.number); break;
    case NodeKind::Text:
      w.u32(static_cast<uint32_t>(n.text.size()));
      w.bytes(n.text);
      break;
    case NodeKind::Name:
      // The length field is one byte wide, so the tree must hold names of at most 255 bytes; a
      // text gets four bytes for its length instead.
      w.u8(static_cast<uint8_t>(n.text.size()));
      w.bytes(n.text);
      break;
    case NodeKind::Chain:
      w.u16(static_cast<uint16_t>(n.children.size()));
      // The first operand has no operator in front of it. After that each operator precedes its
      // right operand, so ops[i - 1] belongs to children[i], and a chain needs at least one child
      // before it gets here.
      encodeNode(w, n.children[0], count);
      for (size_t i = 1; i < n.children.size(); ++i) {
        w.u8(n.ops[i - 1]);
        encodeNode(w, n.children[i], count);
      }
      break;
    case NodeKind::Unary:
      w.u8(n.op);
      encodeNode(w, n.children[0], count);
      break;
    case NodeKind::Call:
      w.u16(n.func);
      w.u8(static_cast<uint8_t>(n.children.size()));
      for (const Node& c : n.children) encodeNode(w, c, count);
      break;
    case NodeKind::Assign:
      w.u8(n.op);
      w.u8(static_cast<uint8_t>(n.text.size()));
      w.bytes(n.text);
      encodeNode(w, n.children[0], count);
      break;
    case NodeKind::Select: encodeNode(w, n.children[0], count); break;
  }
}

// Binding level of a binary operator: one chain holds operators of one level only.
int precedence(Op op) {
  if (op == Op::Mul || op == Op::Div) return 4;
  if (op == Op::Add || op == Op::Sub) return 3;
  if (isComparison(op)) return 2;
  // And and Or share the lowest level, so a & b | c is one chain worked from left to right, not an
  // Or over an And.
  return 1;
}

// Thrown by Reader::fail and caught in decodeTree; it lets the recursive reader give up from any
// depth without passing a status through each level.
struct DecodeError {
  std::string message;
};

// Where a node stands decides which kinds are allowed there.
enum class Place { Statement, Argument, AssignArgument, Expression };

// Cursor over the compiled bytes. pos_ stays at or below the size of the span, because each read
// calls need before it moves, and nodes_ counts the nodes begun so far.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}

  // The reported offset is where the cursor stands: the start of a field that is cut short, but
  // just past a value that was read and then refused.
  [[noreturn]] void fail(const std::string& m) {
    throw DecodeError{m + " at byte " + std::to_string(pos_)};
  }
  void need(size_t n) {
    // Subtracting from the size cannot wrap, since pos_ is at most the size. Adding n to pos_
    // could wrap where size_t has 32 bits, as a text length may be any 32-bit number.
    if (b_.size() - pos_ < n) fail("compiled formula is cut short");
  }
  uint8_t u8() {
    need(1);
    return b_[pos_++];
  }
  uint16_t u16() {
    need(2);
    uint16_t v;
    // memcpy is used because a field may start at any offset, and reading it through a cast
    // pointer would need an aligned address.
    std::memcpy(&v, b_.data() + pos_, 2);
    pos_ += 2;
    return v;
  }
  uint32_t u32() {
    need(4);
    uint32_t v;
    std::memcpy(&v, b_.data() + pos_, 4);
    pos_ += 4;
    return v;
  }
  double f64() {
    need(8);
    double v;
    std::memcpy(&v, b_.data() + pos_, 8);
    pos_ += 8;
    return v;
  }
  std::string str(size_t n) {
    // The length is checked before the string is made, so a huge declared length fails here
    // instead of asking for that much memory.
    need(n);
    std::string s(reinterpret_cast<const char*>(b_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  std::string name(size_t n) {
    if (n == 0) fail("empty name");
    std::string s = str(n);
    if (std::memchr(s.data(), '\0', s.size()) != nullptr) fail("name with a zero byte");
    return s;
  }
  size_t pos() const { return pos_; }
  bool atEnd() const { return pos_ == b_.size(); }

  // Reads one node and its subtree. The place says which kinds may stand here, and the depth is 1
  // for a statement and one more for each level below it. Errors leave by exception, so a returned
  // node has passed the checks for its whole subtree.
  Node node(Place place, int depth) {
    // Decoding recurses once per level, as do the walks made over the finished tree later, so this
    // bound also limits their use of the stack.
    if (depth > Limits::kMaxTreeDepth) fail("compiled formula is nested too deeply");
    if (++nodes_ > Limits::kMaxNodes) fail("compiled formula has too many nodes");
    Node n;
    uint8_t kind = u8();
    n.kind = static_cast<NodeKind>(kind);
    switch (n.kind) {
      case NodeKind::Number:
        n.number = f64();
        // Constants carry no sign: minus five is a Neg node over 5. The signbit test also refuses
        // negative zero, which a comparison with 0 would let through.
        if (!std::isfinite(n.number) || std::signbit(n.number)) fail("bad number constant");
        break;
      case NodeKind::Text: n.text = str(u32()); break;
      case NodeKind::Name: n.text = name(u8()); break;
      case NodeKind::List: {
        uint16_t count = u16();
        // A single element needs no List node, and Evaluator::list relies on there being a first
        // element.
        if (count < 2) fail("list of fewer than two elements");
        for (uint16_t i = 0; i < count; ++i) {
          n.children.push_back(node(Place::Expression, depth + 1));
        }
        break;
      }
      case NodeKind::Chain: {
        uint16_t count = u16();
        if (count < 2) fail("operator chain of fewer than two operands");
        n.children.push_back(node(Place::Expression, depth + 1));
        for (uint16_t i = 1; i < count; ++i) {
          uint8_t op = u8();
          // The binary operators run without a gap from Add (1) to Or (18), so two comparisons
          // suffice; Neg, Plus and Not (19 to 21) are refused here.
          if (op < static_cast<uint8_t>(Op::Add) || op > static_cast<uint8_t>(Op::Or)) {
            fail("bad binary operator");
          }
          // Comparing with the first operator is enough to keep the chain on one level. Add
          // followed by Sub passes (3 and 3), while Add followed by Mul fails (3 and 4), because
          // the product must be a child chain of its own.
          if (i > 1 && precedence(static_cast<Op>(op)) != precedence(static_cast<Op>(n.ops[0]))) {
            fail("operators of different precedence in one chain");
          }
          n.ops.push_back(op);
          n.children.push_back(node(Place::Expression, depth + 1));
        }
        break;
      }
      case NodeKind::Unary:
        n.op = u8();
        if (n.op != static_cast<uint8_t>(Op::Neg) && n.op != static_cast<uint8_t>(Op::Plus) &&
            n.op != static_cast<uint8_t>(Op::Not)) {
          fail("bad unary operator");
        }
        n.children.push_back(node(Place::Expression, depth + 1));
        break;
      case NodeKind::Call: {
        n.func = u16();
        const auto& table = functionTable();
        // The evaluator and toText index the function table with this number unchecked, so it has
        // to be refused here.
        if (n.func >= table.size()) fail("unknown function number");
        const FunctionDef& def = table[n.func];
        uint8_t count = u8();
        // The range in the table comes first; checkArgumentCount can then refuse a count inside
        // that range.
        if (count < def.minArgs || count > def.maxArgs || checkArgumentCount(n.func, count)) {
          fail(std::string("wrong number of arguments for ") + def.name);
        }
        Place argPlace = (def.flags & kFnAssignInArgs) ? Place::AssignArgument : Place::Argument;
        for (uint8_t i = 0; i < count; ++i) {
          n.children.push_back(node(argPlace, depth + 1));
          // The kind is known only once the argument has been read. With this flag the test
          // applies to each argument, not just to the first.
          if ((def.flags & kFnNameArgument) && n.children.back().kind != NodeKind::Name) {
            fail(std::string(def.name) + " needs a name argument");
          }
        }
        break;
      }
      case NodeKind::Assign: {
        // An assignment may be a statement or an argument of a function flagged for it. DEFAULT is
        // held to statements by the stricter test below.
        if (place != Place::Statement && place != Place::AssignArgument) {
          fail("assignment out of place");
        }
        n.op = u8();
        if (n.op > static_cast<uint8_t>(AssignTarget::Default)) fail("bad assignment target");
        if (n.op == static_cast<uint8_t>(AssignTarget::Default) && place != Place::Statement) {
          fail("DEFAULT out of place");
        }
        n.text = name(u8());
        n.children.push_back(node(Place::Expression, depth + 1));
        break;
      }
      case NodeKind::Select:
        if (place != Place::Statement) fail("SELECT out of place");
        n.children.push_back(node(Place::Expression, depth + 1));
        break;
      // decodeTree reads the root itself, so a Program node met here is nested and is refused like
      // an unknown kind.
      case NodeKind::Program:
      default:
        fail("bad node kind " + std::to_string(kind));
    }
    return n;
  }

  size_t nodes() const { return nodes_; }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
  size_t nodes_ = 0;
};

void appendNumber(std::string& out, double v) {
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double,
  // such as 0.1.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) {
    out += "0";
    return;
  }
  out.append(buf, end);
}

// Lists, chains and unary operations get their own parentheses, so grouping does not depend on
// precedence. A Mul chain over an Add chain of 1 and 2, and 3, comes out as ((1 + 2) * 3).
void toText(std::string& out, const Node& n) {
  switch (n.kind) {
    case NodeKind::Program:
      for (size_t i = 0; i < n.children.size(); ++i) {
        if (i) out += "; ";
        toText(out, n.children[i]);
      }
      break;
    case NodeKind::Number: appendNumber(out, n.number); break;
    // Quoting escapes the text, so a quote or backslash inside it cannot end the literal early.
    case NodeKind::Text: out += quoteText(n.text); break;
    case NodeKind::Name: out += n.text; break;
    case NodeKind::List:
      out += "(";
      for (size_t i = 0; i < n.children.size(); ++i) {
        if (i) out += " : ";
        toText(out, n.children[i]);
      }
      out += ")";
      break;
    case NodeKind::Chain:
      out += "(";
      toText(out, n.children[0]);
      for (size_t i = 1; i < n.children.size(); ++i) {
        out += " ";
        out += opText(static_cast<Op>(n.ops[i - 1]));
        out += " ";
        toText(out, n.children[i]);
      }
      out += ")";
      break;
    case NodeKind::Unary:
      out += "(";
      out += opText(static_cast<Op>(n.op));
      toText(out, n.children[0]);
      out += ")";
      break;
    case NodeKind::Call:
      out += functionTable()[n.func].name;
      out += "(";
      for (size_t i = 0; i < n.children.size(); ++i) {
        if (i) out += "; ";
        toText(out, n.children[i]);
      }
      out += ")";
      break;
    case NodeKind::Assign: {
      auto target = static_cast<AssignTarget>(n.op);
      if (target == AssignTarget::Field) out += "FIELD ";
      if (target == AssignTarget::Default) out += "DEFAULT ";
      out += n.text;
      out += " := ";
      toText(out, n.children[0]);
      break;
    }
    case NodeKind::Select:
      out += "SELECT ";
      toText(out, n.children[0]);
      break;
  }
}

}  // namespace

const char* opText(Op op) {
  switch (op) {
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Eq: return "=";
    case Op::Ne: return "!=";
    case Op::Lt: return "<";
    case Op::Gt: return ">";
    case Op::Le: return "<=";
    case Op::Ge: return ">=";
    case Op::PermEq: return "*=";
    case Op::PermNe: return "*!=";
    case Op::PermLt: return "*<";
    case Op::PermGt: return "*>";
    case Op::PermLe: return "*<=";
    case Op::PermGe: return "*>=";
    case Op::And: return "&";
    case Op::Or: return "|";
    case Op::Neg: return "-";
    case Op::Plus: return "+";
    case Op::Not: return "!";
  }
  return "?";
}

// The node count is known only after the walk, so zero is written at offset 4 and overwritten at
// the end. For A = "x" the nodes are Program, Chain, Name and Text, so the count is 4 and the
// whole result takes 24 bytes.
std::vector<uint8_t> encodeTree(const Node& root) {
  Writer w;
  w.raw("QF", 2);
  w.u8(kFormatVersion);
  w.u8(0);
  w.u32(0);
  uint32_t count = 0;
  encodeNode(w, root, count);
  std::memcpy(w.out().data() + 4, &count, 4);
  // out() returns a reference, so without the move the whole buffer would be copied.
  return std::move(w.out());
}

// Header faults are reported directly and faults in the tree through DecodeError. why may be null
// when the caller does not want the reason.
std::optional<Node> decodeTree(std::span<const uint8_t> bytes, std::string* why) {
  auto failWith = [&](const std::string& m) -> std::optional<Node> {
    if (why) *why = m;
    return std::nullopt;
  };
  if (bytes.size() > Limits::kMaxCompiledBytes) return failWith("compiled formula is too large");
  // The smallest formula is the header plus an empty Program node: one byte of kind and two for
  // the statement count.
  if (bytes.size() < kHeaderSize + 3) return failWith("compiled formula is cut short");
  if (bytes[0] != 'Q' || bytes[1] != 'F') return failWith("not a compiled formula");
  if (bytes[2] != kFormatVersion) {
    return failWith("compiled formula of unknown version " + std::to_string(bytes[2]));
  }
  if (bytes[3] != 0) return failWith("compiled formula with unknown flags");
  try {
    Reader r(bytes);
    // Skips the magic, version and flags, which were checked above, to reach the node count.
    r.str(4);
    uint32_t declared = r.u32();
    if (r.u8() != static_cast<uint8_t>(NodeKind::Program)) return failWith("no program node");
    Node root;
    root.kind = NodeKind::Program;
    uint16_t statements = r.u16();
    for (uint16_t i = 0; i < statements; ++i) {
      root.children.push_back(r.node(Place::Statement, 1));
    }
    if (!r.atEnd()) return failWith("bytes after the end of the compiled formula");
    // The reader did not count the root, because it is read here and not by node(); the one added
    // stands for it.
    if (declared != r.nodes() + 1) return failWith("compiled formula's node count is wrong");
    return root;
  } catch (const DecodeError& e) {
    return failWith(e.message);
  } catch (const std::bad_alloc&) {
    return failWith("out of memory");
  }
}

std::string treeToText(const Node& root) {
  std::string out;
  toText(out, root);
  return out;
}

}  // namespace qel::formula
