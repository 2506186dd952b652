// messages.cc - message texts of the statuses, OSLoadString, and the registry that lets each
// family of functions register the texts of its own statuses.
#include <cstdio>
#include <map>

#include "inotes.h"
#include "notes_fault.h"
#include "notes_messages.h"
#include "text_util.h"

namespace notes {
namespace {

// Maps status codes to message texts and turns a status into text for callers. Tables of messages
// are entered through RegisterMessages, FindMessage looks a code up, and OSLoadString copies the
// text found, or a generic one, into the caller's buffer. Both entering and looking up reduce the
// code with NOTES_ERR_MASK, so the two must keep using the same mask. The map is created at its
// first use, so a table may be registered before the rest of this code is initialized, and it is
// never destroyed, so lookups during process exit still work.
std::map<uint16_t, const char*>& registry() {
    static auto* m = new std::map<uint16_t, const char*>;
    return *m;
}

// The order of the entries does not matter for lookup, since the map sorts by code. Each code
// should appear once, because a second entry for it would be ignored.
const Message kCoreMessages[] = {
    {NOTES_OK, "No error"},
    {NOTES_ERR_NOT_INITIALIZED, "Notes has not been initialized for this process"},
    {NOTES_ERR_MEMORY, "Insufficient memory"},
    {NOTES_ERR_INVALID_HANDLE, "Invalid handle"},
    {NOTES_ERR_INVALID_ARGUMENT, "Invalid argument"},
    {NOTES_ERR_BUFFER_TOO_SMALL, "The buffer is too small"},
    {NOTES_ERR_HANDLES_EXHAUSTED, "No more handles are available"},
    {NOTES_ERR_INTERNAL, "Internal error"},
    {NOTES_ERR_USER_NAME, "The current user name cannot be determined"},
    {NOTES_ERR_LOCKED, "The memory block is not locked"},
    {NOTES_ERR_INI_NOT_FOUND, "NOTES.INI was not found along PATH"},
    {NOTES_ERR_INI_NO_VARIABLE, "The variable is not set in NOTES.INI"},
    {NOTES_ERR_PATH_TOO_LONG, "The path or name is too long"},
    {NOTES_ERR_NETPATH_BUILD, "A network path cannot be built from these parts"},
    {NOTES_ERR_NETPATH_SPLIT, "Not a valid network path"},
    {NOTES_ERR_NO_SERVERS_DIRECTORY, "A server was named but ServersDirectory is not set in NOTES.INI"},
    {NOTES_ERR_DB_NOT_FOUND, "The database file does not exist"},
    {NOTES_ERR_DB_EXISTS, "A file of that name already exists"},
    {NOTES_ERR_NOT_A_DATABASE, "The file is not a database"},
    {NOTES_ERR_DB_DAMAGED, "The database is damaged"},
    {NOTES_ERR_DB_IO, "A read or write of the database failed"},
    {NOTES_ERR_DB_BUSY, "The database is busy (locked by another process)"},
    {NOTES_ERR_DB_ACCESS, "The database file cannot be opened (permission denied)"},
    {NOTES_ERR_DB_FULL, "The disk or the database is full"},
    {NOTES_ERR_DBID_MISMATCH, "The database ID does not belong to the database"},
    {NOTES_ERR_ACL_NO_ENTRY, "No access control list entry of that name"},
    {NOTES_ERR_DB_IN_USE, "The database is open in this process"},
    {NOTES_ERR_DB_READONLY, "The database file or its file system is read-only"},
    {NOTES_ERR_NOT_AUTHORIZED, "You are not authorized to do that: the database server refused it under the database's access list"},
    {NOTES_ERR_DB_NO_FOLDER, "The folder that is to hold the database does not exist"},
    {NOTES_ERR_DB_SERVER_KEPT, "A server database is compacted by its server (its own vacuum), not by a client"},
    {NOTES_ERR_NOTE_NOT_FOUND, "Note not found"},
    {NOTES_ERR_NOTE_DELETED, "The note has been deleted"},
    {NOTES_ERR_NOTE_CONFLICT, "The note was changed by someone else since it was opened"},
    {NOTES_ERR_NOTE_IN_USE, "The note is open in this process"},
    {NOTES_ERR_NOTE_DAMAGED, "The stored note is damaged"},
    {NOTES_ERR_NOTE_NO_DB, "The note has no database to be saved in"},
    {NOTES_ERR_ITEM_NOT_FOUND, "Item not found"},
    {NOTES_ERR_ITEM_DATATYPE, "The item has another data type"},
    {NOTES_ERR_ITEM_TOO_LARGE, "The item value is too large"},
    {NOTES_ERR_ITEM_NAME, "The item name is empty or too long"},
    {NOTES_ERR_ITEM_DAMAGED, "The item value is shorter than its type requires"},
    {NOTES_ERR_NO_MODIFIED_NOTES, "No notes were modified since the given time"},
    {NOTES_ERR_IDTABLE_ITEM_SIZE, "Unsupported ID table entry size"},
    {NOTES_ERR_FILE_OPEN, "The file cannot be opened"},
    {NOTES_ERR_FILE_READ, "Reading the file failed"},
    {NOTES_ERR_FILE_WRITE, "Writing the file failed"},
    {NOTES_ERR_FILE_TOO_LARGE, "The file is too large to attach"},
    {NOTES_ERR_OBJECT_NOT_FOUND, "The attachment's data object does not exist"},
    {NOTES_ERR_OBJECT_DAMAGED, "The attachment's data are damaged"},
    {NOTES_ERR_FILEOBJECT_SHORT, "The file object value is too short"},
    {NOTES_ERR_BAD_ENCODING, "Unknown attachment encoding"},
    {NOTES_ERR_ATTACHMENT_NOT_FOUND, "No attachment of that name"},
    {NOTES_ERR_NO_ADDRESS_BOOK, "The server's address book (names.nsf) does not exist"},
    {NOTES_ERR_NAMESPACE, "Unknown name space"},
    {NOTES_ERR_NO_SUCH_VALUE, "No value at that index"},
    {NOTES_ERR_TIME_INVALID, "The time cannot be converted"},
    {NOTES_ERR_CD_FILE_OPEN, "The composite-data file cannot be opened"},
    {NOTES_ERR_CD_FILE_FORMAT, "Not a composite-data file"},
    {NOTES_ERR_CD_RECORD, "A composite-data record is damaged"},
    {NOTES_ERR_CD_FILE_IO, "Reading or writing the composite-data file failed"},
    {NOTES_ERR_CD_STOPPED, "The composite-data walk was stopped"},
};
NOTES_REGISTER_MESSAGES(kCoreMessages);

}  // namespace

// The texts are kept as pointers, not copied, so they must live as long as the process; string
// literals do. The table itself is read only during this call.
void RegisterMessages(const Message* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // emplace leaves an existing entry alone, so the first text registered for a code stays
        // and a later table cannot replace it. Two codes that differ only in bits outside the mask
        // count as the same code here.
        registry().emplace(static_cast<uint16_t>(table[i].code & NOTES_ERR_MASK), table[i].text);
    }
}

// Returns the registered pointer itself, which the caller must not free, or null for a code nobody
// registered. Null is the only sign of an unknown code, so a registered text must not be null.
const char* FindMessage(uint16_t code) {
    auto it = registry().find(static_cast<uint16_t>(code & NOTES_ERR_MASK));
    return it == registry().end() ? nullptr : it->second;
}

}  // namespace notes

extern "C" uint16_t OSLoadString(NotesStatus status, char* buffer, uint16_t bufferSize) {
    NOTES_FAULT_POINT_RETURN("OSLoadString", 0);
    // Without room for even a terminator nothing is written, and the result is 0.
    if (!buffer || bufferSize == 0) {
        return 0;
    }
    uint16_t code = static_cast<uint16_t>(status & NOTES_ERR_MASK);
    const char* text = notes::FindMessage(code);
    // Declared outside the if because text may point into it until the copy at the end. The
    // longest result, "Unknown error 65535 (0xFFFF)", takes 28 characters and a terminator, well
    // within 64.
    char generic[64];
    if (!text) {
        // The number shown is the masked code, not the full status: a code of 4660 gives "Unknown
        // error 4660 (0x1234)".
        std::snprintf(generic, sizeof generic, "Unknown error %u (0x%04X)", code, code);
        text = generic;
    }
    // Registered and generic texts leave by the same copy, so the buffer size is applied to both
    // in the same way.
    return static_cast<uint16_t>(notes::CopyOut(text, buffer, bufferSize));
}
