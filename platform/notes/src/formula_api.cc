// formula_api.cc - NSFFormulaCompile, NSFFormulaQuoteText, NSFFormulaErrorText and the
// message texts of the formula statuses. The language itself lives in ../formula/.
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "formula_note.h"
#include "inotes.h"
#include "notes_fault.h"
#include "notes_memory.h"
#include "notes_messages.h"
#include "qelformula/formula.h"

namespace {

const notes::Message kFormulaMessages[] = {
    {NOTES_ERR_FORMULA_COMPILE & NOTES_ERR_MASK, "Formula syntax error"},
    {NOTES_ERR_FORMULA_EVALUATE & NOTES_ERR_MASK, "Formula evaluation failed"},
    {NOTES_ERR_FORMULA_DAMAGED & NOTES_ERR_MASK, "The compiled formula is damaged"},
    {NOTES_ERR_DESIGN_NOT_FOUND & NOTES_ERR_MASK, "No design note of that name was found"},
};
NOTES_REGISTER_MESSAGES(kFormulaMessages);

// Bytes from 0x80 up count as word bytes, so the multi-byte characters of UTF-8 names are not
// split when an error is marked.
bool isWordByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$' || c == '@' || c >= 0x80;
}

// Bytes of the token that begins at offset: a whole word, else one byte; 0 at the end.
uint16_t errorExtent(std::string_view text, size_t offset) {
    // In "a + foo1)", offset 4 gives 4 for foo1, offset 8 gives 1 for the bracket and offset 9,
    // the end, gives 0. An offset inside a word counts only the rest of that word.
    if (offset >= text.size()) return 0;
    size_t end = offset + 1;
    if (isWordByte(static_cast<unsigned char>(text[offset]))) {
        while (end < text.size() && isWordByte(static_cast<unsigned char>(text[end]))) ++end;
    }
    return static_cast<uint16_t>(end - offset > 0xFFFF ? 0xFFFF : end - offset);
}

}  // namespace

extern "C" {

// Compiles the text into a new memory block whose handle goes to the caller. All outputs given are
// cleared before the arguments are checked, so a failure never leaves an old handle in place. The
// two error outputs may be null; the formula and its length may not.
NotesStatus NSFFormulaCompile(const char* text, uint16_t textLength, NotesMemHandle* formula,
                         uint16_t* formulaLength, uint16_t* errorOffset, uint16_t* errorLength) {
    NOTES_FAULT_POINT("NSFFormulaCompile");
    if (formula) *formula = NOTES_NULL_HANDLE;
    if (formulaLength) *formulaLength = 0;
    if (errorOffset) *errorOffset = 0;
    if (errorLength) *errorLength = 0;
    if (text == nullptr || formula == nullptr || formulaLength == nullptr) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    // Callers use the C interface, so exceptions are turned into statuses here.
    try {
        size_t length = textLength == NOTES_NAME_NUL_TERMINATED ? std::strlen(text) : textLength;
        std::string_view source(text, length);
        qel::formula::CompileResult compiled = qel::formula::compile(source);
        if (!compiled.ok) {
            size_t offset = compiled.error.position;
            // Only the reported offset is capped to 16 bits: an error at 70000 is returned as
            // 65535, while the extent and the message use the true position.
            if (errorOffset) *errorOffset = static_cast<uint16_t>(offset > 0xFFFF ? 0xFFFF : offset);
            if (errorLength) *errorLength = errorExtent(source, offset);
            notes::SetFormulaError("offset " + std::to_string(offset) + ": " +
                                   compiled.error.message);
            return NOTES_ERR_FORMULA_COMPILE;
        }
        NotesMemHandle handle = NOTES_NULL_HANDLE;
        // The outputs are set only after the block exists, so a failed allocation leaves them at
        // null and 0.
        NotesStatus st = notes::NewMemoryBlock(compiled.bytes.data(),
                                          static_cast<uint32_t>(compiled.bytes.size()), &handle);
        if (st != NOTES_OK) return st;
        *formula = handle;
        *formulaLength = static_cast<uint16_t>(compiled.bytes.size());
        return NOTES_OK;
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    } catch (...) {
        return NOTES_ERR_INTERNAL;
    }
}

// Turns text into a literal that can be placed in formula source. The length written does not
// include the terminator, though outSize must have room for it: a 10-byte literal needs 11 bytes.
NotesStatus NSFFormulaQuoteText(const char* text, uint32_t textLength, char* out, uint32_t outSize,
                           uint32_t* written) {
    NOTES_FAULT_POINT("NSFFormulaQuoteText");
    if (written) *written = 0;
    if (text == nullptr || out == nullptr || outSize == 0) return NOTES_ERR_INVALID_ARGUMENT;
    try {
        size_t length = textLength == NOTES_NUL_TERMINATED ? std::strlen(text) : textLength;
        std::string quoted = qel::formula::quoteText(std::string_view(text, length));
        if (quoted.size() + 1 > outSize) {
            out[0] = '\0';  // a cut literal would be unsafe, so nothing is written
            return NOTES_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(out, quoted.data(), quoted.size());
        out[quoted.size()] = '\0';
        if (written) *written = static_cast<uint32_t>(quoted.size());
        return NOTES_OK;
    } catch (const std::bad_alloc&) {
        out[0] = '\0';
        return NOTES_ERR_MEMORY;
    }
}

uint16_t NSFFormulaErrorText(char* buffer, uint16_t bufferSize) {
    NOTES_FAULT_POINT_RETURN("NSFFormulaErrorText", 0);
    const std::string& text = notes::FormulaError();
    if (buffer != nullptr && bufferSize > 0) {
        // For a 10-byte text ending in a two-byte character, a 10-byte buffer first gives n = 9.
        // Byte 9 is a continuation byte, so the loop steps back to 8 and drops the whole
        // character.
        size_t n = text.size() < bufferSize ? text.size() : bufferSize - 1u;
        // Cut at a character boundary.
        while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<uint16_t>(text.size() > 0xFFFF ? 0xFFFF : text.size());
}

NotesStatus NSFFormulaDecompile(const void* formula, uint32_t formulaLength, char* text,
                           uint32_t textSize, uint32_t* textLength) {
    NOTES_FAULT_POINT("NSFFormulaDecompile");
    if (textLength) *textLength = 0;
    if (formula == nullptr || text == nullptr || textSize == 0) return NOTES_ERR_INVALID_ARGUMENT;
    // Set early so that a damaged formula or a lack of memory leaves an empty string.
    text[0] = '\0';
    try {
        std::string why;
        // Decoding checks the bytes before any text is made; its reason for refusing them is kept
        // for NSFFormulaErrorText.
        std::optional<qel::formula::Program> program = qel::formula::Program::decode(
            std::span<const uint8_t>(static_cast<const uint8_t*>(formula), formulaLength), &why);
        if (!program) {
            notes::SetFormulaError(why);
            return NOTES_ERR_FORMULA_DAMAGED;
        }
        std::string source = program->toText();
        // The full length is reported even when the text is cut below, so the caller can retry
        // with that length plus one.
        if (textLength) *textLength = static_cast<uint32_t>(source.size());
        size_t n = source.size();
        NotesStatus st = NOTES_OK;
        if (n + 1 > textSize) {
            // Unlike NSFFormulaQuoteText, this hands over the part that fits along with the error
            // status. Since n is below the source size here, source[n] is the first dropped byte,
            // and stepping back while it is a continuation byte keeps characters whole.
            n = textSize - 1;
            while (n > 0 && (static_cast<unsigned char>(source[n]) & 0xC0) == 0x80) --n;
            st = NOTES_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(text, source.data(), n);
        text[n] = '\0';
        return st;
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    }
}

}  // extern "C"
