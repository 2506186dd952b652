// Recursive-descent parser of the formula language. Operators, from the loosest binding:
//   & |        (one level, left to right)
//   !          (prefix)
//   = != <> < > <= >= and the permuted *= *!= *<> *< *> *<= *>=
//   + -
//   * /
//   unary + -
//   :          (list concatenation, the tightest)
// Each binary level yields one Chain node, so a long run of "+" does not deepen the tree.
#include "parser.h"

#include <cstring>
#include <utility>

#include "functions.h"
#include "lexer.h"
#include "text_util.h"

namespace qel::formula {
namespace {

// Turns formula text into a tree of nodes, with one method for each binding level, each calling
// the next tighter one. The parser holds a single current token: a method starts with tok_ on its
// first token and leaves it on the first one it did not use. Errors are thrown as SyntaxError from
// wherever they are found and become a ParseResult only in parse(). Node count, nesting depth,
// name length and child counts are limited during parsing, so oversized input fails early.
struct SyntaxError {
  size_t pos;
  std::string message;
};

const char* tokenDescription(const Token& t) {
  switch (t.kind) {
    case Tok::End: return "end of formula";
    case Tok::Number: return "number";
    case Tok::Text: return "text literal";
    case Tok::Name: return "name";
    case Tok::AtName: return "@function";
    case Tok::Semicolon: return "';'";
    case Tok::LParen: return "'('";
    case Tok::RParen: return "')'";
    case Tok::Assign: return "':='";
    case Tok::Colon: return "':'";
    // Arithmetic, comparison and logical operators are not told apart in messages.
    default: return "operator";
  }
}

class Parser {
 public:
  // Loads the first token, which can already fail; the parser must therefore be constructed inside
  // the try block of parse().
  explicit Parser(std::string_view text) : lexer_(text) { advance(); }

  Node program() {
    Node root;
    root.kind = NodeKind::Program;
    bool any = false;
    while (tok_.kind != Tok::End) {
      // Stray semicolons are skipped, so a;;b and a trailing semicolon are fine.
      if (tok_.kind == Tok::Semicolon) {
        advance();
        continue;
      }
      std::optional<Node> st = statement();
      // Set for REM as well, though it adds no node: a formula with only a remark is accepted, one
      // with only semicolons counts as empty.
      any = true;
      if (st) root.children.push_back(std::move(*st));
      if (tok_.kind == Tok::Semicolon) {
        advance();
      } else if (tok_.kind != Tok::End) {
        fail(tok_.pos, std::string("expected ';' between statements, found ") +
                           tokenDescription(tok_));
      }
    }
    // Position 0 is used for errors that concern the formula as a whole.
    if (!any) fail(0, "empty formula");
    if (root.children.size() > 0xFFFF) fail(0, "formula has too many statements");
    return root;
  }

 private:
  [[noreturn]] void fail(size_t pos, std::string message) {
    throw SyntaxError{pos, std::move(message)};
  }

  // Lexer errors are thrown here, so tok_ is not seen as an Error token by the grammar methods.
  void advance() {
    tok_ = lexer_.next();
    if (tok_.kind == Tok::Error) fail(tok_.pos, tok_.text);
  }

  // Creates and counts a node, inner ones included, despite the name. Only the Program root is
  // built without it.
  Node leaf(NodeKind kind) {
    if (++nodes_ > Limits::kMaxNodes) fail(tok_.pos, "formula is too long (too many parts)");
    Node n;
    n.kind = kind;
    return n;
  }

  // Guards the recursion: parentheses, argument lists and prefix operators nest.
  struct Nest {
    Parser& p;
    // The depth goes up for the lifetime of the object and drops again when the scope ends. If the
    // constructor throws, the destructor does not run and the count stays raised, which does no
    // harm because the error ends the whole parse.
    Nest(Parser& parser, size_t pos) : p(parser) {
      if (++p.depth_ > Limits::kMaxNesting) {
        p.fail(pos, "formula is nested too deeply (more than " +
                        std::to_string(Limits::kMaxNesting) + " levels)");
      }
    }
    ~Nest() { --p.depth_; }
  };

  // Keywords reach the parser as ordinary names and are recognised without regard to case, so
  // field and FIELD are the same.
  bool keyword(const char* word) const {
    return tok_.kind == Tok::Name && equalsIgnoreCase(tok_.text, word);
  }

  // Takes the name after FIELD or DEFAULT; the argument is that keyword, for the message. Reserved
  // words are refused, so FIELD select := 1 is an error.
  std::string expectName(const char* after) {
    if (tok_.kind != Tok::Name || isReserved(tok_.text)) {
      fail(tok_.pos, std::string("expected a field name after ") + after);
    }
    checkNameLength();
    std::string name = tok_.text;
    advance();
    return name;
  }

  void checkNameLength() {
    if (tok_.text.size() > 255) fail(tok_.pos, "name is longer than 255 bytes");
  }

  static bool isReserved(const std::string& word) {
    for (const char* k : {"FIELD", "SELECT", "DEFAULT", "REM", "ENVIRONMENT"}) {
      if (equalsIgnoreCase(word, k)) return true;
    }
    return false;
  }

  // The name is already consumed and tok_ must be on the := sign. The right side is an expression,
  // not another assignment, so a := b := 1 fails in primary().
  Node assignment(AssignTarget target, std::string name) {
    if (tok_.kind != Tok::Assign) {
      fail(tok_.pos, std::string("expected ':=' after ") + name);
    }
    advance();
    Node n = leaf(NodeKind::Assign);
    n.op = static_cast<uint8_t>(target);
    n.text = std::move(name);
    n.children.push_back(expression());
    return n;
  }

  // A statement: nothing (REM) or a node.
  std::optional<Node> statement() {
    if (keyword("REM")) {
      advance();
      // The remark must be a quoted literal, because the lexer would still split free text into
      // tokens and could fail on it.
      if (tok_.kind != Tok::Text) fail(tok_.pos, "REM must be followed by a text literal");
      advance();
      return std::nullopt;
    }
    if (keyword("ENVIRONMENT")) fail(tok_.pos, "ENVIRONMENT is not supported");
    // Only a statement may start with SELECT; inside an argument the word is refused by
    // assignmentOrExpression.
    if (keyword("SELECT")) {
      advance();
      Node n = leaf(NodeKind::Select);
      n.children.push_back(expression());
      return n;
    }
    return assignmentOrExpression(true);
  }

  // FIELD x := v, DEFAULT x := v, x := v, or an expression.
  Node assignmentOrExpression(bool statementLevel) {
    if (keyword("FIELD")) {
      advance();
      std::string name = expectName("FIELD");
      return assignment(AssignTarget::Field, std::move(name));
    }
    if (keyword("DEFAULT")) {
      // The flag is false for arguments of functions that allow assignments, so @Do(DEFAULT x :=
      // 1) stops here while FIELD is accepted.
      if (!statementLevel) fail(tok_.pos, "DEFAULT is only allowed as a statement");
      advance();
      std::string name = expectName("DEFAULT");
      return assignment(AssignTarget::Default, std::move(name));
    }
    if (tok_.kind == Tok::Name && !isReserved(tok_.text)) {
      // Look one token ahead for ':=' without consuming the name.
      Lexer probe = lexer_;
      // The copied lexer reads on from the same position and is then dropped. An error token found
      // by it is ignored here; the same error appears when advance() reaches that token.
      Token after = probe.next();
      if (after.kind == Tok::Assign) {
        checkNameLength();
        std::string name = tok_.text;
        advance();
        return assignment(AssignTarget::Temporary, std::move(name));
      }
    }
    // Reached from arguments only, as statement() has dealt with both words before. It gives a
    // clearer message than the general keyword error in primary().
    if (keyword("SELECT") || keyword("REM")) {
      fail(tok_.pos, tok_.text + " is only allowed as a statement");
    }
    return expression();
  }

  Node expression() { return logical(); }

  // Builds a Chain when at least one operator of the level follows.
  template <typename Next, typename Match>
  Node chain(Next next, Match match) {
    // Parses one operand with the next tighter level. If no operator of this level follows, that
    // operand is returned unwrapped, so a lone number passes through all levels without extra
    // nodes.
    Node first = next();
    std::optional<Op> op = match(tok_.kind);
    if (!op) return first;
    Node n = leaf(NodeKind::Chain);
    n.children.push_back(std::move(first));
    while (op) {
      advance();
      // Operator i stands between children i and i + 1, so there is always one more child than
      // operators: a - b + c gives children a, b, c and operators Sub, Add.
      n.ops.push_back(static_cast<uint8_t>(*op));
      n.children.push_back(next());
      if (n.children.size() > 0xFFFF) fail(tok_.pos, "expression is too long");
      op = match(tok_.kind);
    }
    return n;
  }

  // Both operators share one level, so a | b & c groups as (a | b) & c, unlike in languages where
  // "and" binds tighter.
  Node logical() {
    return chain([this] { return negation(); }, [](Tok t) -> std::optional<Op> {
      if (t == Tok::And) return Op::And;
      if (t == Tok::Or) return Op::Or;
      return std::nullopt;
    });
  }

  // Sits above comparison, so !a = b negates the whole comparison. For the same reason a = !b is
  // refused: the right operand starts at additive(), which does not accept a prefix "!".
  Node negation() {
    if (tok_.kind == Tok::Not) {
      // Each "!" recurses once, so a long run of them has to count as nesting.
      Nest nest(*this, tok_.pos);
      advance();
      Node n = leaf(NodeKind::Unary);
      n.op = static_cast<uint8_t>(Op::Not);
      n.children.push_back(negation());
      return n;
    }
    return comparison();
  }

  // Several comparisons in a row form one chain: a < b < c has three children, not a nested
  // comparison.
  Node comparison() {
    return chain([this] { return additive(); }, [](Tok t) -> std::optional<Op> {
      switch (t) {
        case Tok::Eq: return Op::Eq;
        case Tok::Ne: return Op::Ne;
        case Tok::Lt: return Op::Lt;
        case Tok::Gt: return Op::Gt;
        case Tok::Le: return Op::Le;
        case Tok::Ge: return Op::Ge;
        case Tok::PermEq: return Op::PermEq;
        case Tok::PermNe: return Op::PermNe;
        case Tok::PermLt: return Op::PermLt;
        case Tok::PermGt: return Op::PermGt;
        case Tok::PermLe: return Op::PermLe;
        case Tok::PermGe: return Op::PermGe;
        default: return std::nullopt;
      }
    });
  }

  Node additive() {
    return chain([this] { return multiplicative(); }, [](Tok t) -> std::optional<Op> {
      if (t == Tok::Plus) return Op::Add;
      if (t == Tok::Minus) return Op::Sub;
      return std::nullopt;
    });
  }

  Node multiplicative() {
    return chain([this] { return unary(); }, [](Tok t) -> std::optional<Op> {
      if (t == Tok::Star) return Op::Mul;
      if (t == Tok::Slash) return Op::Div;
      return std::nullopt;
    });
  }

  // Reads a sign and its operand. inList decides how far the sign reaches: at the front it covers
  // a whole list, so -1:2 negates 1:2, while in 1:-2:3 it covers only the 2.
  Node signed_(bool inList) {
    Nest nest(*this, tok_.pos);
    Op op = tok_.kind == Tok::Minus ? Op::Neg : Op::Plus;
    advance();
    Node n = leaf(NodeKind::Unary);
    n.op = static_cast<uint8_t>(op);
    // Recursion allows repeated signs such as - -1, with each one counted by the Nest above.
    n.children.push_back(inList ? listElement() : unary());
    return n;
  }

  Node unary() {
    if (tok_.kind == Tok::Minus || tok_.kind == Tok::Plus) return signed_(false);
    return list();
  }

  // Accepts a sign after a colon but does not go back to list(), which would swallow the remaining
  // elements into a nested list.
  Node listElement() {
    if (tok_.kind == Tok::Minus || tok_.kind == Tok::Plus) return signed_(true);
    return primary();
  }

  // Collects the elements into one flat List node: 1:2:3 gives three children. A value with no
  // colon after it is returned as it is.
  Node list() {
    Node first = primary();
    if (tok_.kind != Tok::Colon) return first;
    Node n = leaf(NodeKind::List);
    n.children.push_back(std::move(first));
    while (tok_.kind == Tok::Colon) {
      advance();
      n.children.push_back(listElement());
      if (n.children.size() > 0xFFFF) fail(tok_.pos, "list is too long");
    }
    return n;
  }

  Node primary() {
    switch (tok_.kind) {
      case Tok::Number: {
        Node n = leaf(NodeKind::Number);
        n.number = tok_.number;
        advance();
        return n;
      }
      case Tok::Text: {
        Node n = leaf(NodeKind::Text);
        n.text = tok_.text;
        advance();
        return n;
      }
      case Tok::Name: {
        if (isReserved(tok_.text)) {
          fail(tok_.pos, tok_.text + " is a keyword and is only allowed at the start of a "
                                     "statement");
        }
        checkNameLength();
        Node n = leaf(NodeKind::Name);
        n.text = tok_.text;
        advance();
        // Names that may be assigned were caught earlier by the look-ahead, so a := here is in the
        // wrong place, as in 1 + x := 2.
        if (tok_.kind == Tok::Assign) {
          fail(tok_.pos, "an assignment is only allowed as a statement or an argument of "
                         "@Do or @If");
        }
        return n;
      }
      case Tok::AtName: return call();
      case Tok::LParen: {
        Nest nest(*this, tok_.pos);
        advance();
        Node inner = expression();
        if (tok_.kind != Tok::RParen) {
          fail(tok_.pos, std::string("expected ')', found ") + tokenDescription(tok_));
        }
        advance();
        // Parentheses leave no node of their own; the grouping survives in the shape of the tree,
        // so (1:2):3 is a list whose first child is a list.
        return inner;
      }
      case Tok::Assign:
        fail(tok_.pos, "':=' needs a name on its left");
      default:
        fail(tok_.pos, std::string("expected a value, found ") + tokenDescription(tok_));
    }
  }

  // The name is looked up before the arguments are read, because the function's flags decide how
  // argument() parses them.
  Node call() {
    // Kept for the count errors below, which are raised after the arguments are read but should
    // point at the function name.
    size_t pos = tok_.pos;
    std::string name = tok_.text;
    std::optional<uint16_t> id = findFunction(name);
    if (!id) fail(pos, "unknown or unsupported function " + name);
    const FunctionDef& def = functionTable()[*id];
    Node n = leaf(NodeKind::Call);
    n.func = *id;
    advance();
    // Parentheses may be left out, so @Now and @Now() give the same node; whether zero arguments
    // are allowed is decided by the count check.
    if (tok_.kind == Tok::LParen) {
      Nest nest(*this, tok_.pos);
      advance();
      if (tok_.kind != Tok::RParen) {
        while (true) {
          // Tested before the next argument is parsed, so 255 pass and the 256th is refused. This
          // also enforces the bound for functions whose maxArgs of 255 means no limit.
          if (n.children.size() >= 255) fail(tok_.pos, "too many arguments for " + name);
          n.children.push_back(argument(def, name));
          if (tok_.kind == Tok::Semicolon) {
            // After a semicolon another argument is required; @Sum(1;) fails because the closing
            // parenthesis is not a value.
            advance();
            continue;
          }
          if (tok_.kind != Tok::RParen) {
            fail(tok_.pos, std::string("expected ';' or ')' in the arguments of ") + def.name +
                               ", found " + tokenDescription(tok_));
          }
          break;
        }
      }
      advance();
    }
    size_t count = n.children.size();
    if (count < def.minArgs || count > def.maxArgs) {
      // Words the range from the table: "1" for @Length, "1 to 2" for @Text, "at least 3" for @If.
      std::string expected = def.minArgs == def.maxArgs ? std::to_string(def.minArgs)
                             : def.maxArgs == 255 ? "at least " + std::to_string(def.minArgs)
                                                  : std::to_string(def.minArgs) + " to " +
                                                        std::to_string(def.maxArgs);
      fail(pos, std::string(def.name) + " takes " + expected + " argument" +
                    (expected == "1" ? "" : "s") + ", not " + std::to_string(count));
    }
    // Runs after the range check, for rules a minimum and maximum cannot express. @Date with 2
    // arguments is within 1 to 6 but fails here.
    if (const char* rule = checkArgumentCount(*id, count)) fail(pos, def.name + std::string(rule));
    return n;
  }

  // Parses one argument in the way the function's flags ask for. spelled is the name as written in
  // the formula, used for the message.
  Node argument(const FunctionDef& def, const std::string& spelled) {
    // Only a bare name will do, since the function needs the field's name and not its value;
    // @IsAvailable("x") is refused.
    if (def.flags & kFnNameArgument) {
      if (tok_.kind != Tok::Name || isReserved(tok_.text)) {
        fail(tok_.pos, spelled + " needs a field name as its argument");
      }
      checkNameLength();
      Node n = leaf(NodeKind::Name);
      n.text = tok_.text;
      advance();
      return n;
    }
    if (def.flags & kFnAssignInArgs) return assignmentOrExpression(false);
    return expression();
  }

  // Stands just behind tok_, which is why a copy of it yields the token after the current one.
  Lexer lexer_;
  Token tok_;
  // Current number of open Nest objects, not the depth of the finished tree.
  int depth_ = 0;
  size_t nodes_ = 0;
};

}  // namespace

ParseResult parse(std::string_view text) {
  ParseResult result;
  // Checked first, so later work is bounded by the source limit.
  if (text.size() > Limits::kMaxSourceBytes) {
    result.error = {0, "formula text is longer than " +
                           std::to_string(Limits::kMaxSourceBytes) + " bytes"};
    return result;
  }
  // The lexer uses a zero byte to mean the end of input when it looks ahead, so a real one is
  // refused before it starts. The test for empty text keeps memchr from being given a null
  // pointer.
  if (!text.empty() && std::memchr(text.data(), '\0', text.size()) != nullptr) {
    result.error = {static_cast<size_t>(
                        static_cast<const char*>(std::memchr(text.data(), '\0', text.size())) -
                        text.data()),
                    "formula text contains a zero byte"};
    return result;
  }
  try {
    Parser parser(text);
    // The root is assigned only when the whole formula has parsed, so a syntax error leaves no
    // partial tree in the result.
    result.root = parser.program();
    result.ok = true;
  } catch (const SyntaxError& e) {
    result.error = {e.pos, e.message};
  } catch (const std::bad_alloc&) {
    result.error = {0, "out of memory"};
  }
  return result;
}

}  // namespace qel::formula
