// What a program can do to the note it runs against, found from its tree before any note is
// seen: a caller that knows which items a formula reads can fetch just those items for many
// notes at once instead of opening each note whole.
#include "ast.h"
#include "qelformula/formula.h"
#include "text_util.h"

namespace qel::formula {
namespace {

// Adds the item names the subtree reads; false when the subtree may read anything else of
// the note (a function call) or change it (a field assignment).
bool collectReads(const Node& n, std::vector<std::string>* names) {
  switch (n.kind) {
    case NodeKind::Number:
    case NodeKind::Text:
      return true;
    case NodeKind::Name: {
      for (const std::string& known : *names) {
        if (equalsIgnoreCase(known, n.text)) return true;
      }
      names->push_back(n.text);
      return true;
    }
    case NodeKind::Assign:
      if (static_cast<AssignTarget>(n.op) == AssignTarget::Field) return false;
      break;
    case NodeKind::Program:
    case NodeKind::List:
    case NodeKind::Chain:
    case NodeKind::Unary:
    case NodeKind::Select:
      break;
    case NodeKind::Call:
      return false;
    default:
      return false;
  }
  for (const Node& c : n.children) {
    if (!collectReads(c, names)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> itemsRead(const Program& program) {
  try {
    std::vector<std::string> names;
    if (!collectReads(program.root(), &names)) return std::nullopt;
    return names;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<TextEquality> textEquality(const Program& program) {
  try {
    const Node& root = program.root();
    if (root.kind != NodeKind::Program || root.children.size() != 1) return std::nullopt;
    const Node* expr = &root.children[0];
    if (expr->kind == NodeKind::Select) {
      if (expr->children.size() != 1) return std::nullopt;
      expr = &expr->children[0];
    }
    if (expr->kind != NodeKind::Chain || expr->children.size() != 2 || expr->ops.size() != 1 ||
        static_cast<Op>(expr->ops[0]) != Op::Eq) {
      return std::nullopt;
    }
    const Node& name = expr->children[0];
    const Node& text = expr->children[1];
    if (name.kind != NodeKind::Name || text.kind != NodeKind::Text ||
        text.text.size() > Limits::kMaxTextBytes) {
      return std::nullopt;
    }
    return TextEquality{name.text, text.text};
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace {

// Values kept far below the evaluator's limits, so that its step budget could not have
// stopped it; anything else goes to the evaluator.
constexpr size_t kJudgedElements = 4096;
constexpr size_t kJudgedBytes = 256 * 1024;

}  // namespace

std::optional<bool> judgeTextEquality(const std::optional<Value>& item, std::string_view text) {
  // A missing item reads as the empty text.
  constexpr size_t kElements = kJudgedElements;
  constexpr size_t kBytes = kJudgedBytes;
  if (!item) return compareIgnoreCase("", text) == 0;
  if (!item->isText() || item->size() == 0 || item->size() > kElements ||
      item->textBytes() > kBytes) {
    return std::nullopt;
  }
  for (const std::string& element : item->textList()) {
    if (compareIgnoreCase(element, text) == 0) return true;
  }
  return false;
}

std::optional<bool> judgeOneTextEquality(std::string_view item, std::string_view text) {
  if (item.size() > kJudgedBytes) return std::nullopt;
  return compareIgnoreCase(item, text) == 0;
}

}  // namespace qel::formula
