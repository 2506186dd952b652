// Implementations of the @functions, declared for the table in functions.cc.
#pragma once

#include <vector>

#include "eval.h"
#include "functions.h"

namespace qel::formula {

#define QEL_FORMULA_FN(name) Value name(Evaluator& ev, const Node& call, std::vector<Value>& args)

// functions.cc: logic, control, fields and errors
QEL_FORMULA_FN(fnAll);
QEL_FORMULA_FN(fnFalse);
QEL_FORMULA_FN(fnIf);
QEL_FORMULA_FN(fnDo);
QEL_FORMULA_FN(fnIsAvailable);
QEL_FORMULA_FN(fnIsUnavailable);
QEL_FORMULA_FN(fnSetField);
QEL_FORMULA_FN(fnDeleteField);
QEL_FORMULA_FN(fnUserName);
QEL_FORMULA_FN(fnSuccess);
QEL_FORMULA_FN(fnFailure);
QEL_FORMULA_FN(fnError);
QEL_FORMULA_FN(fnIsError);
QEL_FORMULA_FN(fnIsText);
QEL_FORMULA_FN(fnIsNumber);
QEL_FORMULA_FN(fnIsTime);

// fn_text.cc
QEL_FORMULA_FN(fnText);
QEL_FORMULA_FN(fnTextToNumber);
QEL_FORMULA_FN(fnLeft);
QEL_FORMULA_FN(fnRight);
QEL_FORMULA_FN(fnMiddle);
QEL_FORMULA_FN(fnLength);
QEL_FORMULA_FN(fnTrim);
QEL_FORMULA_FN(fnUpperCase);
QEL_FORMULA_FN(fnLowerCase);
QEL_FORMULA_FN(fnProperCase);
QEL_FORMULA_FN(fnContains);
QEL_FORMULA_FN(fnBegins);
QEL_FORMULA_FN(fnEnds);
QEL_FORMULA_FN(fnReplaceSubstring);
QEL_FORMULA_FN(fnWord);

// fn_list.cc
QEL_FORMULA_FN(fnElements);
QEL_FORMULA_FN(fnSubset);
QEL_FORMULA_FN(fnMember);
QEL_FORMULA_FN(fnIsMember);
QEL_FORMULA_FN(fnImplode);
QEL_FORMULA_FN(fnExplode);
QEL_FORMULA_FN(fnAbs);
QEL_FORMULA_FN(fnMax);
QEL_FORMULA_FN(fnMin);
QEL_FORMULA_FN(fnSum);

// fn_time.cc
QEL_FORMULA_FN(fnNow);
QEL_FORMULA_FN(fnToday);
QEL_FORMULA_FN(fnCreated);
QEL_FORMULA_FN(fnModified);
QEL_FORMULA_FN(fnDate);
QEL_FORMULA_FN(fnYear);
QEL_FORMULA_FN(fnMonth);
QEL_FORMULA_FN(fnDay);
QEL_FORMULA_FN(fnHour);
QEL_FORMULA_FN(fnMinute);
QEL_FORMULA_FN(fnSecond);

// Text of a time in local time, "YYYY-MM-DD hh:mm:ss" (used by @Text).
std::string formatTime(TimeValue t);

// Shared argument checks: the message names the function and the argument.
Value argumentTypeError(const Node& call, size_t index, const char* expected, const Value& got);

}  // namespace qel::formula
