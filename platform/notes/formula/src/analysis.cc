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

}  // namespace qel::formula
