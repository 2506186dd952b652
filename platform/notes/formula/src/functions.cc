// The @function table, and the functions of logic, control flow, fields and errors.
#include "functions.h"

#include "function_impls.h"
#include "text_util.h"

namespace qel::formula {

// Links function names in formula text to the code that runs them, and implements the functions
// for logic, control flow, fields and errors. The parser looks a name up once with findFunction,
// checks the argument count and keeps the table index in the call node; the same index gives the
// name back for error messages. Lazy functions work on the child nodes of the call, the others on
// the evaluated args. Wrong argument types come back as error values, not as exceptions.
const std::vector<FunctionDef>& functionTable() {
  // The position of an entry is its number in compiled formulas: append only.
  static const std::vector<FunctionDef> table = {
      {"@All", 0, 0, kFnNone, fnAll},
      {"@True", 0, 0, kFnNone, fnAll},
      {"@False", 0, 0, kFnNone, fnFalse},
      {"@Yes", 0, 0, kFnNone, fnAll},
      {"@No", 0, 0, kFnNone, fnFalse},
      {"@If", 3, 255, kFnLazy | kFnAssignInArgs, fnIf},
      {"@Do", 1, 255, kFnLazy | kFnAssignInArgs, fnDo},
      {"@Text", 1, 2, kFnNone, fnText},
      {"@TextToNumber", 1, 1, kFnNone, fnTextToNumber},
      {"@Left", 2, 2, kFnNone, fnLeft},
      {"@Right", 2, 2, kFnNone, fnRight},
      {"@Middle", 3, 3, kFnNone, fnMiddle},
      {"@Length", 1, 1, kFnNone, fnLength},
      {"@Trim", 1, 1, kFnNone, fnTrim},
      {"@UpperCase", 1, 1, kFnNone, fnUpperCase},
      {"@LowerCase", 1, 1, kFnNone, fnLowerCase},
      {"@ProperCase", 1, 1, kFnNone, fnProperCase},
      {"@Contains", 2, 2, kFnNone, fnContains},
      {"@Begins", 2, 2, kFnNone, fnBegins},
      {"@Ends", 2, 2, kFnNone, fnEnds},
      {"@Elements", 1, 1, kFnNone, fnElements},
      {"@Subset", 2, 2, kFnNone, fnSubset},
      {"@Member", 2, 2, kFnNone, fnMember},
      {"@IsMember", 2, 2, kFnNone, fnIsMember},
      {"@Implode", 1, 2, kFnNone, fnImplode},
      {"@Explode", 1, 3, kFnNone, fnExplode},
      {"@ReplaceSubstring", 3, 3, kFnNone, fnReplaceSubstring},
      {"@Word", 3, 3, kFnNone, fnWord},
      {"@IsAvailable", 1, 1, kFnNameArgument | kFnLazy, fnIsAvailable},
      {"@IsUnavailable", 1, 1, kFnNameArgument | kFnLazy, fnIsUnavailable},
      {"@SetField", 2, 2, kFnAcceptsDelete, fnSetField},
      {"@DeleteField", 0, 0, kFnNone, fnDeleteField},
      {"@Now", 0, 0, kFnNone, fnNow},
      {"@Today", 0, 0, kFnNone, fnToday},
      {"@Created", 0, 0, kFnNone, fnCreated},
      {"@Modified", 0, 0, kFnNone, fnModified},
      {"@Date", 1, 6, kFnNone, fnDate},
      {"@Year", 1, 1, kFnNone, fnYear},
      {"@Month", 1, 1, kFnNone, fnMonth},
      {"@Day", 1, 1, kFnNone, fnDay},
      {"@UserName", 0, 0, kFnNone, fnUserName},
      {"@Abs", 1, 1, kFnNone, fnAbs},
      {"@Max", 1, 2, kFnNone, fnMax},
      {"@Min", 1, 2, kFnNone, fnMin},
      {"@Sum", 1, 255, kFnNone, fnSum},
      {"@Success", 0, 0, kFnNone, fnSuccess},
      {"@Failure", 1, 1, kFnNone, fnFailure},
      {"@Error", 0, 0, kFnNone, fnError},
      {"@IsError", 1, 1, kFnLazy, fnIsError},
      {"@IsText", 1, 1, kFnNone, fnIsText},
      {"@IsNumber", 1, 1, kFnNone, fnIsNumber},
      {"@IsTime", 1, 1, kFnNone, fnIsTime},
      {"@Hour", 1, 1, kFnNone, fnHour},
      {"@Minute", 1, 1, kFnNone, fnMinute},
      {"@Second", 1, 1, kFnNone, fnSecond},
  };
  return table;
}

std::optional<uint16_t> findFunction(std::string_view name) {
  const auto& table = functionTable();
  for (size_t i = 0; i < table.size(); ++i) {
    // The first match wins, so a new entry that differs from an older one only in case would not
    // be found.
    if (equalsIgnoreCase(table[i].name, name)) return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

// Returns the tail of a message that the caller puts after the function name, hence the leading
// space. func must be a valid table index, as it is not checked here.
const char* checkArgumentCount(uint16_t func, size_t count) {
  std::string_view name = functionTable()[func].name;
  // Condition and value pairs plus one final else value make an odd count: 3 or 5 pass, 4 is
  // refused although it lies within the table's range.
  if (name == "@If" && count % 2 == 0) {
    return " takes an odd number of arguments (condition; value; ...; else value)";
  }
  if (name == "@Date" && count != 1 && count != 3 && count != 6) {
    return " takes 1, 3 or 6 arguments";
  }
  return nullptr;
}

// index counts from 0, but the message counts from 1: index 0 is reported as argument 1.
Value argumentTypeError(const Node& call, size_t index, const char* expected, const Value& got) {
  return Value::error(std::string(functionTable()[call.func].name) + ": argument " +
                      std::to_string(index + 1) + " must be " + expected + ", not " +
                      typeName(got.type()));
}

Value fnAll(Evaluator&, const Node&, std::vector<Value>&) { return Value::boolean(true); }
Value fnFalse(Evaluator&, const Node&, std::vector<Value>&) { return Value::boolean(false); }

// Evaluates conditions from left to right and then only the chosen value, so assignments in the
// branches not taken have no effect.
Value fnIf(Evaluator& ev, const Node& call, std::vector<Value>&) {
  const auto& a = call.children;
  // The bound i + 1 < size stops before the else value. With 5 arguments, i takes 0 and 2, and the
  // last one (index 4) is left for the return below the loop.
  for (size_t i = 0; i + 1 < a.size(); i += 2) {
    Value cond = ev.eval(a[i]);
    // An error in a condition becomes the result; it does not count as false, so no later
    // condition is tried.
    if (cond.isError()) return cond;
    bool typeError = false;
    bool t = truth(cond, &typeError);
    if (typeError) return argumentTypeError(call, i, "a number (a condition)", cond);
    if (t) return ev.eval(a[i + 1]);
  }
  return ev.eval(a.back());
}

// Runs the arguments in order and returns the value of the last one. An error value in the middle
// does not stop the sequence and is replaced by the next result; only an aborted evaluation ends
// it early.
Value fnDo(Evaluator& ev, const Node& call, std::vector<Value>&) {
  Value last;
  for (const Node& c : call.children) {
    last = ev.eval(c);
    if (ev.aborted()) break;
  }
  return last;
}

// Reads the name straight from the child node, which the parser has made a plain Name because of
// kFnNameArgument. The field's value is not looked at, only whether there is one.
Value fnIsAvailable(Evaluator& ev, const Node& call, std::vector<Value>&) {
  return Value::boolean(ev.field(call.children[0].text).has_value());
}

Value fnIsUnavailable(Evaluator& ev, const Node& call, std::vector<Value>&) {
  return Value::boolean(!ev.field(call.children[0].text).has_value());
}

Value fnSetField(Evaluator& ev, const Node& call, std::vector<Value>& args) {
  // The name is computed at run time, so it is checked here: a number or a list of two names is
  // refused before textList()[0] is read.
  if (!args[0].isText() || args[0].size() != 1) {
    return argumentTypeError(call, 0, "one text (a field name)", args[0]);
  }
  return ev.setField(args[0].textList()[0], args[1]);
}

Value fnDeleteField(Evaluator&, const Node&, std::vector<Value>&) {
  return Value::deleteMarker();
}

Value fnUserName(Evaluator& ev, const Node&, std::vector<Value>&) {
  return Value::text(ev.note().userName());
}

Value fnSuccess(Evaluator&, const Node&, std::vector<Value>&) { return Value::boolean(true); }

// Hands the message back as an ordinary text value, so a caller sees text where @Success gives
// true.
Value fnFailure(Evaluator&, const Node& call, std::vector<Value>& args) {
  if (!args[0].isText()) return argumentTypeError(call, 0, "text", args[0]);
  return args[0];
}

Value fnError(Evaluator&, const Node&, std::vector<Value>&) { return Value::error("@Error"); }

// Evaluates the argument itself, which lets it receive an error value and turn it into true.
Value fnIsError(Evaluator& ev, const Node& call, std::vector<Value>&) {
  Value v = ev.eval(call.children[0]);
  // An abort must pass through; turned into true it would look like an error the formula had
  // handled.
  if (ev.aborted()) return v;
  return Value::boolean(v.isError());
}

Value fnIsText(Evaluator&, const Node&, std::vector<Value>& args) {
  return Value::boolean(args[0].isText());
}
Value fnIsNumber(Evaluator&, const Node&, std::vector<Value>& args) {
  return Value::boolean(args[0].isNumber());
}
Value fnIsTime(Evaluator&, const Node&, std::vector<Value>& args) {
  return Value::boolean(args[0].isTime());
}

}  // namespace qel::formula
