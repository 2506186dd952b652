// formula_note.h - what the formula language sees of an open note: items read from and
// written to a NotesNoteHandle through the public item calls, and values encoded as item bytes.
// Also the process's "last formula failure" text behind NSFFormulaErrorText.
#pragma once

#include <string>
#include <vector>

#include "inotes.h"
#include "qelformula/formula.h"

namespace notes {

class NoteHandleContext : public qel::formula::NoteContext {
public:
    explicit NoteHandleContext(NotesNoteHandle note) : note_(note) {}

    std::optional<qel::formula::Value> item(std::string_view name) override;
    bool setItem(std::string_view name, const qel::formula::Value& value,
                 std::string* why) override;
    bool deleteItem(std::string_view name, std::string* why) override;
    std::optional<qel::formula::TimeValue> created() override;
    std::optional<qel::formula::TimeValue> modified() override;
    std::string userName() override;

private:
    NotesNoteHandle note_;
};

// An item value (type word first) for a formula value: text, text list, number, number
// range, time, time range; an error becomes NOTES_TYPE_ERROR followed by its message.
std::vector<unsigned char> EncodeFormulaValue(const qel::formula::Value& value);

// Reads an item value (type word first); an error value for types formulas cannot read.
qel::formula::Value DecodeItemValue(std::string_view name, const unsigned char* data,
                                    size_t size);

// Seconds since 1970 and NotesTime (microseconds), both ways.
qel::formula::TimeValue SecondsFromTimedate(const NotesTime& t);
NotesTime TimedateFromSeconds(qel::formula::TimeValue seconds);

// The last formula failure of the process (compile error, damaged formula, failed
// evaluation), for NSFFormulaErrorText.
void SetFormulaError(std::string text);
const std::string& FormulaError();

}  // namespace notes
