// Tests of the rich-text functions of libinotes through its C interface: composite-data files
// appended to and written from rich-text bodies of notes, the composite-file enumeration, and
// their failure paths (damaged files, wrong item types, injected faults).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inotes.h"
#include "inotes_fault.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Records written by hand, as an import filter would write them.
void Add(Bytes& out, const Bytes& record) {
  out.insert(out.end(), record.begin(), record.end());
  if (out.size() % 2 != 0) out.push_back(0);
}
Bytes Text(const std::string& s) {
  Bytes r(8 + s.size());
  const uint8_t head[8] = {0x85, 0xFF, static_cast<uint8_t>(8 + s.size()), 0x00, 1, 0, 0, 12};
  std::copy(head, head + 8, r.begin());
  std::copy(s.begin(), s.end(), r.begin() + 8);
  return r;
}
Bytes Segment(uint32_t payload, uint8_t fill) {
  const uint32_t length = 6 + payload;
  Bytes r = {0x96, 0x00, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
             uint8_t(length >> 24)};
  r.resize(length, fill);
  return r;
}
Bytes WithWord(const Bytes& records) {
  Bytes f = {0x01, 0x00};
  f.insert(f.end(), records.begin(), records.end());
  return f;
}

class RichTextBody : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rtbody_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(NotesInit(), NOERROR);
    NotesFaultReset();
    db_path_ = (dir_ / "body.nsf").string();
    ASSERT_EQ(NSFDbCreate(db_path_.c_str(), DBCLASS_NOTEFILE), NOERROR);
    ASSERT_EQ(NSFDbOpen(db_path_.c_str(), &db_), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
  }
  void TearDown() override {
    NotesFaultReset();
    if (note_ != NULLHANDLE) NSFNoteClose(note_);
    if (db_ != NULLHANDLE) NSFDbClose(db_);
    NotesTerm();
    fs::remove_all(dir_);
  }
  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The body as MailGetMessageBodyComposite writes it; empty on failure.
  Bytes Body(const char* name = "Body", STATUS* status = nullptr) {
    std::string out = (dir_ / "out.cd").string();
    uint32_t size = 12345;
    STATUS s = MailGetMessageBodyComposite(note_, name, out.c_str(), &size);
    if (status != nullptr) *status = s;
    if (s != NOERROR) return {};
    Bytes b = ReadFile(out);
    EXPECT_EQ(size, b.size());
    return b;
  }
  struct ItemShape {
    uint16_t type;
    uint32_t length;
  };
  std::vector<ItemShape> Items(const char* name = "Body") {
    std::vector<ItemShape> shapes;
    BLOCKID item, value;
    uint16_t type;
    uint32_t length;
    STATUS s = NSFItemInfo(note_, name, NOTES_NAME_NUL_TERMINATED, &item, &type, &value, &length);
    while (s == NOERROR) {
      shapes.push_back({type, length});
      BLOCKID prev = item;
      s = NSFItemInfoNext(note_, prev, name, NOTES_NAME_NUL_TERMINATED, &item, &type, &value,
                          &length);
    }
    return shapes;
  }

  fs::path dir_;
  std::string db_path_;
  DBHANDLE db_ = NULLHANDLE;
  NOTEHANDLE note_ = NULLHANDLE;
};

TEST_F(RichTextBody, AddThenGetIsByteExactAcrossSeveralItems) {
  Bytes first;
  Add(first, {0x81, 0x02});
  Add(first, Text("odd"));  // 11 bytes: padded
  first.back() = 0xA5;      // with a pad byte that is not 0, kept as it is
  Add(first, {0x83, 0x04, 0x01, 0x00});
  Bytes second;
  for (int i = 0; i < 5; ++i) Add(second, Segment(30001, uint8_t('a' + i)));  // ~150 KB
  Add(second, {0xAA, 0x02});

  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("1.cd", WithWord(first)).c_str()),
            NOERROR);
  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("2.cd", WithWord(second)).c_str()),
            NOERROR);

  Bytes all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(Body(), WithWord(all));

  auto items = Items();
  ASSERT_GE(items.size(), 4u);  // the small file, and the large one cut into pieces
  for (const auto& it : items) {
    EXPECT_EQ(it.type, TYPE_COMPOSITE);
    EXPECT_LE(it.length, 64u * 1024u);
  }

  // Saved and opened again, the body reads back the same.
  ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
  NOTEID id = 0;
  ASSERT_EQ(NSFNoteGetId(note_, &id), NOERROR);
  ASSERT_EQ(NSFNoteClose(note_), NOERROR);
  note_ = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note_), NOERROR);
  EXPECT_EQ(Body(), WithWord(all));
}

TEST_F(RichTextBody, KeepsOrderWithItemsAppendedAroundIt) {
  // The shape of a stored hotspot: an item of opening records, the imported file, an item of
  // closing records.
  Bytes open_records = {0x81, 0x02, 0x83, 0x04, 0x01, 0x00};
  Bytes imported;
  Add(imported, Text("picture"));
  Bytes close_records = {0xAA, 0x02};
  ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, TYPE_COMPOSITE, open_records.data(),
                          static_cast<uint32_t>(open_records.size())),
            NOERROR);
  ASSERT_EQ(NSFItemSetText(note_, "Subject", "between", NOTES_NUL_TERMINATED), NOERROR);
  ASSERT_EQ(MailAddMessageBodyComposite(note_, "body", WriteFile("i.cd", WithWord(imported)).c_str()),
            NOERROR);
  ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, TYPE_COMPOSITE, close_records.data(),
                          static_cast<uint32_t>(close_records.size())),
            NOERROR);
  Bytes all = open_records;
  all.insert(all.end(), imported.begin(), imported.end());
  all.insert(all.end(), close_records.begin(), close_records.end());
  EXPECT_EQ(Body(), WithWord(all));
  EXPECT_EQ(Items().size(), 3u);
}

TEST_F(RichTextBody, OddItemValueIsPaddedOnTheWayOut) {
  Bytes odd = {0x85, 0xFF, 0x09, 0x00, 1, 0, 0, 12, 'x'};  // no pad byte in the item
  ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, TYPE_COMPOSITE, odd.data(), 9), NOERROR);
  Bytes end = {0xAA, 0x02};
  ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, TYPE_COMPOSITE, end.data(), 2), NOERROR);
  EXPECT_EQ(Body(), (Bytes{0x01, 0x00, 0x85, 0xFF, 0x09, 0x00, 1, 0, 0, 12, 'x', 0x00, 0xAA, 0x02}));
}

TEST_F(RichTextBody, BadFilesLeaveTheNoteAsItWas) {
  Bytes good;
  Add(good, {0x81, 0x02});
  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("g.cd", WithWord(good)).c_str()),
            NOERROR);
  const Bytes before = Body();

  struct Case {
    const char* name;
    Bytes bytes;
    STATUS status;
  };
  // A bitmap segment whose 32-bit length (70006) runs past the 96 bytes that follow.
  Bytes past_end_after_good = WithWord(Segment(90, 1));
  past_end_after_good[4] = 0x76;
  past_end_after_good[5] = 0x11;
  past_end_after_good[6] = 0x01;
  const Case cases[] = {
      {"short length", WithWord({0x81, 0x02, 0x85, 0xFF, 0x03, 0x00}), ERR_CD_RECORD},
      {"zero length", WithWord({0x81, 0x02, 0x99, 0x00, 0, 0, 0, 0}), ERR_CD_RECORD},
      {"past end", past_end_after_good, ERR_CD_RECORD},
      {"not composite", {0x00, 0x05, 'a', 'b'}, ERR_CD_FILE_FORMAT},
      {"empty file", {}, ERR_CD_FILE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("bad.cd", c.bytes).c_str()),
              c.status);
    EXPECT_EQ(Body(), before);
    EXPECT_EQ(Items().size(), 1u);
  }
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", (dir_ / "missing.cd").c_str()),
            ERR_CD_FILE_OPEN);
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", dir_.c_str()), ERR_CD_FILE_OPEN);
  EXPECT_EQ(Body(), before);
}

TEST_F(RichTextBody, ArgumentsAndItemTypesAreChecked) {
  std::string file = WriteFile("g.cd", {0x01, 0x00, 0x81, 0x02});
  EXPECT_EQ(MailAddMessageBodyComposite(note_, nullptr, file.c_str()), ERR_INVALID_ARGUMENT);
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "", file.c_str()), ERR_INVALID_ARGUMENT);
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", nullptr), ERR_INVALID_ARGUMENT);
  EXPECT_EQ(MailAddMessageBodyComposite(NULLHANDLE, "Body", file.c_str()) & ERR_MASK,
            ERR_INVALID_HANDLE);

  STATUS s = NOERROR;
  Body("Body", &s);
  EXPECT_EQ(s, ERR_ITEM_NOT_FOUND);
  EXPECT_FALSE(fs::exists(dir_ / "out.cd"));

  ASSERT_EQ(NSFItemSetText(note_, "Subject", "plain", NOTES_NUL_TERMINATED), NOERROR);
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Subject", file.c_str()), ERR_ITEM_DATATYPE);
  Body("Subject", &s);
  EXPECT_EQ(s, ERR_ITEM_DATATYPE);

  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", file.c_str()), NOERROR);
  uint32_t size = 1;
  EXPECT_EQ(MailGetMessageBodyComposite(note_, "Body", (dir_ / "no" / "x.cd").c_str(), &size),
            ERR_CD_FILE_OPEN);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(MailGetMessageBodyComposite(note_, "Body", nullptr, &size), ERR_INVALID_ARGUMENT);
  // The size may be left out.
  EXPECT_EQ(MailGetMessageBodyComposite(note_, "Body", (dir_ / "y.cd").c_str(), nullptr), NOERROR);
  EXPECT_EQ(ReadFile((dir_ / "y.cd").string()), (Bytes{0x01, 0x00, 0x81, 0x02}));
}

TEST_F(RichTextBody, FaultSwitchIsAskedFirst) {
  std::string file = WriteFile("g.cd", {0x01, 0x00, 0x81, 0x02});
  NotesFaultSet("MailAddMessageBodyComposite", 1, 0x3001);
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", file.c_str()), 0x3001);
  EXPECT_TRUE(Items().empty());
  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", file.c_str()), NOERROR);

  NotesFaultSet("MailGetMessageBodyComposite", 1, 0x3002);
  std::string out = (dir_ / "o.cd").string();
  EXPECT_EQ(MailGetMessageBodyComposite(note_, "Body", out.c_str(), nullptr), 0x3002);
  EXPECT_FALSE(fs::exists(out));

  NotesFaultSet("EnumCompositeFile", 1, 0x3003);
  EXPECT_EQ(EnumCompositeFile(file.c_str(), [](const char*, uint16_t, uint32_t, void*) -> STATUS {
              ADD_FAILURE() << "callback after an injected fault";
              return NOERROR;
            }, nullptr),
            0x3003);
  EXPECT_EQ(NotesFaultFired(), 3u);
}

TEST_F(RichTextBody, FailedAppendTakesBackTheItemsItMade) {
  Bytes first;
  Add(first, {0x81, 0x02});
  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("a.cd", WithWord(first)).c_str()),
            NOERROR);
  const Bytes before = Body();
  Bytes big;
  for (int i = 0; i < 3; ++i) Add(big, Segment(60000, uint8_t(i)));  // three items
  // The second item append inside the call fails.
  NotesFaultSet("NSFItemAppend", 2, ERR_DB_FULL);
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("b.cd", WithWord(big)).c_str()),
            ERR_DB_FULL);
  EXPECT_EQ(NotesFaultFired(), 1u);
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_EQ(Body(), before);
}

// Every Notes call inside the functions fails in turn (the 1st, 2nd, ... until none is left):
// each run either succeeds with the full body (a failed unlock after a read is harmless) or
// fails with a status and leaves the body as it was and no output file.
TEST_F(RichTextBody, EveryFailingCallLeavesTheBodyIntact) {
  Bytes first;
  Add(first, {0x81, 0x02});
  ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, TYPE_COMPOSITE, first.data(),
                          static_cast<uint32_t>(first.size())),
            NOERROR);
  Bytes big;
  for (int i = 0; i < 3; ++i) Add(big, Segment(40000, uint8_t(i)));
  const std::string file = WriteFile("big.cd", WithWord(big));
  Bytes all = first;
  all.insert(all.end(), big.begin(), big.end());

  int runs = 0;
  for (uint32_t nth = 1;; ++nth) {
    SCOPED_TRACE("failing call " + std::to_string(nth));
    const Bytes before = Body();
    NotesFaultReset();
    NotesFaultSet("*", nth, 0x3020);
    STATUS s = MailAddMessageBodyComposite(note_, "Body", file.c_str());
    const bool fired = NotesFaultFired() != 0;
    NotesFaultReset();
    if (s == NOERROR) {
      EXPECT_EQ(Body(), WithWord(all));
      if (!fired) break;
      ASSERT_EQ(NSFItemDelete(note_, "Body", 4), NOERROR);  // back to the first item only
      ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, TYPE_COMPOSITE, first.data(),
                              static_cast<uint32_t>(first.size())),
                NOERROR);
    } else {
      EXPECT_TRUE(fired);
      EXPECT_EQ(Body(), before);
      ++runs;
    }
    ASSERT_LT(nth, 100u);
  }
  EXPECT_GE(runs, 5);  // the check, the item lookups and three appends

  runs = 0;
  const std::string out = (dir_ / "sweep.cd").string();
  for (uint32_t nth = 1;; ++nth) {
    SCOPED_TRACE("failing get call " + std::to_string(nth));
    std::remove(out.c_str());
    NotesFaultSet("*", nth, 0x3021);
    uint32_t size = 7;
    STATUS s = MailGetMessageBodyComposite(note_, "Body", out.c_str(), &size);
    const bool fired = NotesFaultFired() != 0;
    NotesFaultReset();
    if (s == NOERROR) {
      EXPECT_EQ(ReadFile(out), WithWord(all));
      EXPECT_EQ(size, WithWord(all).size());
      if (!fired) break;
    } else {
      EXPECT_TRUE(fired);
      EXPECT_FALSE(fs::exists(out));
      ++runs;
    }
    ASSERT_LT(nth, 100u);
  }
  EXPECT_GE(runs, 3);
}

struct Walk {
  std::vector<uint16_t> types;
  std::vector<uint32_t> lengths;
  std::vector<Bytes> records;
  int stop_at = 0;  // 1-based record that returns a status
};

STATUS Collect(const char* record, uint16_t type, uint32_t length, void* context) {
  auto* w = static_cast<Walk*>(context);
  w->types.push_back(type);
  w->lengths.push_back(length);
  w->records.emplace_back(record, record + length);
  if (w->stop_at != 0 && static_cast<int>(w->types.size()) == w->stop_at) return 0x3010;
  return NOERROR;
}

TEST_F(RichTextBody, EnumerationGivesEveryRecordInOrder) {
  Bytes records;
  Add(records, {0x81, 0x02});
  Add(records, Text("Hello"));
  Add(records, Segment(70000, 9));
  Add(records, {0xAA, 0x02});
  std::string file = WriteFile("e.cd", WithWord(records));
  Walk w;
  ASSERT_EQ(EnumCompositeFile(file.c_str(), Collect, &w), NOERROR);
  EXPECT_EQ(w.types, (std::vector<uint16_t>{0x81, 0xFF85, 0x0096, 0xAA}));
  EXPECT_EQ(w.lengths, (std::vector<uint32_t>{2, 13, 70006, 2}));
  EXPECT_EQ(w.records[1], Text("Hello"));
  EXPECT_EQ(w.records[2], Segment(70000, 9));

  Walk stop;
  stop.stop_at = 2;
  EXPECT_EQ(EnumCompositeFile(file.c_str(), Collect, &stop), 0x3010);
  EXPECT_EQ(stop.types.size(), 2u);

  Walk damaged;
  EXPECT_EQ(EnumCompositeFile(WriteFile("d.cd", WithWord({0x81, 0x02, 0x85, 0xFF, 0x01, 0x00})).c_str(),
                              Collect, &damaged),
            ERR_CD_RECORD);
  EXPECT_EQ(damaged.types.size(), 1u);
  EXPECT_EQ(EnumCompositeFile(file.c_str(), nullptr, nullptr), ERR_INVALID_ARGUMENT);
  EXPECT_EQ(EnumCompositeFile((dir_ / "none").c_str(), Collect, &w), ERR_CD_FILE_OPEN);

  char text[200];
  OSLoadString(ERR_CD_RECORD, text, sizeof text);
  EXPECT_NE(std::string(text).find("damaged"), std::string::npos) << text;
}

}  // namespace
