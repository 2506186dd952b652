// Shared helpers of the notesdb commands (see notesdb.h).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "notesdb.h"

namespace notesdb {

// Turns library statuses into exceptions, ties database and note handles to object lifetimes, and
// converts IDs, access levels, note classes, data types and times to text or back. A failed
// library call goes through Check, which throws Failure with the wording built by StatusText,
// while text the parsers refuse throws UsageError. Notes are opened or created through the handle
// of a Database that already exists, and ForEachNote walks the same handle to pass note IDs to a
// callback.
std::string StatusText(NotesStatus status) {
  char text[256];
  OSLoadString(status, text, sizeof text);
  // Bits outside NOTES_ERR_MASK are dropped from the printed number only; OSLoadString above gets
  // the whole status.
  return std::string(text) + " (status " + std::to_string(status & NOTES_ERR_MASK) + ")";
}

void Check(NotesStatus status, const std::string& what) {
  if (status != NOTES_OK) throw Failure(what + ": " + StatusText(status));
}

// If the open fails, Check throws from the constructor, so the destructor does not run and nothing
// is closed.
Database::Database(const std::string& path) : path_(path) {
  Check(NSFDbOpen(path.c_str(), &db_), "cannot open database '" + path + "'");
}

Database::~Database() {
  if (db_ != NOTES_NULL_HANDLE) NSFDbClose(db_);
}

Note::Note(const Database& db, NotesNoteId id) {
  Check(NSFNoteOpen(db.handle(), id, 0, &note_),
        "cannot open note " + FormatNoteId(id) + " in '" + db.path() + "'");
}

Note::Note(const Database& db) {
  Check(NSFNoteCreate(db.handle(), &note_), "cannot create a note in '" + db.path() + "'");
}

Note::~Note() {
  if (note_ != NOTES_NULL_HANDLE) NSFNoteClose(note_);
}

NotesNoteId Note::id() const {
  NotesNoteId id = 0;
  NSFNoteGetId(note_, &id);
  return id;
}

void Note::Save() { Check(NSFNoteUpdate(note_, 0), "cannot save the note"); }

// Returns how many IDs were visited. An exception thrown by visit ends the walk and still frees
// the table through the guard.
size_t ForEachNote(const Database& db, const std::function<void(NotesNoteId)>& visit) {
  NotesTime since{};
  NotesMemHandle table = NOTES_NULL_HANDLE;
  NotesStatus s = NSFDbGetModifiedNoteTable(db.handle(), NOTES_CLASS_ALL, &since, nullptr, &table);
  // Must come before Check, which would turn a database without matching notes into a Failure. The
  // mask is needed because the status may carry other bits.
  if ((s & NOTES_ERR_MASK) == NOTES_ERR_NO_MODIFIED_NOTES) return 0;
  Check(s, "cannot list the notes of '" + db.path() + "'");
  // Declared after Check, so it only ever destroys a table the library has delivered.
  struct TableGuard {
    NotesMemHandle table;
    ~TableGuard() { IDDestroyTable(table); }
  } guard{table};
  size_t count = 0;
  NotesNoteId id = 0;
  // 1 starts the scan and 0 continues it from the ID found last. The callback gets a copy of id,
  // so it cannot disturb the position.
  for (int more = IDScan(table, 1, &id); more; more = IDScan(table, 0, &id)) {
    visit(id);
    ++count;
  }
  return count;
}

NotesNoteId ParseNoteId(const std::string& text) {
  // strtoull would skip leading blanks and accept a sign, and it negates modulo 2^64:
  // "-18446744073709551615" would come out as the valid-looking ID 1.
  if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
    throw UsageError("bad note ID '" + text + "' (a number, decimal or 0x-hex)");
  // strtoull sets errno on overflow but does not clear it on success, so an older error would look
  // like a bad number.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // Refuses trailing characters, 0 and anything wider than 32 bits; 4294967296 fails here instead
  // of being cut to 0 by the cast below.
  if (errno != 0 || end == text.c_str() || *end != '\0' || v == 0 || v > UINT32_MAX)
    throw UsageError("bad note ID '" + text + "' (a number, decimal or 0x-hex)");
  return static_cast<NotesNoteId>(v);
}

// Gives both notations, so 2302 becomes "2302 (0x8FE)".
std::string FormatNoteId(NotesNoteId id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u (0x%X)", id, id);
  return buf;
}

namespace {
// The index is the level number, so the order is fixed, and there must be an entry for each level
// up to NOTES_ACCESS_MANAGER.
const char* const kLevelNames[] = {"no-access", "depositor", "reader",  "author",
                                   "editor",    "designer",  "manager"};

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, hence the step through unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// A single digit is taken as the level itself, so "3" and "Author" both give 3. Names are compared
// without regard to case.
uint16_t ParseAccessLevel(const std::string& text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') return static_cast<uint16_t>(text[0] - '0');
  const std::string lower = Lower(text);
  for (uint16_t i = 0; i <= NOTES_ACCESS_MANAGER; ++i) {
    if (lower == kLevelNames[i]) return i;
  }
  if (lower == "noaccess" || lower == "none") return NOTES_ACCESS_NONE;
  throw UsageError("bad access level '" + text +
                   "' (0-6, or no-access, depositor, reader, author, editor, designer, manager)");
}

const char* AccessLevelName(uint16_t level) {
  return level <= NOTES_ACCESS_MANAGER ? kLevelNames[level] : "unknown";
}

// Joins the names of the set bits with "+" in table order, for example "document+form". The hex
// form appears only when no bit of the table is set.
std::string NoteClassName(uint16_t noteClass) {
  static const struct {
    uint16_t bit;
    const char* name;
  } kClasses[] = {
      {NOTES_CLASS_DOCUMENT, "document"}, {NOTES_CLASS_INFO, "info"},
      {NOTES_CLASS_FORM, "form"},         {NOTES_CLASS_VIEW, "view"},
      {NOTES_CLASS_ICON, "icon"},         {NOTES_CLASS_DESIGN, "design"},
      {NOTES_CLASS_ACL, "acl"},           {NOTES_CLASS_HELP_INDEX, "help-index"},
      {NOTES_CLASS_HELP, "help"},         {NOTES_CLASS_AGENT, "agent"},
      {NOTES_CLASS_FIELD, "field"},       {NOTES_CLASS_REPLFORMULA, "replication-formula"},
      {NOTES_CLASS_PRIVATE, "private"},
  };
  std::string out;
  for (const auto& c : kClasses) {
    if (noteClass & c.bit) out += (out.empty() ? "" : "+") + std::string(c.name);
  }
  if (out.empty()) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", noteClass);
    out = buf;
  }
  return out;
}

std::string DataTypeName(uint16_t dataType) {
  switch (dataType) {
    case NOTES_TYPE_COMPOSITE: return "rich-text";
    case NOTES_TYPE_OBJECT: return "object";
    case NOTES_TYPE_USERDATA: return "user-data";
    case NOTES_TYPE_NUMBER: return "number";
    case NOTES_TYPE_TIME: return "time";
    case NOTES_TYPE_TEXT: return "text";
    case NOTES_TYPE_TEXT_LIST: return "text-list";
    case NOTES_TYPE_FORMULA: return "formula";
    default: break;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "type-0x%04X", dataType);
  return buf;
}

// Gives local time, "-" when both words are zero and "?" when the library cannot convert the
// value.
std::string FormatTime(const NotesTime& time) {
  if (time.word[0] == 0 && time.word[1] == 0) return "-";
  NotesTimeFields f{};
  if (TimeGMToLocal(&time, &f) != NOTES_OK) return "?";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return buf;
}

std::string FormatTimeIso(const NotesTime& time) {
  if (time.word[0] == 0 && time.word[1] == 0) return "";
  NotesTimeFields f{};
  if (TimeGMToLocal(&time, &f) != NOTES_OK) return "";
  const int offset = f.utcOffsetMinutes < 0 ? -f.utcOffsetMinutes : f.utcOffsetMinutes;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", f.year, f.month, f.day,
                f.hour, f.minute, f.second, f.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return buf;
}

bool& JsonOutput() {
  static bool json = false;
  return json;
}

}  // namespace notesdb
