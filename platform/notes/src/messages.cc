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

std::map<uint16_t, const char*>& registry() {
    static auto* m = new std::map<uint16_t, const char*>;
    return *m;
}

const Message kCoreMessages[] = {
    {NOERROR, "No error"},
    {ERR_NOT_INITIALIZED, "Notes has not been initialized for this process"},
    {ERR_MEMORY, "Insufficient memory"},
    {ERR_INVALID_HANDLE, "Invalid handle"},
    {ERR_INVALID_ARGUMENT, "Invalid argument"},
    {ERR_BUFFER_TOO_SMALL, "The buffer is too small"},
    {ERR_HANDLES_EXHAUSTED, "No more handles are available"},
    {ERR_INTERNAL, "Internal error"},
    {ERR_USER_NAME, "The current user name cannot be determined"},
    {ERR_LOCKED, "The memory block is not locked"},
    {ERR_INI_NOT_FOUND, "NOTES.INI was not found along PATH"},
    {ERR_INI_NO_VARIABLE, "The variable is not set in NOTES.INI"},
    {ERR_PATH_TOO_LONG, "The path or name is too long"},
    {ERR_NETPATH_BUILD, "A network path cannot be built from these parts"},
    {ERR_NETPATH_SPLIT, "Not a valid network path"},
    {ERR_NO_SERVERS_DIRECTORY, "A server was named but ServersDirectory is not set in NOTES.INI"},
    {ERR_DB_NOT_FOUND, "The database file does not exist"},
    {ERR_DB_EXISTS, "A file of that name already exists"},
    {ERR_NOT_A_DATABASE, "The file is not a database"},
    {ERR_DB_DAMAGED, "The database is damaged"},
    {ERR_DB_IO, "A read or write of the database failed"},
    {ERR_DB_BUSY, "The database is busy (locked by another process)"},
    {ERR_DB_ACCESS, "The database file cannot be opened (permission denied)"},
    {ERR_DB_FULL, "The disk or the database is full"},
    {ERR_DBID_MISMATCH, "The database ID does not belong to the database"},
    {ERR_ACL_NO_ENTRY, "No access control list entry of that name"},
    {ERR_DB_IN_USE, "The database is open in this process"},
    {ERR_NOTE_NOT_FOUND, "Note not found"},
    {ERR_NOTE_DELETED, "The note has been deleted"},
    {ERR_NOTE_CONFLICT, "The note was changed by someone else since it was opened"},
    {ERR_NOTE_IN_USE, "The note is open in this process"},
    {ERR_NOTE_DAMAGED, "The stored note is damaged"},
    {ERR_NOTE_NO_DB, "The note has no database to be saved in"},
    {ERR_ITEM_NOT_FOUND, "Item not found"},
    {ERR_ITEM_DATATYPE, "The item has another data type"},
    {ERR_ITEM_TOO_LARGE, "The item value is too large"},
    {ERR_ITEM_NAME, "The item name is empty or too long"},
    {ERR_ITEM_DAMAGED, "The item value is shorter than its type requires"},
    {ERR_NO_MODIFIED_NOTES, "No notes were modified since the given time"},
    {ERR_IDTABLE_ITEM_SIZE, "Unsupported ID table entry size"},
    {ERR_FILE_OPEN, "The file cannot be opened"},
    {ERR_FILE_READ, "Reading the file failed"},
    {ERR_FILE_WRITE, "Writing the file failed"},
    {ERR_FILE_TOO_LARGE, "The file is too large to attach"},
    {ERR_OBJECT_NOT_FOUND, "The attachment's data object does not exist"},
    {ERR_OBJECT_DAMAGED, "The attachment's data are damaged"},
    {ERR_FILEOBJECT_SHORT, "The file object value is too short"},
    {ERR_BAD_ENCODING, "Unknown attachment encoding"},
    {ERR_ATTACHMENT_NOT_FOUND, "No attachment of that name"},
    {ERR_NO_ADDRESS_BOOK, "The server's address book (names.nsf) does not exist"},
    {ERR_NAMESPACE, "Unknown name space"},
    {ERR_NO_SUCH_VALUE, "No value at that index"},
    {ERR_TIME_INVALID, "The time cannot be converted"},
    {ERR_CD_FILE_OPEN, "The composite-data file cannot be opened"},
    {ERR_CD_FILE_FORMAT, "Not a composite-data file"},
    {ERR_CD_RECORD, "A composite-data record is damaged"},
    {ERR_CD_FILE_IO, "Reading or writing the composite-data file failed"},
    {ERR_CD_STOPPED, "The composite-data walk was stopped"},
};
NOTES_REGISTER_MESSAGES(kCoreMessages);

}  // namespace

void RegisterMessages(const Message* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        registry().emplace(static_cast<uint16_t>(table[i].code & ERR_MASK), table[i].text);
    }
}

const char* FindMessage(uint16_t code) {
    auto it = registry().find(static_cast<uint16_t>(code & ERR_MASK));
    return it == registry().end() ? nullptr : it->second;
}

}  // namespace notes

extern "C" uint16_t OSLoadString(STATUS status, char* buffer, uint16_t bufferSize) {
    NOTES_FAULT_POINT_RETURN("OSLoadString", 0);
    if (!buffer || bufferSize == 0) {
        return 0;
    }
    uint16_t code = static_cast<uint16_t>(status & ERR_MASK);
    const char* text = notes::FindMessage(code);
    char generic[64];
    if (!text) {
        std::snprintf(generic, sizeof generic, "Unknown error %u (0x%04X)", code, code);
        text = generic;
    }
    return static_cast<uint16_t>(notes::CopyOut(text, buffer, bufferSize));
}
