// notesdb commands on the items of one note: dump every item of a name (text, text lists,
// numbers, times, attachments, formulas, rich text record by record, or hex), set an item,
// delete one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "notesdb.h"
#include "rich_text_dump.h"

namespace {

using notesdb::Check;
using notesdb::Database;
using notesdb::Failure;
using notesdb::Note;

// Reads a 16-bit word with the low byte first: the bytes 34 12 give 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to 32 unsigned bits before the shift; as a plain int, a top byte of 0x80 or
// more would be shifted into the sign bit.
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The value bytes of an item (type word first), locked for as long as it lives.
class LockedValue {
 public:
  // Throwing here means the destructor won't run, so only a lock that succeeded is undone.
  explicit LockedValue(NotesBlockRef block) : block_(block) {
    bytes_ = static_cast<const uint8_t*>(NotesBlockLock(block));
    if (bytes_ == nullptr) throw Failure("cannot read an item value");
  }
  ~LockedValue() { NotesBlockUnlock(block_); }
  // A copy would unlock the same block a second time.
  LockedValue(const LockedValue&) = delete;
  LockedValue& operator=(const LockedValue&) = delete;
  const uint8_t* bytes() const { return bytes_; }

 private:
  NotesBlockRef block_;
  const uint8_t* bytes_ = nullptr;
};

// Writes the readable form of one value; false when it is damaged.
bool DumpValue(uint16_t type, const uint8_t* v, uint32_t n, std::ostream& out) {
  // n counts the type word, and DumpItems calls this only with n of at least 2, so n - 2 can't
  // wrap below zero. A break leads to the damage message after the switch; cases that print a
  // value return by themselves.
  switch (type) {
    case NOTES_TYPE_TEXT:
      out << "  " << std::string(reinterpret_cast<const char*>(v + 2), n - 2) << "\n";
      return true;
    case NOTES_TYPE_TEXT_LIST: {
      if (n < 4) break;
      const uint16_t count = U16(v + 2);
      // After the type word come the count, one length word per entry, then the texts back to
      // back. With two entries of 3 and 1 bytes, pos starts at 4 + 2 * 2 = 8, the texts lie at 8
      // and 11, and the value needs 12 bytes.
      uint64_t pos = 4 + uint64_t{count} * 2;
      if (pos > n) break;
      for (uint16_t i = 0; i < count; ++i) {
        const uint16_t len = U16(v + 4 + 2 * i);
        // The lengths come from the stored value, so each one is checked against n before its text
        // is read. The 64-bit pos keeps the sum from wrapping.
        if (pos + len > n) return false;
        out << "  [" << i << "] " << std::string(reinterpret_cast<const char*>(v + pos), len)
            << "\n";
        pos += len;
      }
      return true;
    }
    case NOTES_TYPE_NUMBER: {
      // Two bytes of type word and eight of the double.
      if (n < 10) break;
      double d;
      // The number starts two bytes into the value and may not be aligned for a double, hence the
      // copy.
      std::memcpy(&d, v + 2, sizeof d);
      char buf[64];
      // This 17-digit form stays in place when no shorter one compares equal, as with a NaN, which
      // is not equal even to itself.
      std::snprintf(buf, sizeof buf, "%.17g", d);
      // The shortest form that reads back the same.
      for (int precision = 1; precision <= 17; ++precision) {
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, d);
        if (std::strtod(shorter, nullptr) == d) {
          std::snprintf(buf, sizeof buf, "%s", shorter);
          break;
        }
      }
      out << "  " << buf << "\n";
      return true;
    }
    case NOTES_TYPE_TIME: {
      if (n < 10) break;
      NotesTime t{{U32(v + 2), U32(v + 6)}};
      out << "  " << notesdb::FormatTime(t) << "\n";
      return true;
    }
    case NOTES_TYPE_OBJECT: {
      if (n < NOTES_FILEOBJECT_SIZE) break;
      const uint16_t name_len = U16(v + NOTES_FILEOBJECT_OFFSET_NAME_LENGTH);
      // The name length is stored data too. It is added in 32 bits so that the sum can't wrap
      // before the comparison with n.
      if (NOTES_FILEOBJECT_OFFSET_NAME + uint32_t{name_len} > n) break;
      const uint16_t compression = U16(v + NOTES_FILEOBJECT_OFFSET_COMPRESSION);
      // Only the descriptor held in the item is shown; the file's contents are not fetched. A
      // compression code other than the two known here prints as "?" and does not count as damage.
      out << "  file \""
          << std::string(reinterpret_cast<const char*>(v + NOTES_FILEOBJECT_OFFSET_NAME), name_len)
          << "\" size " << U32(v + NOTES_FILEOBJECT_OFFSET_FILE_SIZE) << " stored "
          << (compression == NOTES_COMPRESS_ZLIB ? "zlib" : compression == NOTES_COMPRESS_NONE ? "plain" : "?")
          << " object " << U32(v + NOTES_FILEOBJECT_OFFSET_OBJECT_ID) << "\n";
      return true;
    }
    case NOTES_TYPE_COMPOSITE:
      return notesdb::DumpRichText(v, n, out);
    case NOTES_TYPE_FORMULA: {
      // The compiled bytes shown as formula text, then as hex.
      std::vector<char> text(256);
      uint32_t full = 0;
      NotesStatus st = NSFFormulaDecompile(v + 2, n - 2, text.data(), static_cast<uint32_t>(text.size()), &full);
      // On a buffer that is too small, full gives the length needed. A text of 300 characters gets
      // 301 bytes on the second try, the extra one for the NUL that printing text.data() relies
      // on.
      if ((st & NOTES_ERR_MASK) == NOTES_ERR_BUFFER_TOO_SMALL) {
        text.resize(full + 1);
        st = NSFFormulaDecompile(v + 2, n - 2, text.data(), static_cast<uint32_t>(text.size()), &full);
      }
      if (st == NOTES_OK) {
        out << "  formula: " << text.data() << "\n";
      } else {
        out << "  formula cannot be read: " << notesdb::StatusText(st) << "\n";
      }
      notesdb::DumpHex(v, n, out);
      return st == NOTES_OK;
    }
    default:
      // A type without a decoder here is not damage, so the item counts as shown.
      notesdb::DumpHex(v, n, out);
      return true;
  }
  out << "  (value damaged: shorter than its type needs)\n";
  return false;
}

// A note can hold several items of one name, and this walks them all: NSFItemInfo finds the first
// and NSFItemInfoNext each later one. With hex set, DumpValue isn't called, so the contents are
// not judged and damaged stays false.
void DumpItems(const std::string& path, NotesNoteId id, const std::string& name, bool hex) {
  Database db(path);
  Note note(db, id);
  std::vector<NotesBlockRef> items;
  NotesBlockRef item, value;
  uint16_t type = 0;
  uint32_t length = 0;
  NotesStatus s = NSFItemInfo(note.handle(), name.c_str(), NOTES_NAME_NUL_TERMINATED, &item, &type,
                         &value, &length);
  // On this first lookup "not found" means the name doesn't exist and is an error; after the loop
  // the same status is the normal end of the walk. Any other error skips the loop and is raised by
  // the Check behind it.
  if ((s & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND)
    throw Failure("note " + notesdb::FormatNoteId(id) + " has no item '" + name + "'");
  size_t index = 0;
  bool damaged = false;
  while (s == NOTES_OK) {
    char real_name[NOTES_MAX_ITEM_NAME + 1] = {};
    uint16_t flags = 0;
    Check(NSFItemQuery(note.handle(), item, real_name, sizeof real_name, nullptr, &flags, nullptr,
                       nullptr, nullptr),
          "cannot read item '" + name + "'");
    std::printf("%s [%zu]: %s, %u bytes, flags 0x%04X\n", real_name, ++index,
                notesdb::DataTypeName(type).c_str(), length, flags);
    // The heading goes through stdio and the value through std::cout. Flushing each before the
    // other writes keeps every heading above its own value.
    std::fflush(stdout);
    // A value too short to hold its type word shows only its heading. This guard is also what
    // DumpValue relies on when it subtracts 2 from the length.
    if (length >= 2) {
      LockedValue v(value);
      if (hex) {
        notesdb::DumpHex(v.bytes(), length, std::cout);
      } else if (!DumpValue(type, v.bytes(), length, std::cout)) {
        // Damage is only noted here, so the remaining items of the name are still shown; the
        // failure is thrown after the loop.
        damaged = true;
      }
    }
    std::cout.flush();
    // The next call writes its answer into item, so the current position is passed from a separate
    // copy.
    NotesBlockRef previous = item;
    s = NSFItemInfoNext(note.handle(), previous, name.c_str(), NOTES_NAME_NUL_TERMINATED, &item,
                        &type, &value, &length);
  }
  if ((s & NOTES_ERR_MASK) != NOTES_ERR_ITEM_NOT_FOUND) Check(s, "cannot read item '" + name + "'");
  if (damaged) throw Failure("item '" + name + "' is damaged (see above)");
}

// The whole text has to be a number. "12x" leaves end on the x, and "1e999" overflows and sets
// errno, which is cleared first because strtod doesn't reset it. Empty text needs its own test,
// since end would then sit on the terminating NUL just as after a full match.
double ParseNumber(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || *end != '\0')
    throw notesdb::UsageError("bad number '" + text + "'");
  return d;
}

// The item is changed on the note in memory and reaches the database only at the Save shared by
// all branches. An exception before that drops the change and leaves the stored note as it was.
void SetItem(const std::string& path, NotesNoteId id, const std::string& name, const std::string& type,
             const std::vector<std::string>& values) {
  if (name.empty() || name.size() > NOTES_MAX_ITEM_NAME)
    throw notesdb::UsageError("bad item name '" + name + "'");
  if (type != "text-list" && values.size() != 1)
    throw notesdb::UsageError("a " + type + " item takes one value");
  // Parsed before the database is opened, so a bad number costs no more than a usage error.
  const double number = type == "number" ? ParseNumber(values[0]) : 0;
  Database db(path);
  Note note(db, id);
  const std::string what = "cannot set item '" + name + "'";
  if (type == "text") {
    Check(NSFItemSetText(note.handle(), name.c_str(), values[0].c_str(),
                         static_cast<uint32_t>(values[0].size())),
          what);
  } else if (type == "text-list") {
    // The count is passed as 16 bits: 65536 values would arrive as 0.
    if (values.size() > 0xFFFF) throw notesdb::UsageError("too many values");
    std::vector<const char*> entries;
    // The pointers refer to the strings in values, which must stay unchanged until the call below
    // is done.
    for (const auto& v : values) entries.push_back(v.c_str());
    Check(NSFItemSetTextList(note.handle(), name.c_str(), entries.data(),
                             static_cast<uint16_t>(entries.size())),
          what);
  } else if (type == "number") {
    Check(NSFItemSetNumber(note.handle(), name.c_str(), &number), what);
  } else {  // rich-text: the records of a composite-data file replace the item
    // The old item goes first, so that the file's records replace it. Having no such item is fine.
    // If the file then can't be added, Check throws before Save and the stored item survives.
    NotesStatus s = NSFItemDelete(note.handle(), name.c_str(), NOTES_NAME_NUL_TERMINATED);
    if ((s & NOTES_ERR_MASK) != NOTES_ERR_ITEM_NOT_FOUND) Check(s, what);
    Check(MailAddMessageBodyComposite(note.handle(), name.c_str(), values[0].c_str()),
          what + " from '" + values[0] + "'");
  }
  note.Save();
  std::cout << "set item '" << name << "' of note " << notesdb::FormatNoteId(id) << "\n";
}

// Unlike the replacing in SetItem, deleting a name the note doesn't have is a failure, and the
// note is then not saved.
void DeleteItem(const std::string& path, NotesNoteId id, const std::string& name) {
  Database db(path);
  Note note(db, id);
  NotesStatus s = NSFItemDelete(note.handle(), name.c_str(), NOTES_NAME_NUL_TERMINATED);
  if ((s & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND)
    throw Failure("note " + notesdb::FormatNoteId(id) + " has no item '" + name + "'");
  Check(s, "cannot delete item '" + name + "'");
  note.Save();
  std::cout << "deleted item '" << name << "' of note " << notesdb::FormatNoteId(id) << "\n";
}

// Holds the arguments shared by the three item commands. The note ID stays text here and is parsed
// in each callback, so a bad one becomes a usage error.
struct ItemArgs {
  std::string path, note, name;
};

// The options keep references to the fields of a, so it has to outlive the parsing; the callers
// hold it in a shared pointer that their callback captures. The order of these calls is the order
// of the arguments on the command line, ahead of any that a command adds itself.
void AddItemArgs(CLI::App* cmd, ItemArgs& a) {
  cmd->add_option("database", a.path, "Path of the database")->required();
  cmd->add_option("note", a.note, "Note ID (decimal or 0x-hex)")->required();
  cmd->add_option("item", a.name, "Item name (without regard to case)")->required();
}

}  // namespace

void RegisterItemCommands(CLI::App& app) {
  auto* item = app.add_subcommand("item", "Dump, set and delete the items of a note");
  item->require_subcommand(1);
  {
    auto* cmd = item->add_subcommand(
        "dump", "Show every item of a name: text, numbers, times, attachments, rich-text "
                "records one per line (offset, signature name, length, fields), else hex");
    auto a = std::make_shared<ItemArgs>();
    auto hex = std::make_shared<bool>(false);
    AddItemArgs(cmd, *a);
    cmd->add_flag("--hex", *hex, "Show the value bytes (type word first) in hex");
    cmd->callback([=] { DumpItems(a->path, notesdb::ParseNoteId(a->note), a->name, *hex); });
  }
  {
    auto* cmd = item->add_subcommand(
        "set", "Set an item (replacing every item of the name) and save the note");
    auto a = std::make_shared<ItemArgs>();
    // This initial value is what applies when --type is not given.
    auto type = std::make_shared<std::string>("text");
    auto values = std::make_shared<std::vector<std::string>>();
    AddItemArgs(cmd, *a);
    cmd->add_option("value", *values,
                    "The value; several for a text list; for rich text the path of a "
                    "composite-data file")
        ->required();
    // SetItem treats every type it doesn't test for as rich-text, so it depends on this list. A
    // new type needs an entry here and a branch there.
    cmd->add_option("--type", *type, "text (default), text-list, number or rich-text")
        ->check(CLI::IsMember({"text", "text-list", "number", "rich-text"}));
    cmd->callback([=] { SetItem(a->path, notesdb::ParseNoteId(a->note), a->name, *type, *values); });
  }
  {
    auto* cmd = item->add_subcommand("delete", "Delete every item of a name and save the note");
    auto a = std::make_shared<ItemArgs>();
    AddItemArgs(cmd, *a);
    cmd->callback([=] { DeleteItem(a->path, notesdb::ParseNoteId(a->note), a->name); });
  }
}
