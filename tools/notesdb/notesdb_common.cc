// Shared helpers of the notesdb commands (see notesdb.h).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "notesdb.h"

namespace notesdb {

std::string StatusText(STATUS status) {
  char text[256];
  OSLoadString(status, text, sizeof text);
  return std::string(text) + " (status " + std::to_string(status & ERR_MASK) + ")";
}

void Check(STATUS status, const std::string& what) {
  if (status != NOERROR) throw Failure(what + ": " + StatusText(status));
}

Database::Database(const std::string& path) : path_(path) {
  Check(NSFDbOpen(path.c_str(), &db_), "cannot open database '" + path + "'");
}

Database::~Database() {
  if (db_ != NULLHANDLE) NSFDbClose(db_);
}

Note::Note(const Database& db, NOTEID id) {
  Check(NSFNoteOpen(db.handle(), id, 0, &note_),
        "cannot open note " + FormatNoteId(id) + " in '" + db.path() + "'");
}

Note::Note(const Database& db) {
  Check(NSFNoteCreate(db.handle(), &note_), "cannot create a note in '" + db.path() + "'");
}

Note::~Note() {
  if (note_ != NULLHANDLE) NSFNoteClose(note_);
}

NOTEID Note::id() const {
  NOTEID id = 0;
  NSFNoteGetId(note_, &id);
  return id;
}

void Note::Save() { Check(NSFNoteUpdate(note_, 0), "cannot save the note"); }

size_t ForEachNote(const Database& db, const std::function<void(NOTEID)>& visit) {
  TIMEDATE since{};
  MEMHANDLE table = NULLHANDLE;
  STATUS s = NSFDbGetModifiedNoteTable(db.handle(), NOTE_CLASS_ALL, &since, nullptr, &table);
  if ((s & ERR_MASK) == ERR_NO_MODIFIED_NOTES) return 0;
  Check(s, "cannot list the notes of '" + db.path() + "'");
  struct TableGuard {
    MEMHANDLE table;
    ~TableGuard() { IDDestroyTable(table); }
  } guard{table};
  size_t count = 0;
  NOTEID id = 0;
  for (int more = IDScan(table, 1, &id); more; more = IDScan(table, 0, &id)) {
    visit(id);
    ++count;
  }
  return count;
}

NOTEID ParseNoteId(const std::string& text) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
    throw UsageError("bad note ID '" + text + "' (a number, decimal or 0x-hex)");
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v == 0 || v > UINT32_MAX)
    throw UsageError("bad note ID '" + text + "' (a number, decimal or 0x-hex)");
  return static_cast<NOTEID>(v);
}

std::string FormatNoteId(NOTEID id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u (0x%X)", id, id);
  return buf;
}

namespace {
const char* const kLevelNames[] = {"no-access", "depositor", "reader",  "author",
                                   "editor",    "designer",  "manager"};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

uint16_t ParseAccessLevel(const std::string& text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') return static_cast<uint16_t>(text[0] - '0');
  const std::string lower = Lower(text);
  for (uint16_t i = 0; i <= ACCESS_MANAGER; ++i) {
    if (lower == kLevelNames[i]) return i;
  }
  if (lower == "noaccess" || lower == "none") return ACCESS_NONE;
  throw UsageError("bad access level '" + text +
                   "' (0-6, or no-access, depositor, reader, author, editor, designer, manager)");
}

const char* AccessLevelName(uint16_t level) {
  return level <= ACCESS_MANAGER ? kLevelNames[level] : "unknown";
}

std::string NoteClassName(uint16_t noteClass) {
  static const struct {
    uint16_t bit;
    const char* name;
  } kClasses[] = {
      {NOTE_CLASS_DOCUMENT, "document"}, {NOTE_CLASS_INFO, "info"},
      {NOTE_CLASS_FORM, "form"},         {NOTE_CLASS_VIEW, "view"},
      {NOTE_CLASS_ICON, "icon"},         {NOTE_CLASS_DESIGN, "design"},
      {NOTE_CLASS_ACL, "acl"},           {NOTE_CLASS_HELP_INDEX, "help-index"},
      {NOTE_CLASS_HELP, "help"},         {NOTE_CLASS_AGENT, "agent"},
      {NOTE_CLASS_FIELD, "field"},       {NOTE_CLASS_REPLFORMULA, "replication-formula"},
      {NOTE_CLASS_PRIVATE, "private"},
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
    case TYPE_COMPOSITE: return "rich-text";
    case TYPE_OBJECT: return "object";
    case TYPE_USERDATA: return "user-data";
    case TYPE_NUMBER: return "number";
    case TYPE_TIME: return "time";
    case TYPE_TEXT: return "text";
    case TYPE_TEXT_LIST: return "text-list";
    case TYPE_FORMULA: return "formula";
    default: break;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "type-0x%04X", dataType);
  return buf;
}

std::string FormatTime(const TIMEDATE& time) {
  if (time.innards[0] == 0 && time.innards[1] == 0) return "-";
  TIMEFIELDS f{};
  if (TimeGMToLocal(&time, &f) != NOERROR) return "?";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return buf;
}

}  // namespace notesdb
