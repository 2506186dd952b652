// notesdb commands on the folder ID table of the archive: the database with one document per
// folder (folder ID, owner, the folder's database and its settings for stored documents).
// List the entries, show every item of one, and change one known field of one.
//
// Entries are read and written item by item exactly as the archive library keeps them (same
// names, same types: "FolderId" a number, everything else text, the 0-or-1 settings as decimal
// text), and an entry is found the way the library finds it: a selection formula comparing
// "FolderId" with a number, the last match counting when several entries carry the ID.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notesdb.h"

namespace {

using notesdb::Check;
using notesdb::Database;
using notesdb::Failure;
using notesdb::Note;
using notesdb::UsageError;

// The largest int32_t. ParseFolderId and FolderIdOf use it as their upper bound, which makes their
// casts to int32_t lossless in range.
constexpr int32_t kLargestFolderId = 2147483647;

// Decides how a field is read in ReadField, checked in CheckValue and written in SetField. A new
// kind needs a case in each of these and in the help text of "set".
enum class Kind {
  kFolderId,  // number item, a whole number 0..2147483647
  kSwitch,    // text item "0" or "1"
  kText,      // text item
};

// One item of an entry. maxBytes is the longest text the library reads back whole (its
// buffer less the terminator); longer values would be cut there, so they are refused.
struct Field {
  // Also the key for FieldIndex, which compares it exactly, with case.
  const char* item;      // item name, as the library writes it
  const char* alias;     // short name accepted on the command line
  Kind kind;
  // Only text fields use this; the other kinds carry 0. ReadField allocates one byte more for the
  // terminator, so 63 here means a buffer of 64.
  size_t maxBytes;
  bool mayBeEmpty;
  // Must not be null for a text field, because ReadField assigns it to a string and looks at its
  // first character.
  const char* fallback;  // what the library reads when the item is missing or empty
  // This and the next member must be set for each switch: the listing, the help and the error
  // messages append them to strings without a null check.
  const char* off;       // meaning of "0" (switches)
  const char* on;        // meaning of "1" (switches)
};

// In the order the library writes them.
constexpr Field kFields[] = {
    {"FolderId", "folder-id", Kind::kFolderId, 0, false, nullptr, nullptr, nullptr},
    {"FolderOwnerName", "owner", Kind::kText, 1024, true, "", nullptr, nullptr},
    {"DbFileName", "database", Kind::kText, 255, false, "", nullptr, nullptr},
    {"DbLocation", "location", Kind::kSwitch, 0, false, nullptr, "local", "mail server"},
    {"ImageMode", "image-mode", Kind::kSwitch, 0, false, nullptr, "icon hotspots",
     "bitmap hotspots"},
    {"DataCompression", "compression", Kind::kSwitch, 0, false, nullptr, "not compressed",
     "compressed"},
    {"DocOwner", "doc-owner", Kind::kText, 63, false, "Recipients", nullptr, nullptr},
    {"DocComment", "doc-comment", Kind::kText, 63, false, "Subject", nullptr, nullptr},
    {"DocContent", "doc-content", Kind::kText, 63, false, "Body", nullptr, nullptr},
    {"FormName", "form", Kind::kText, 63, false, "Memo", nullptr, nullptr},
    {"ReadWriteAttrib", "read-only", Kind::kSwitch, 0, false, nullptr, "read-write",
     "read-only"},
    {"PostProcessAgent", "post-agent", Kind::kText, 63, true, "", nullptr, nullptr},
    {"PreProcessAgent", "pre-agent", Kind::kText, 63, true, "", nullptr, nullptr},
};

// The length test is needed because strncasecmp stops after a.size() characters: without it "Form"
// would match "FormName".
bool SameName(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

std::string FieldNames() {
  std::string out;
  for (const Field& f : kFields) out += std::string(out.empty() ? "" : ", ") + f.item + " (" + f.alias + ")";
  return out;
}

// Returns a reference into the constant table, so it stays valid for the whole run. Item name and
// alias are equal here: "DocOwner" and "doc-owner" find the same row.
const Field& FindField(const std::string& name) {
  for (const Field& f : kFields) {
    if (SameName(name, f.item) || SameName(name, f.alias)) return f;
  }
  throw UsageError("unknown field '" + name + "'; the fields are " + FieldNames());
}

// Control bytes shown as \xNN, so that a stored value cannot break a listing's lines.
std::string Printable(const std::string& text) {
  std::string out;
  // The unsigned type matters: as signed chars, the bytes of UTF-8 letters from 0x80 up would be
  // negative, pass the test for < 0x20 and be escaped. A tab becomes \x09, while the two bytes of
  // "é" go through unchanged.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Folder IDs on the command line: decimal, 0 to 2147483647.
int32_t ParseFolderId(const std::string& text, const char* what) {
  // Ten digits at most keep std::stoll from overflowing, and the digit test rules out signs and
  // spaces. So "007" gives 7, "-1" is refused here, and "2147483648" passes this test but fails
  // the bound below.
  bool digits = !text.empty() && text.size() <= 10 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    const long long v = std::stoll(text);
    if (v <= kLargestFolderId) return static_cast<int32_t>(v);
  }
  throw UsageError(std::string("bad ") + what + " '" + text +
                   "' (a whole number from 0 to 2147483647)");
}

// ---------------------------------------------------------------------------------------
// Reading entries

// A stored item as it is: its type and its value (text, a text list's first entry, or a number).
struct StoredItem {
  bool present = false;
  uint16_t type = 0;
  std::string text;
  double number = 0;
};

// Reads the raw item for display, without the defaults that ReadField applies. ShowOne prints both
// side by side.
StoredItem ReadStored(NotesNoteHandle note, const char* name) {
  StoredItem out;
  NotesBlockRef value{};
  uint32_t length = 0;
  NotesStatus s = NSFItemInfo(note, name, NOTES_NAME_NUL_TERMINATED, nullptr, &out.type, &value, &length);
  // A missing item is an ordinary result, returned with present still false. The status is masked
  // first so that only its error code is compared; other errors throw in Check.
  if ((s & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND) return out;
  Check(s, std::string("cannot read item ") + name);
  out.present = true;
  if (out.type == NOTES_TYPE_NUMBER) {
    out.number = NSFItemGetNumber(note, name, 0);
  } else if (out.type == NOTES_TYPE_TEXT && length >= 2) {
    // The value begins with a two-byte type word that its length includes, so the text starts at
    // offset 2: a length of 7 means 5 bytes of text. Values of other types keep an empty text.
    const auto* bytes = static_cast<const char*>(NotesBlockLock(value));
    if (bytes == nullptr) throw Failure(std::string("cannot read item ") + name);
    out.text.assign(bytes + 2, length - 2);
    NotesBlockUnlock(value);
  } else if (out.type == NOTES_TYPE_TEXT_LIST) {
    char buf[1100] = {};
    NSFItemGetTextListEntry(note, name, 0, buf, sizeof buf);
    out.text = buf;
  }
  return out;
}

// The value of a field as the library reads it, and why that differs from what is stored
// (missing or of another type: its default; a switch out of range: 0).
struct Reading {
  std::string shown;
  std::string remark;  // why the library reads something other than what is stored
};

// The library converts the leading digits of a switch's text (at most 7 bytes read).
int32_t LeadingNumber(const char* text) {
  // Takes an optional sign and then digits up to the first other character: "1x" gives 1, "-1"
  // gives -1, and "" or "yes" gives 0. A missing switch therefore reads as 0.
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Wider than the result, and the loop stops once the value has passed kLargestFolderId, so the
  // multiplication cannot overflow before the clamp.
  long long value = 0;
  while (*p >= '0' && *p <= '9' && value <= kLargestFolderId) value = value * 10 + (*p++ - '0');
  return static_cast<int32_t>(std::clamp<long long>(negative ? -value : value, INT32_MIN, INT32_MAX));
}

std::optional<int32_t> FolderIdOf(NotesNoteHandle note) {
  // The default of -1 puts a missing number into the same invalid range as a negative one, so one
  // test covers both.
  const double id = NSFItemGetNumber(note, "FolderId", -1.0);
  // Written as a negated comparison so that a NaN, for which id >= 0.0 is false, is rejected as
  // well. Checking the upper bound first keeps the cast below defined; the cast drops a fraction.
  if (!(id >= 0.0) || id > kLargestFolderId) return std::nullopt;
  return static_cast<int32_t>(id);
}

// Gives the value the archive would work with, not the stored one. The remark stays empty unless
// there is something to explain to the user.
Reading ReadField(NotesNoteHandle note, const Field& f) {
  Reading r;
  switch (f.kind) {
    case Kind::kFolderId: {
      std::optional<int32_t> id = FolderIdOf(note);
      if (!id) {
        r.shown = "-";
        r.remark = "no folder ID of 0 or more: the archive leaves this entry out";
      } else {
        r.shown = std::to_string(*id);
      }
      return r;
    }
    case Kind::kSwitch: {
      // Holds 7 bytes and a terminator, and starts empty so that LeadingNumber has a valid string
      // to read in any case.
      char text[8] = "";
      NSFItemGetText(note, f.item, text, sizeof text);
      int32_t v = LeadingNumber(text);
      if (v != 0 && v != 1) {
        r.remark = "not 0 or 1: read as 0";
        v = 0;
      }
      // The text must start with the digit, as in "1 (mail server)": ListEntries tests only the
      // first character of it.
      r.shown = std::to_string(v) + " (" + (v ? f.on : f.off) + ")";
      return r;
    }
    case Kind::kText: {
      // The largest maxBytes is 1024, so the size of 1025 fits the uint16_t that the call takes. A
      // larger limit in kFields must stay below 65535.
      std::vector<char> buf(f.maxBytes + 1);
      const uint16_t n = NSFItemGetText(note, f.item, buf.data(), static_cast<uint16_t>(buf.size()));
      // A length of 0 covers both a missing and an empty item. With a fallback such as "Memo" the
      // remark tells the user where the value came from; an empty fallback needs no remark.
      if (n == 0) {
        r.shown = f.fallback;
        if (f.fallback[0] != '\0') r.remark = std::string("read as \"") + f.fallback + "\"";
      } else {
        r.shown = std::string(buf.data(), n);
        // The owner name is kept in the Notes character set and is translated for the terminal.
        // SetField makes the opposite translation when it writes the name.
        if (f.item == std::string("FolderOwnerName")) {
          char native[1025] = "";
          const uint16_t w = OSTranslate(NOTES_XLATE_NOTES_TO_NATIVE, buf.data(), n, native,
                                         sizeof native - 1);
          r.shown.assign(native, w);
        }
      }
      return r;
    }
  }
  return r;
}

struct Entry {
  NotesNoteId noteId = 0;
  std::optional<int32_t> folderId;
  std::vector<Reading> fields;  // one per kFields
};

Entry ReadEntry(const Database& db, NotesNoteId id) {
  Note note(db, id);
  Entry e;
  e.noteId = id;
  // Kept as a number beside the formatted fields, because ListEntries sorts and groups by it. The
  // strings are copies, so an Entry outlives the note it was read from.
  e.folderId = FolderIdOf(note.handle());
  for (const Field& f : kFields) e.fields.push_back(ReadField(note.handle(), f));
  return e;
}

// Gives the position of an item in kFields, which is also its position in Entry::fields. An
// unknown name yields 0, the folder ID, so callers must pass a name exactly as the table spells
// it.
size_t FieldIndex(const char* item) {
  for (size_t i = 0; i < std::size(kFields); ++i) {
    if (std::strcmp(kFields[i].item, item) == 0) return i;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Finding entries

NotesStatus Collect(void* context, NotesDbHandle, NotesNoteId noteId, uint16_t) {
  // The context is the address of the vector that the searching function passed to NSFSearch, so
  // both must agree on its type.
  static_cast<std::vector<NotesNoteId>*>(context)->push_back(noteId);
  // Any other status would end the search early and leave the list incomplete.
  return NOTES_OK;
}

// A compiled formula, freed when it goes.
class Formula {
 public:
  explicit Formula(const std::string& text) {
    uint16_t length = 0;
    // If compiling fails, Check throws out of the constructor and the destructor does not run, so
    // a finished Formula object holds a compiled formula.
    Check(NSFFormulaCompile(text.c_str(), static_cast<uint16_t>(text.size()), &handle_, &length,
                            nullptr, nullptr),
          "cannot compile the selection '" + text + "'");
  }
  ~Formula() {
    if (handle_ != NOTES_NULL_HANDLE) NotesMemFree(handle_);
  }
  // Not copyable, because two objects with the same handle would both free it.
  Formula(const Formula&) = delete;
  Formula& operator=(const Formula&) = delete;
  NotesMemHandle handle() const { return handle_; }

 private:
  NotesMemHandle handle_ = NOTES_NULL_HANDLE;
};

// Every entry (document) of the table, in ascending note-ID order.
std::vector<NotesNoteId> AllEntries(const Database& db) {
  std::vector<NotesNoteId> ids;
  // The null handle in place of a formula selects every document, including entries without a
  // usable folder ID, which ListEntries reports.
  Check(NSFSearch(db.handle(), NOTES_NULL_HANDLE, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
                  &Collect, &ids, nullptr),
        "cannot list the entries of '" + db.path() + "'");
  return ids;
}

// The entries that carry a folder ID, in ascending note-ID order (the library uses the
// last). The formula is made from the number alone, so nothing typed can change its meaning.
std::vector<NotesNoteId> EntriesWithFolderId(const Database& db, int32_t folderId) {
  // For folder ID 42 the selection is "FolderId=42". It must stay alive until NSFSearch returns,
  // since the search uses its handle.
  Formula selection("FolderId=" + std::to_string(folderId));
  std::vector<NotesNoteId> ids;
  Check(NSFSearch(db.handle(), selection.handle(), nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
                  &Collect, &ids, nullptr),
        "cannot search '" + db.path() + "' for folder ID " + std::to_string(folderId));
  return ids;
}

std::string NoteList(const std::vector<NotesNoteId>& ids) {
  std::string out;
  for (NotesNoteId id : ids) out += (out.empty() ? "" : ", ") + notesdb::FormatNoteId(id);
  return out;
}

// The entries of a folder ID; when --note picks one, that one alone.
std::vector<NotesNoteId> FindEntries(const Database& db, int32_t folderId,
                                     const std::optional<NotesNoteId>& pick) {
  // Does not return an empty list: no match throws, and so does a picked note that lacks this
  // folder ID. SetField relies on this when it takes the first element.
  std::vector<NotesNoteId> ids = EntriesWithFolderId(db, folderId);
  if (ids.empty())
    throw Failure("no entry with folder ID " + std::to_string(folderId) + " in '" + db.path() + "'");
  if (pick) {
    // Without this test a mistyped note ID could lead to changing the entry of another folder.
    if (std::find(ids.begin(), ids.end(), *pick) == ids.end())
      throw Failure("note " + notesdb::FormatNoteId(*pick) + " is not an entry of folder ID " +
                    std::to_string(folderId) + " (its entries: " + NoteList(ids) + ")");
    return {*pick};
  }
  return ids;
}

// The lock the archive library holds on the table (NSFDbNamedLock "lock": a flock of
// "<table>.lock" beside a file, an advisory lock of the server for a table on a PostgreSQL
// server) while it chooses a new folder ID and saves the entry; holding it while a folder ID
// is changed keeps a folder being created at the same moment, on any machine, from taking the
// same ID.
class CreationLock {
 public:
  explicit CreationLock(const Database& db) : db_(db.handle()) {
    Check(NSFDbNamedLock(db_, kName, 1), "cannot take the creation lock of '" + db.path() + "'");
  }
  ~CreationLock() { NSFDbNamedLock(db_, kName, 0); }
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;

 private:
  static constexpr const char* kName = "lock";
  NotesDbHandle db_;
};

// ---------------------------------------------------------------------------------------
// Commands

// Display width of UTF-8 text (code points), for aligning columns.
size_t Width(const std::string& s) {
  // Counts the bytes that do not continue a character, which have the form 10xxxxxx. "é" is two
  // bytes, C3 A9, and counts as 1.
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void ListEntries(const std::string& path) {
  Database db(path);
  std::vector<Entry> entries;
  for (NotesNoteId id : AllEntries(db)) entries.push_back(ReadEntry(db, id));
  if (entries.empty() && !notesdb::JsonOutput()) {
    std::cout << "no entries\n";
    return;
  }
  // By folder ID; entries without a valid one last.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.folderId.has_value() != b.folderId.has_value()) return a.folderId.has_value();
    return a.folderId.value_or(0) < b.folderId.value_or(0);
  });
  const size_t owner = FieldIndex("FolderOwnerName"), file = FieldIndex("DbFileName"),
               location = FieldIndex("DbLocation"), form = FieldIndex("FormName"),
               access = FieldIndex("ReadWriteAttrib");
  if (notesdb::JsonOutput()) {
    // The warnings of the table go to standard error, so that standard output stays JSON.
    nlohmann::json list = nlohmann::json::array();
    for (const Entry& e : entries) {
      list.push_back({{"folderId", e.folderId ? nlohmann::json(*e.folderId) : nlohmann::json()},
                      {"noteId", e.noteId},
                      {"readOnly", e.fields[access].shown[0] == '1'},
                      {"location", e.fields[location].shown[0] == '1' ? "mail-server" : "local"},
                      {"form", e.fields[form].shown},
                      {"database", e.fields[file].shown},
                      {"owner", e.fields[owner].shown}});
      if (!e.folderId)
        std::cerr << "notesdb: warning: note " << notesdb::FormatNoteId(e.noteId)
                  << " has no folder ID of 0 or more; the archive leaves it out\n";
    }
    std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return;
  }
  std::vector<std::vector<std::string>> rows = {
      {"FOLDER", "NOTE", "ACCESS", "LOCATION", "FORM", "DATABASE", "OWNER"}};
  for (const Entry& e : entries) {
    auto value = [&](size_t i) { return Printable(e.fields[i].shown); };
    const bool readOnly = e.fields[access].shown[0] == '1';
    const bool remote = e.fields[location].shown[0] == '1';
    rows.push_back({e.folderId ? std::to_string(*e.folderId) : "-", std::to_string(e.noteId),
                    readOnly ? "read-only" : "read-write", remote ? "mail-server" : "local",
                    value(form), value(file), value(owner)});
  }
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line += std::string(widths[c] - Width(row[c]) + 2, ' ');
    }
    std::cout << line << "\n";
  }
  std::map<int32_t, std::vector<NotesNoteId>> byId;
  size_t valid = 0;
  for (const Entry& e : entries) {
    if (e.folderId) {
      byId[*e.folderId].push_back(e.noteId);
      ++valid;
    } else {
      std::cout << "warning: note " << notesdb::FormatNoteId(e.noteId)
                << " has no folder ID of 0 or more; the archive leaves it out\n";
    }
  }
  for (auto& [id, notes] : byId) {
    if (notes.size() < 2) continue;
    std::sort(notes.begin(), notes.end());
    std::cout << "warning: folder ID " << id << " is carried by notes " << NoteList(notes)
              << "; lookups use note " << notesdb::FormatNoteId(notes.back()) << "\n";
  }
  std::cout << valid << (valid == 1 ? " entry" : " entries");
  if (valid != entries.size()) std::cout << " (" << entries.size() - valid << " invalid)";
  std::cout << "\n";
}

std::string DescribeStored(const StoredItem& s) {
  if (!s.present) return "(missing)";
  if (s.type == NOTES_TYPE_NUMBER) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", s.number);
    // Looks for the fewest digits that convert back to exactly the same number, so 0.1 shows as
    // 0.1 and not as 0.10000000000000001. If none does, as with a NaN, the 17-digit form made
    // above stays.
    for (int precision = 1; precision <= 17; ++precision) {
      char shorter[64];
      std::snprintf(shorter, sizeof shorter, "%.*g", precision, s.number);
      if (std::strtod(shorter, nullptr) == s.number) {
        std::snprintf(buf, sizeof buf, "%s", shorter);
        break;
      }
    }
    return std::string("number ") + buf;
  }
  if (s.type == NOTES_TYPE_TEXT || s.type == NOTES_TYPE_TEXT_LIST)
    return notesdb::DataTypeName(s.type) + " \"" + Printable(s.text) + "\"";
  return notesdb::DataTypeName(s.type);
}

bool IsKnownItem(const char* name) {
  for (const Field& f : kFields) {
    // Ignores case, so an item spelled differently from the table is not listed a second time
    // under "other items".
    if (strcasecmp(f.item, name) == 0) return true;
  }
  return false;
}

// Prints for each known field what is stored and, where it differs, what the archive makes of it.
// The caller decides usedByLookups, because one note alone cannot tell whether others carry the
// same ID.
void ShowOne(const Database& db, NotesNoteId id, int32_t folderId, bool usedByLookups) {
  Note note(db, id);
  std::cout << "folder " << folderId << ": note " << notesdb::FormatNoteId(id);
  if (!usedByLookups) std::cout << " (another entry with this ID is the one lookups use)";
  std::cout << "\n";
  for (const Field& f : kFields) {
    const StoredItem stored = ReadStored(note.handle(), f.item);
    const Reading reading = ReadField(note.handle(), f);
    std::string line = "  " + std::string(f.item);
    // Aligns the values at column 18 after the indent. The longest name, "PostProcessAgent", has
    // 16 characters; a name longer than 18 would make this unsigned subtraction wrap around.
    line += std::string(18 - std::strlen(f.item), ' ') + DescribeStored(stored);
    // A missing item is not reported as a wrong type, since DescribeStored already says
    // "(missing)".
    const bool typeOk = !stored.present || stored.type == (f.kind == Kind::kFolderId ? NOTES_TYPE_NUMBER
                                                                                    : NOTES_TYPE_TEXT);
    if (f.kind == Kind::kSwitch) {
      line += "  = " + reading.shown;
    }
    if (!typeOk) line += "  (not of the type the archive writes)";
    if (!reading.remark.empty()) line += "  (" + reading.remark + ")";
    // Compares the full stored text, not the reading, which is already limited to maxBytes: a
    // 64-byte "FormName" is reported as cut at 63.
    if (f.kind == Kind::kText && stored.text.size() > f.maxBytes)
      line += "  (longer than the " + std::to_string(f.maxBytes) + " bytes the archive reads: cut)";
    std::cout << line << "\n";
  }
  // Items the archive does not use, by name and type.
  NotesBlockRef item{}, value{};
  uint16_t type = 0;
  uint32_t length = 0;
  bool header = false;
  // The null name asks for items of any name, and the loop steps through all of them.
  NotesStatus s = NSFItemInfo(note.handle(), nullptr, 0, &item, &type, &value, &length);
  while (s == NOTES_OK) {
    char name[NOTES_MAX_ITEM_NAME + 1] = {};
    NSFItemQuery(note.handle(), item, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!IsKnownItem(name)) {
      // The heading is printed with the first unknown item, so a note that has none shows no empty
      // section.
      if (!header) std::cout << "  other items:\n";
      header = true;
      std::cout << "    " << Printable(name) << "  " << notesdb::DataTypeName(type) << ", "
                << length << " bytes\n";
    }
    // Copied because the next call reads the old position and writes the new one into item.
    const NotesBlockRef previous = item;
    s = NSFItemInfoNext(note.handle(), previous, nullptr, 0, &item, &type, &value, &length);
  }
  // Running out of items is reported as "not found" and is the normal end. Any other status means
  // that the listing is incomplete, and it throws.
  if ((s & NOTES_ERR_MASK) != NOTES_ERR_ITEM_NOT_FOUND) Check(s, "cannot read the items");
}

void ShowEntry(const std::string& path, int32_t folderId, const std::optional<NotesNoteId>& pick) {
  Database db(path);
  std::vector<NotesNoteId> ids = FindEntries(db, folderId, pick);
  // With --note, ids holds only the picked entry, so the full list is fetched again to find the
  // last one. If notes 10 and 20 share an ID and 10 is picked, it is marked as not the one lookups
  // use.
  const std::vector<NotesNoteId> all = pick ? EntriesWithFolderId(db, folderId) : ids;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) std::cout << "\n";
    ShowOne(db, ids[i], folderId, ids[i] == all.back());
  }
}

// The value to write, checked against the field's kind before anything is opened.
struct NewValue {
  std::string text;
  double number = 0;
};

NewValue CheckValue(const Field& f, const std::string& value) {
  NewValue v;
  switch (f.kind) {
    case Kind::kFolderId:
      v.number = ParseFolderId(value, "value for FolderId");
      return v;
    case Kind::kSwitch:
      // Stricter than reading: "01" would be read back as 1, but only the two forms the archive
      // writes are accepted.
      if (value != "0" && value != "1")
        throw UsageError("bad value '" + value + "' for " + f.item + " (0: " + f.off + ", 1: " +
                         f.on + ")");
      v.text = value;
      return v;
    case Kind::kText:
      if (value.empty() && !f.mayBeEmpty)
        throw UsageError(std::string(f.item) + " cannot be empty");
      // The limit counts bytes, not characters: 32 letters of two bytes each make 64 and are
      // refused for a limit of 63.
      if (value.size() > f.maxBytes)
        throw UsageError("value for " + std::string(f.item) + " is " + std::to_string(value.size()) +
                         " bytes long; at most " + std::to_string(f.maxBytes) + " are read back");
      // In Notes paths "!!" separates the server from the file, and this field holds only the
      // file.
      if (std::strcmp(f.item, "DbFileName") == 0 && value.find("!!") != std::string::npos)
        throw UsageError("DbFileName is a file name without server; DbLocation says where it lies");
      v.text = value;
      return v;
  }
  return v;
}

// Changes one field in a fixed order: check the input, open the table, take the lock if needed,
// find the one entry, rule out a duplicate ID, write the item, save. Each refusal throws before
// Save.
void SetField(const std::string& path, int32_t folderId, const std::string& fieldName,
              const std::string& value, const std::optional<NotesNoteId>& pick) {
  const Field& f = FindField(fieldName);
  const NewValue v = CheckValue(f, value);
  Database db(path);
  // Taken only when the ID changes, and before the searches below, so that the test for a free ID
  // and the save happen under one lock. Being declared before note, it is released only after the
  // note is gone.
  std::unique_ptr<CreationLock> lock;
  if (f.kind == Kind::kFolderId) lock = std::make_unique<CreationLock>(db);
  std::vector<NotesNoteId> ids = FindEntries(db, folderId, pick);
  // Changing the first of several would be arbitrary. With --note the list holds one entry, so
  // this test passes.
  if (ids.size() > 1)
    throw Failure("folder ID " + std::to_string(folderId) + " is carried by several entries (" +
                  NoteList(ids) + "); pick one with --note");
  const NotesNoteId target = ids[0];
  if (f.kind == Kind::kFolderId) {
    std::vector<NotesNoteId> holders = EntriesWithFolderId(db, static_cast<int32_t>(v.number));
    // The entry itself does not count as a conflict, so setting the ID it already has is allowed.
    holders.erase(std::remove(holders.begin(), holders.end(), target), holders.end());
    if (!holders.empty())
      throw Failure("folder ID " + value + " already exists (note " + NoteList(holders) +
                    "); the entry is unchanged");
  }
  Note note(db, target);
  const std::string what = std::string("cannot set ") + f.item;
  if (f.kind == Kind::kFolderId) {
    Check(NSFItemSetNumber(note.handle(), f.item, &v.number), what);
  } else if (std::strcmp(f.item, "FolderOwnerName") == 0) {
    // The translated length is passed on as returned, so the item gets exactly the bytes that
    // OSTranslate wrote.
    char owner[1025] = "";
    const uint16_t n = OSTranslate(NOTES_XLATE_NATIVE_TO_NOTES, v.text.c_str(),
                                   static_cast<uint16_t>(v.text.size()), owner, sizeof owner - 1);
    Check(NSFItemSetText(note.handle(), f.item, owner, n), what);
  } else {
    Check(NSFItemSetText(note.handle(), f.item, v.text.c_str(), static_cast<uint32_t>(v.text.size())),
          what);
  }
  // The item was changed only in the open note; this call stores it in the database.
  note.Save();
  // Names the folder by the ID it was found under: changing 5 to 9 reports field FolderId of
  // folder 5 set to "9".
  std::cout << "set " << f.item << " of folder " << folderId << " (note "
            << notesdb::FormatNoteId(target) << ") to \"" << Printable(value) << "\"\n";
}

// An option that was not given leaves its string empty, which becomes "no pick".
std::optional<NotesNoteId> PickedNote(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return notesdb::ParseNoteId(text);
}

}  // namespace

void RegisterFolderCommands(CLI::App& app) {
  auto* folder = app.add_subcommand(
      "folder", "List, show and change the entries of the archive's folder ID table");
  // Requires exactly one of the subcommands below, so "folder" alone is a usage error.
  folder->require_subcommand(1);
  {
    auto* cmd = folder->add_subcommand(
        "list", "One line per entry: folder ID, note ID, read-only mark, location, form, "
                "database and owner, as the archive reads them; then warnings about duplicate "
                "and invalid folder IDs");
    auto path = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the folder ID table database")->required();
    cmd->callback([=] { ListEntries(*path); });
  }
  {
    auto* cmd = folder->add_subcommand(
        "show", "Every item of the entry of a folder ID, as stored and as the archive reads "
                "it (all entries when several carry the ID)");
    auto path = std::make_shared<std::string>();
    // Kept as text and converted by ParseFolderId, so that a bad number gets the message that
    // states the allowed range.
    auto id = std::make_shared<std::string>();
    auto note = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the folder ID table database")->required();
    cmd->add_option("folderid", *id, "Folder ID (0 to 2147483647)")->required();
    cmd->add_option("--note", *note, "Only the entry with this note ID (when several carry the ID)");
    // Both conversions run before ShowEntry is entered, so wrong arguments are reported without
    // opening the database.
    cmd->callback([=] { ShowEntry(*path, ParseFolderId(*id, "folder ID"), PickedNote(*note)); });
  }
  {
    std::string fields;
    // The help is built from the same table that the checks use, so a new row in kFields appears
    // here with its limits.
    for (const Field& f : kFields) {
      fields += std::string("\n  ") + f.item + " (" + f.alias + "): ";
      switch (f.kind) {
        case Kind::kFolderId: fields += "number 0-2147483647, not used by another entry"; break;
        case Kind::kSwitch: fields += std::string("0 ") + f.off + ", 1 " + f.on; break;
        case Kind::kText:
          fields += "text, at most " + std::to_string(f.maxBytes) + " bytes" +
                    (f.mayBeEmpty ? "" : ", not empty");
          break;
      }
    }
    auto* cmd = folder->add_subcommand(
        "set", "Change one field of the entry of a folder ID and save the entry");
    cmd->footer("Fields (item name or short name, without regard to case):" + fields +
                "\nA refused change leaves the entry as it was.\n"
                "Exit status: 0 success, 1 an operation failed, 2 wrong usage.\n");
    auto path = std::make_shared<std::string>();
    auto id = std::make_shared<std::string>();
    auto field = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    auto note = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the folder ID table database")->required();
    cmd->add_option("folderid", *id, "Folder ID of the entry (0 to 2147483647)")->required();
    cmd->add_option("field", *field, "Field to change (see above)")->required();
    cmd->add_option("value", *value, "New value")->required();
    cmd->add_option("--note", *note, "The entry with this note ID, when several carry the folder ID");
    cmd->callback([=] {
      // The field and value go on as typed; SetField checks them itself before it opens the
      // database.
      SetField(*path, ParseFolderId(*id, "folder ID"), *field, *value, PickedNote(*note));
    });
  }
}
