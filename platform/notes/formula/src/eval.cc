// Statements, names, operator chains and calls of the evaluator.
#include "eval.h"

#include <chrono>

#include "codec.h"
#include "functions.h"
#include "text_util.h"

namespace qel::formula {

// Evaluates a decoded formula tree against one note. run takes the statements in order, and eval
// sends each node to the method for its kind, which calls eval again for its children. An ordinary
// error is a value handed upwards, while abort sets a flag that makes each later step fail, so the
// recursion unwinds. Field assignments are collected in changes_, where later reads find them, and
// run passes them to the note only once the statements have finished without an abort and the last
// value is no error.
TimeValue NoteContext::now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One non-zero element makes a list true, so 0 : 0 : 3 is true and 0 : 0 is false. typeError tells
// a value that is not a number from a false one, and must not be null.
bool truth(const Value& v, bool* typeError) {
  *typeError = !v.isNumber();
  if (*typeError) return false;
  for (double d : v.numberList()) {
    if (d != 0) return true;
  }
  return false;
}

// Charges work against a budget shared by the whole evaluation. Exactly kMaxSteps units still pass
// and one more aborts. Callers must stop on false.
bool Evaluator::step(uint64_t units) {
  if (aborted_) return false;
  steps_ += units;
  if (steps_ > Limits::kMaxSteps) {
    abort("evaluation stopped after " + std::to_string(Limits::kMaxSteps) +
          " steps (runaway formula)");
    return false;
  }
  return true;
}

Value Evaluator::abort(std::string message) {
  // The first reason is kept, since failures met while unwinding only follow from it; run reports
  // the stored message.
  if (!aborted_) {
    aborted_ = true;
    abortMessage_ = message;
  }
  return Value::error(std::move(message));
}

// Passes a value through unless it breaks a size limit, in which case the evaluation aborts. With
// 64 KiB per element and 1 MiB in total, 16 full elements pass and 17 do not.
Value Evaluator::checked(Value v) {
  if (v.size() > Limits::kMaxListElements) {
    return abort("list longer than " + std::to_string(Limits::kMaxListElements) + " elements");
  }
  if (v.isText()) {
    size_t total = 0;
    for (const auto& t : v.textList()) {
      if (t.size() > Limits::kMaxTextBytes) {
        return abort("text longer than " + std::to_string(Limits::kMaxTextBytes) + " bytes");
      }
      total += t.size();
    }
    if (total > Limits::kMaxValueBytes) {
      return abort("value larger than " + std::to_string(Limits::kMaxValueBytes) + " bytes");
    }
  }
  return v;
}

std::optional<Value> Evaluator::field(std::string_view fieldName) {
  // The newest change is searched first, so the last assignment wins. A deletion is stored as an
  // empty value and returned as such, which keeps the note's old item from showing through.
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    if (equalsIgnoreCase(it->name, fieldName)) return it->value;
  }
  return note_.item(fieldName);
}

// Records a change without touching the note. An error value aborts here, because it cannot be
// stored in a field.
Value Evaluator::setField(std::string_view fieldName, Value v) {
  if (v.isError()) return abort("field " + std::string(fieldName) + ": " + v.errorText());
  if (fieldName.empty() || fieldName.size() > 255 ||
      fieldName.find('\0') != std::string_view::npos) {
    return abort("bad field name");
  }
  if (v.isDeleteMarker()) {
    changes_.push_back({std::string(fieldName), std::nullopt});
  } else {
    changes_.push_back({std::string(fieldName), v});
  }
  return v;
}

EvalResult Evaluator::run(const Node& program) {
  EvalResult result;
  Value last;
  for (const Node& st : program.children) {
    // An ordinary error does not end the loop; it fails the run only as the value of the last
    // statement. A program without statements yields the default empty text.
    last = statement(st);
    if (aborted_) break;
  }
  if (aborted_) {
    result.error = abortMessage_;
    return result;
  }
  if (last.isError()) {
    result.error = last.errorText();
    result.value = last;
    return result;
  }
  bool typeError = false;
  // A SELECT decides alone, and the last one executed wins. Otherwise the last value decides, and
  // one that is not a number counts as not selected.
  result.selected = selected_ ? *selected_ : truth(last, &typeError);
  result.value = last;
  // Changes go out in the order they were made, so a field assigned twice ends with its later
  // value.
  for (const Change& c : changes_) {
    std::string why;
    bool ok = c.value ? note_.setItem(c.name, *c.value, &why) : note_.deleteItem(c.name, &why);
    if (!ok) {
      result.error = "field " + c.name + ": " + why;
      return result;
    }
    result.modified = true;
  }
  result.ok = true;
  return result;
}

Value Evaluator::statement(const Node& n) {
  if (n.kind == NodeKind::Select) {
    Value v = eval(n.children[0]);
    bool typeError = false;
    // An error or a value that is not a number sets the selection to false, replacing what an
    // earlier SELECT decided.
    selected_ = !v.isError() && truth(v, &typeError);
    return v;
  }
  return eval(n);
}

Value Evaluator::eval(const Node& n) {
  // Each node visited costs one unit, before any charge for the data it handles.
  if (!step()) return Value::error(abortMessage_);
  switch (n.kind) {
    case NodeKind::Number: return Value::number(n.number);
    case NodeKind::Text: return checked(Value::text(n.text));
    case NodeKind::Name: return name(n);
    case NodeKind::List: return list(n);
    case NodeKind::Chain: return chain(n);
    case NodeKind::Unary: return unary(n);
    case NodeKind::Call: return call(n);
    case NodeKind::Assign: return assign(n);
    case NodeKind::Select:
    case NodeKind::Program: break;
  }
  return abort("malformed formula");
}

Value Evaluator::assign(const Node& n) {
  Value v = eval(n.children[0]);
  // Only an abort stops the assignment. An ordinary error can be kept in a temporary or a default
  // and comes back when the name is read, whereas setField turns it into an abort.
  if (aborted_) return v;
  switch (static_cast<AssignTarget>(n.op)) {
    case AssignTarget::Temporary: temporaries_[toLowerAscii(n.text)] = v; return v;
    case AssignTarget::Field: return setField(n.text, std::move(v));
    case AssignTarget::Default: defaults_[toLowerAscii(n.text)] = v; return v;
  }
  return abort("malformed assignment");
}

// A temporary hides a field of the same name, a field hides a default, and an unknown name reads
// as empty text. Keys are in lower case because names ignore ASCII case.
Value Evaluator::name(const Node& n) {
  std::string key = toLowerAscii(n.text);
  std::optional<Value> v;
  if (auto t = temporaries_.find(key); t != temporaries_.end()) {
    v = t->second;
  } else if ((v = field(n.text))) {
  } else if (auto d = defaults_.find(key); d != defaults_.end()) {
    v = d->second;
  } else {
    return Value::text("");
  }
  // Reading is charged by size, so a formula that names a large item many times uses up its
  // budget.
  if (!stepBytes(v->textBytes()) || !step(v->size())) return Value::error(abortMessage_);
  return std::move(*v);
}

// Works from left to right, with acc as the left operand of the next operator.
Value Evaluator::chain(const Node& n) {
  Value acc = eval(n.children[0]);
  for (size_t i = 1; i < n.children.size(); ++i) {
    if (acc.isError()) return acc;
    auto op = static_cast<Op>(n.ops[i - 1]);
    if (op == Op::And || op == Op::Or) {
      bool typeError = false;
      bool left = truth(acc, &typeError);
      if (typeError) {
        return Value::error(std::string("operator ") + opText(op) + " needs numbers, not " +
                            typeName(acc.type()));
      }
      if ((op == Op::And && !left) || (op == Op::Or && left)) {
        acc = Value::boolean(left);
        // The chain goes on because And and Or can be mixed: in 0 & x | 1 the x is skipped, acc
        // stays 0, and the Or then gives 1.
        continue;  // the right operand cannot change the outcome
      }
      Value right = eval(n.children[i]);
      if (right.isError()) return right;
      bool rightTruth = truth(right, &typeError);
      if (typeError) {
        return Value::error(std::string("operator ") + opText(op) + " needs numbers, not " +
                            typeName(right.type()));
      }
      acc = Value::boolean(rightTruth);
      continue;
    }
    Value right = eval(n.children[i]);
    if (right.isError()) return right;
    acc = checked(binaryOp(*this, op, acc, right));
  }
  return acc;
}

Value Evaluator::unary(const Node& n) {
  Value v = eval(n.children[0]);
  if (v.isError()) return v;
  auto op = static_cast<Op>(n.op);
  // Not gives one truth value for the whole list, so !(0 : 3) is 0; minus works on each element.
  if (op == Op::Not) {
    bool typeError = false;
    bool t = truth(v, &typeError);
    if (typeError) return Value::error(std::string("operator ! needs a number, not ") +
                                       typeName(v.type()));
    return Value::boolean(!t);
  }
  if (!v.isNumber()) {
    return Value::error(std::string("unary ") + opText(op) + " needs a number, not " +
                        typeName(v.type()));
  }
  if (op == Op::Plus) return v;
  std::vector<double> out = v.numberList();
  if (!step(out.size())) return Value::error(abortMessage_);
  for (double& d : out) d = -d;
  return Value::numbers(std::move(out));
}

// Joins the elements of its children into one flat list, so (1 : 2) : 3 has three elements. The
// first child sets the type the others must have.
Value Evaluator::list(const Node& n) {
  std::vector<Value> parts;
  parts.reserve(n.children.size());
  size_t total = 0;
  for (const Node& c : n.children) {
    Value v = eval(c);
    if (v.isError()) return v;
    if (v.isDeleteMarker()) return Value::error("@DeleteField cannot be part of a list");
    if (!parts.empty() && v.type() != parts[0].type()) {
      return Value::error(std::string("a list cannot hold both ") + typeName(parts[0].type()) +
                          " and " + typeName(v.type()));
    }
    total += v.size();
    if (total > Limits::kMaxListElements) {
      return abort("list longer than " + std::to_string(Limits::kMaxListElements) + " elements");
    }
    parts.push_back(std::move(v));
  }
  // The charge comes before the joined copy is built, so an exhausted budget avoids that work.
  if (!step(total)) return Value::error(abortMessage_);
  size_t bytes = 0;
  for (const auto& p : parts) bytes += p.textBytes();
  if (!stepBytes(bytes)) return Value::error(abortMessage_);
  switch (parts[0].type()) {
    case ValueType::Text: {
      std::vector<std::string> out;
      for (auto& p : parts) out.insert(out.end(), p.textList().begin(), p.textList().end());
      // Each part may be within the limits while their joined text is not. For numbers and times
      // the element count checked above is enough.
      return checked(Value::texts(std::move(out)));
    }
    case ValueType::Number: {
      std::vector<double> out;
      for (auto& p : parts) out.insert(out.end(), p.numberList().begin(), p.numberList().end());
      return Value::numbers(std::move(out));
    }
    case ValueType::Time: {
      std::vector<TimeValue> out;
      for (auto& p : parts) out.insert(out.end(), p.timeList().begin(), p.timeList().end());
      return Value::times(std::move(out));
    }
    default: break;
  }
  return abort("malformed list");
}

Value Evaluator::call(const Node& n) {
  const FunctionDef& def = functionTable()[n.func];
  std::vector<Value> args;
  // A lazy function receives an empty args and the node itself, so evaluating its arguments is
  // left to it. For the others the first error becomes the result and the function is not called.
  if (!(def.flags & kFnLazy)) {
    args.reserve(n.children.size());
    for (const Node& c : n.children) {
      Value v = eval(c);
      if (v.isError()) return v;
      if (v.isDeleteMarker() && !(def.flags & kFnAcceptsDelete)) {
        return Value::error(std::string("@DeleteField cannot be an argument of ") + def.name);
      }
      args.push_back(std::move(v));
    }
  }
  if (aborted_) return Value::error(abortMessage_);
  return checked(def.impl(*this, n, args));
}

}  // namespace qel::formula
