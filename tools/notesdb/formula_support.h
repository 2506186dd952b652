// Shared pieces of the notesdb formula and agent commands: compiling with a readable error,
// decompiling, and printing the value a formula produced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inotes.h"

namespace notesdb {

// Compiled bytes of formula text; a syntax error is a Failure that shows the text with a
// caret under the offending place and the message.
std::vector<unsigned char> CompileFormula(const std::string& text);

// Formula text of compiled bytes, or "(damaged formula: <why>)".
std::string DecompileFormula(const unsigned char* bytes, uint32_t length);

// Readable form of an item value (type word first): texts in quotes, list elements joined
// with " : ", numbers, times, errors.
std::string FormatValue(const unsigned char* value, uint32_t length);

// The last formula failure message of the library.
std::string FormulaErrorText();

}  // namespace notesdb
