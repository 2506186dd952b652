// The tree a formula compiles to. The compiled bytes are this tree serialised (codec.cc), so
// the numeric values of the enumerations below are part of the stored format: append only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::formula {

enum class NodeKind : uint8_t {
  Program = 1,  // children: statements
  Number = 2,   // number
  Text = 3,     // text
  Name = 4,     // text: item or variable name
  List = 5,     // children joined with ':'
  Chain = 6,    // children[0] op[0] children[1] op[1] children[2] ... (one precedence level)
  Unary = 7,    // op, children[0]
  Call = 8,     // func, children: arguments
  Assign = 9,   // op: AssignTarget, text: name, children[0]: value
  Select = 10,  // children[0]
};

enum class Op : uint8_t {
  Add = 1, Sub, Mul, Div,
  Eq, Ne, Lt, Gt, Le, Ge,              // pair-wise comparisons
  PermEq, PermNe, PermLt, PermGt, PermLe, PermGe,  // every element against every element
  And, Or,
  Neg, Plus, Not,                       // unary
  kLast = Not,
};

enum class AssignTarget : uint8_t { Temporary = 0, Field = 1, Default = 2 };

struct Node {
  NodeKind kind = NodeKind::Program;
  uint8_t op = 0;             // Unary: Op; Assign: AssignTarget
  uint16_t func = 0;          // Call: index into the function table
  double number = 0;
  std::string text;
  std::vector<uint8_t> ops;   // Chain: ops.size() == children.size() - 1
  std::vector<Node> children;
};

inline bool isComparison(Op op) { return op >= Op::Eq && op <= Op::PermGe; }
inline bool isPermuted(Op op) { return op >= Op::PermEq && op <= Op::PermGe; }

// Spelling of an operator in formula text.
const char* opText(Op op);

}  // namespace qel::formula
