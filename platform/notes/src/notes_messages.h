// notes_messages.h - registration of status message texts.
//
// Each source file that defines statuses registers their texts once, at load time:
//
//     static const notes::Message kFormulaMessages[] = {
//         {NOTES_ERR_FORMULA_COMPILE, "Formula syntax error"},
//     };
//     NOTES_REGISTER_MESSAGES(kFormulaMessages);
//
// OSLoadString looks a code up among all registered texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace notes {

struct Message {
    uint16_t code;  // error code (status & NOTES_ERR_MASK)
    const char* text;
};

// Registers `count` entries (the array must live for the whole process). Later entries for a
// code already known replace nothing: the first registration wins.
void RegisterMessages(const Message* table, std::size_t count);

// Text for a code, or null when none is registered.
const char* FindMessage(uint16_t code);

struct MessageRegistrar {
    MessageRegistrar(const Message* table, std::size_t count) { RegisterMessages(table, count); }
};

}  // namespace notes

#define NOTES_MSG_CONCAT2_(a, b) a##b
#define NOTES_MSG_CONCAT_(a, b) NOTES_MSG_CONCAT2_(a, b)
#define NOTES_REGISTER_MESSAGES(table)                                                   \
    static const ::notes::MessageRegistrar NOTES_MSG_CONCAT_(notesMessages_, __LINE__) { \
        table, sizeof(table) / sizeof((table)[0])                                        \
    }
