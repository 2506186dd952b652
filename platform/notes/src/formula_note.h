// formula_note.h - what the formula language sees of an open note: items read from and
// written to a NotesNoteHandle through the public item calls, and values encoded as item bytes.
// Also the process's "last formula failure" text behind NSFFormulaErrorText.
#pragma once

#include <optional>
#include <span>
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

// The formula's view of a saved note known only by the values of some of its items, read
// straight from the database (a search reading many notes at once): it answers as a
// NoteHandleContext over the open note would, including the checks of the fault switch that
// the item calls make. It reads nothing else and refuses changes, so it serves programs that
// only read the listed items (qel::formula::itemsRead).
class StoredItemsContext : public qel::formula::NoteContext {
public:
    struct Stored {
        std::string_view name;
        bool present = false;                  // false: no such item
        std::span<const unsigned char> value;  // type word first
    };
    // The items are not copied: they must outlive the context.
    explicit StoredItemsContext(std::span<const Stored> items) : items_(items) {}

    std::optional<qel::formula::Value> item(std::string_view name) override;
    // item() but for the last step: the steps and the checks of the fault switch are the
    // same, and when the item is there and could be read, *stored is set to its value as
    // stored (type word first) instead of decoding it (DecodeItemValue gives what item()
    // would); otherwise the result is what item() gives and *stored stays unset.
    std::optional<qel::formula::Value> itemStored(
        std::string_view name, std::optional<std::span<const unsigned char>>* stored);
    bool setItem(std::string_view name, const qel::formula::Value& value,
                 std::string* why) override;
    bool deleteItem(std::string_view name, std::string* why) override;
    // True when the evaluation asked for an item that is not listed (its answer was unknown).
    bool missed() const { return missed_; }

private:
    std::span<const Stored> items_;
    bool missed_ = false;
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
