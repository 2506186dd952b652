// Readable dumps of item values for notesdb: rich-text records one per line with their
// signature name, length and key fields, and hex dumps of any bytes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace notesdb {

// Name of a record kind ("CDTEXT"), or an empty string for a signature this tool does not know.
const char* RecordName(uint16_t recordType);

// One line (without line break) for one record: name, length and the fields that matter.
std::string DescribeRecord(uint16_t recordType, const uint8_t* record, uint32_t length);

// Writes one line per record of a rich-text item value (type word first), each indented and
// led by the record's offset within the value. The records are walked by the library's own
// composite-file enumeration; a damaged value ends with a line naming the status. Returns
// false when the value could not be walked to its end.
bool DumpRichText(const uint8_t* value, uint32_t length, std::ostream& out);

// Classic hex dump of bytes, 16 a line, offsets from 0.
void DumpHex(const uint8_t* bytes, uint32_t length, std::ostream& out);

}  // namespace notesdb
