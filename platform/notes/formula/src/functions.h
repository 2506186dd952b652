// The table of @functions: names, argument counts and implementations. A compiled formula
// refers to a function by its index in this table, so entries are only ever appended.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qelformula/value.h"

namespace qel::formula {

class Evaluator;
struct Node;

enum FunctionFlags : uint8_t {
  kFnNone = 0,
  kFnNameArgument = 1,   // the only argument is a field name, not evaluated (@IsAvailable)
  kFnAssignInArgs = 2,   // arguments may be assignments (@Do, @If)
  kFnLazy = 4,           // implementation evaluates its own arguments (@If, @Do, @IsError)
  kFnAcceptsDelete = 8,  // an argument may be the @DeleteField marker (@SetField)
};

// Receives the evaluated arguments (or, for lazy functions, none: it evaluates the nodes).
using FunctionImpl = Value (*)(Evaluator& ev, const Node& call, std::vector<Value>& args);

struct FunctionDef {
  const char* name;      // with '@', in its usual spelling
  uint8_t minArgs;
  uint8_t maxArgs;       // 255: no upper bound
  uint8_t flags;
  FunctionImpl impl;
};

const std::vector<FunctionDef>& functionTable();
// Index of the function of that name (without regard to case), or nothing.
std::optional<uint16_t> findFunction(std::string_view name);
// Extra argument-count rule beyond min/max (for example @If's odd count); empty when fine.
const char* checkArgumentCount(uint16_t func, size_t count);


}  // namespace qel::formula
