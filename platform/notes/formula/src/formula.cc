// Entry points of the formula library: compile, decode, evaluate, quote.
#include "qelformula/formula.h"

#include "codec.h"
#include "eval.h"
#include "parser.h"

namespace qel::formula {

// Takes formula text to compiled bytes, back to a tree, and runs that tree against a note. compile
// parses the text and encodes the tree; Program::decode rebuilds a shared, read-only tree from
// such bytes, and evaluate walks it with a new Evaluator for each call. Running out of memory in
// these three comes back as a failed result, not as an exception.
CompileResult compile(std::string_view text) {
  CompileResult result;
  try {
    ParseResult parsed = parse(text);
    if (!parsed.ok) {
      result.error = std::move(parsed.error);
      return result;
    }
    result.bytes = encodeTree(parsed.root);
    // The size is known only after encoding, so the bytes are cleared here to keep a refused
    // formula from handing out output.
    if (result.bytes.size() > Limits::kMaxCompiledBytes) {
      result.bytes.clear();
      result.error = {0, "compiled formula would be larger than " +
                             std::to_string(Limits::kMaxCompiledBytes) + " bytes"};
      return result;
    }
    result.ok = true;
  } catch (const std::bad_alloc&) {
    result.bytes.clear();
    result.error = {0, "out of memory"};
  }
  return result;
}

std::optional<Program> Program::decode(std::span<const uint8_t> bytes, std::string* why) {
  try {
    std::optional<Node> root = decodeTree(bytes, why);
    if (!root) return std::nullopt;
    return Program(std::make_shared<const Node>(std::move(*root)));
  } catch (const std::bad_alloc&) {
    if (why) *why = "out of memory";
    return std::nullopt;
  }
}

std::string Program::toText() const { return treeToText(*root_); }

EvalResult evaluate(const Program& program, NoteContext& note) {
  try {
    Evaluator ev(note);
    return ev.run(program.root());
  } catch (const std::bad_alloc&) {
    EvalResult r;
    r.error = "out of memory";
    return r;
  } catch (const std::exception& e) {
    EvalResult r;
    r.error = e.what();
    return r;
  }
}

std::string quoteText(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (char c : s) {
    // The lexer drops a backslash and keeps the next byte, so these two must be escaped to read
    // back unchanged.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace qel::formula
