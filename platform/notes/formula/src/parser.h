// Turns formula text into the tree of ast.h, or reports the first syntax error with its
// byte position.
#pragma once

#include <string_view>

#include "ast.h"
#include "qelformula/formula.h"

namespace qel::formula {

struct ParseResult {
  bool ok = false;
  Node root;
  CompileError error;
};

ParseResult parse(std::string_view text);

}  // namespace qel::formula
