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

#include "engine_env.h"
#include "inotes.h"
#include "inotes_fault.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Records written by hand, as an import filter would write them.
void Add(Bytes& out, const Bytes& record) {
  // The records are laid end to end and each starts at an even offset, so an odd length gets one
  // zero byte after it. The test looks at the whole buffer, not the record, and is right only
  // while the buffer was even before the call. The pad is not counted in the record's own length.
  out.insert(out.end(), record.begin(), record.end());
  if (out.size() % 2 != 0) out.push_back(0);
}
// Builds a record whose second byte is 0xFF, which puts a 16-bit length, low byte first, in bytes
// 2 and 3. The length covers the 8-byte head: Text("odd") is 8 + 3 = 11 bytes, so byte 2 is 0x0B.
// The high byte is fixed at 0, so the string can have at most 247 characters.
Bytes Text(const std::string& s) {
  Bytes r(8 + s.size());
  const uint8_t head[8] = {0x85, 0xFF, static_cast<uint8_t>(8 + s.size()), 0x00, 1, 0, 0, 12};
  std::copy(head, head + 8, r.begin());
  std::copy(s.begin(), s.end(), r.begin() + 8);
  return r;
}
// A second byte of 0x00 means that a 32-bit length follows, low byte first, and counts the 6-byte
// head too. Segment(70000, 9) is 70006 = 0x11176 bytes long, stored as 76 11 01 00. This form is
// needed for records that a 16-bit length cannot describe.
Bytes Segment(uint32_t payload, uint8_t fill) {
  const uint32_t length = 6 + payload;
  Bytes r = {0x96, 0x00, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
             uint8_t(length >> 24)};
  r.resize(length, fill);
  return r;
}
// Puts the word 01 00, with which a composite-data file starts, before the records. Items hold
// records without it, so expected files are built with this helper and item values are not.
Bytes WithWord(const Bytes& records) {
  Bytes f = {0x01, 0x00};
  f.insert(f.end(), records.begin(), records.end());
  return f;
}

// On both engines: the note's database a file, or a database on a PostgreSQL server.
class RichTextBody : public notes_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // asked for here before the database is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    dir_ = fs::path(env.root()) / "cd";
    fs::create_directories(dir_);
    NotesFaultReset();
    db_path_ = dbName("body.nsf");
    ASSERT_EQ(NSFDbCreate(db_path_.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    ASSERT_EQ(NSFDbOpen(db_path_.c_str(), &db_), NOTES_OK);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOTES_OK);
  }
  void TearDown() override {
    // A fault still armed by a test that ended early could otherwise hit the closing calls. The
    // note is closed before its database, and the null checks cover a SetUp that stopped halfway.
    NotesFaultReset();
    if (note_ != NOTES_NULL_HANDLE) NSFNoteClose(note_);
    if (db_ != NOTES_NULL_HANDLE) NSFDbClose(db_);
  }
  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    std::string path = (dir_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the path is returned. An existing file of the same name is replaced.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The body as MailGetMessageBodyComposite writes it; empty on failure.
  Bytes Body(const char* name = "Body", NotesStatus* status = nullptr) {
    std::string out = (dir_ / "out.cd").string();
    // A start value that no expected body has, so a call that succeeds without setting the size
    // fails the comparison below.
    uint32_t size = 12345;
    NotesStatus s = MailGetMessageBodyComposite(note_, name, out.c_str(), &size);
    if (status != nullptr) *status = s;
    // Returning here keeps an out.cd left by an earlier call from being read as the result of this
    // one.
    if (s != NOTES_OK) return {};
    Bytes b = ReadFile(out);
    EXPECT_EQ(size, b.size());
    return b;
  }
  struct ItemShape {
    uint16_t type;
    uint32_t length;
  };
  // Lists the type and length of each item with this name, in the order the note gives them. Any
  // status other than NOTES_OK ends the loop, so a name that is not found gives an empty list.
  std::vector<ItemShape> Items(const char* name = "Body") {
    std::vector<ItemShape> shapes;
    NotesBlockRef item, value;
    uint16_t type;
    uint32_t length;
    NotesStatus s = NSFItemInfo(note_, name, NOTES_NAME_NUL_TERMINATED, &item, &type, &value, &length);
    while (s == NOTES_OK) {
      shapes.push_back({type, length});
      // The call writes the next item into the same variable, so the position to go on from is
      // passed as a copy.
      NotesBlockRef prev = item;
      s = NSFItemInfoNext(note_, prev, name, NOTES_NAME_NUL_TERMINATED, &item, &type, &value,
                          &length);
    }
    return shapes;
  }

  fs::path dir_;
  std::string db_path_;
  NotesDbHandle db_ = NOTES_NULL_HANDLE;
  NotesNoteHandle note_ = NOTES_NULL_HANDLE;
};

TEST_P(RichTextBody, AddThenGetIsByteExactAcrossSeveralItems) {
  Bytes first;
  Add(first, {0x81, 0x02});
  Add(first, Text("odd"));  // 11 bytes: padded
  // The buffer is 2 + 11 + 1 = 14 bytes here, so the last byte is the pad of the text record.
  first.back() = 0xA5;      // with a pad byte that is not 0, kept as it is
  Add(first, {0x83, 0x04, 0x01, 0x00});
  Bytes second;
  for (int i = 0; i < 5; ++i) Add(second, Segment(30001, uint8_t('a' + i)));  // ~150 KB
  Add(second, {0xAA, 0x02});

  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("1.cd", WithWord(first)).c_str()),
            NOTES_OK);
  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("2.cd", WithWord(second)).c_str()),
            NOTES_OK);

  Bytes all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(Body(), WithWord(all));

  auto items = Items();
  // Each segment is 30007 bytes, 30008 with its pad. Two fit in 64 KB (60016) and three do not
  // (90024), so five segments need at least three items, and the first file adds one.
  ASSERT_GE(items.size(), 4u);  // the small file, and the large one cut into pieces
  for (const auto& it : items) {
    EXPECT_EQ(it.type, NOTES_TYPE_COMPOSITE);
    EXPECT_LE(it.length, 64u * 1024u);
  }

  // Saved and opened again, the body reads back the same.
  ASSERT_EQ(NSFNoteUpdate(note_, 0), NOTES_OK);
  NotesNoteId id = 0;
  ASSERT_EQ(NSFNoteGetId(note_, &id), NOTES_OK);
  ASSERT_EQ(NSFNoteClose(note_), NOTES_OK);
  // Cleared before reopening, so that TearDown does not close the old handle again if the open
  // fails.
  note_ = NOTES_NULL_HANDLE;
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note_), NOTES_OK);
  EXPECT_EQ(Body(), WithWord(all));
}

TEST_P(RichTextBody, KeepsOrderWithItemsAppendedAroundIt) {
  // The shape of a stored hotspot: an item of opening records, the imported file, an item of
  // closing records.
  Bytes open_records = {0x81, 0x02, 0x83, 0x04, 0x01, 0x00};
  Bytes imported;
  Add(imported, Text("picture"));
  Bytes close_records = {0xAA, 0x02};
  ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, NOTES_TYPE_COMPOSITE, open_records.data(),
                          static_cast<uint32_t>(open_records.size())),
            NOTES_OK);
  ASSERT_EQ(NSFItemSetText(note_, "Subject", "between", NOTES_NUL_TERMINATED), NOTES_OK);
  // The name is given in lower case on purpose: the item must still be found as part of "Body",
  // between the two items appended directly. The Subject item set before it must not break the
  // sequence.
  ASSERT_EQ(MailAddMessageBodyComposite(note_, "body", WriteFile("i.cd", WithWord(imported)).c_str()),
            NOTES_OK);
  ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, NOTES_TYPE_COMPOSITE, close_records.data(),
                          static_cast<uint32_t>(close_records.size())),
            NOTES_OK);
  Bytes all = open_records;
  all.insert(all.end(), imported.begin(), imported.end());
  all.insert(all.end(), close_records.begin(), close_records.end());
  EXPECT_EQ(Body(), WithWord(all));
  EXPECT_EQ(Items().size(), 3u);
}

TEST_P(RichTextBody, OddItemValueIsPaddedOnTheWayOut) {
  Bytes odd = {0x85, 0xFF, 0x09, 0x00, 1, 0, 0, 12, 'x'};  // no pad byte in the item
  ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, NOTES_TYPE_COMPOSITE, odd.data(), 9), NOTES_OK);
  Bytes end = {0xAA, 0x02};
  ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, NOTES_TYPE_COMPOSITE, end.data(), 2), NOTES_OK);
  // The 9-byte value gets a zero byte after it, so the closing record starts at the even offset 12
  // of the file.
  EXPECT_EQ(Body(), (Bytes{0x01, 0x00, 0x85, 0xFF, 0x09, 0x00, 1, 0, 0, 12, 'x', 0x00, 0xAA, 0x02}));
}

TEST_P(RichTextBody, BadFilesLeaveTheNoteAsItWas) {
  Bytes good;
  Add(good, {0x81, 0x02});
  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("g.cd", WithWord(good)).c_str()),
            NOTES_OK);
  // The note already has a body, so the comparisons below would notice both a lost item and an
  // added one.
  const Bytes before = Body();

  struct Case {
    const char* name;
    Bytes bytes;
    NotesStatus status;
  };
  // A bitmap segment whose 32-bit length (70006) runs past the 96 bytes that follow.
  Bytes past_end_after_good = WithWord(Segment(90, 1));
  // Offsets 4 to 7 of the file are the segment's length, after the 2-byte word and the 2-byte
  // signature. 76 11 01 00 reads as 0x11176 = 70006.
  past_end_after_good[4] = 0x76;
  past_end_after_good[5] = 0x11;
  past_end_after_good[6] = 0x01;
  // The first two cases start with a valid record, so the damage comes only after something that
  // could have been appended. Length 3 is less than the 4-byte head it stands in, and length 0
  // less than the 6-byte head. The last two lack the opening word and so give the format error,
  // not the record error.
  const Case cases[] = {
      {"short length", WithWord({0x81, 0x02, 0x85, 0xFF, 0x03, 0x00}), NOTES_ERR_CD_RECORD},
      {"zero length", WithWord({0x81, 0x02, 0x99, 0x00, 0, 0, 0, 0}), NOTES_ERR_CD_RECORD},
      {"past end", past_end_after_good, NOTES_ERR_CD_RECORD},
      {"not composite", {0x00, 0x05, 'a', 'b'}, NOTES_ERR_CD_FILE_FORMAT},
      {"empty file", {}, NOTES_ERR_CD_FILE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("bad.cd", c.bytes).c_str()),
              c.status);
    EXPECT_EQ(Body(), before);
    EXPECT_EQ(Items().size(), 1u);
  }
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", (dir_ / "missing.cd").c_str()),
            NOTES_ERR_CD_FILE_OPEN);
  // A directory in place of a file gives the same status as a missing file.
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", dir_.c_str()), NOTES_ERR_CD_FILE_OPEN);
  EXPECT_EQ(Body(), before);
}

TEST_P(RichTextBody, ArgumentsAndItemTypesAreChecked) {
  std::string file = WriteFile("g.cd", {0x01, 0x00, 0x81, 0x02});
  EXPECT_EQ(MailAddMessageBodyComposite(note_, nullptr, file.c_str()), NOTES_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "", file.c_str()), NOTES_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", nullptr), NOTES_ERR_INVALID_ARGUMENT);
  // Only the bits under the mask are compared for the invalid handle, unlike the other statuses
  // here.
  EXPECT_EQ(MailAddMessageBodyComposite(NOTES_NULL_HANDLE, "Body", file.c_str()) & NOTES_ERR_MASK,
            NOTES_ERR_INVALID_HANDLE);

  NotesStatus s = NOTES_OK;
  Body("Body", &s);
  EXPECT_EQ(s, NOTES_ERR_ITEM_NOT_FOUND);
  // This holds only because no earlier Body() call in this test has succeeded and written out.cd.
  EXPECT_FALSE(fs::exists(dir_ / "out.cd"));

  ASSERT_EQ(NSFItemSetText(note_, "Subject", "plain", NOTES_NUL_TERMINATED), NOTES_OK);
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Subject", file.c_str()), NOTES_ERR_ITEM_DATATYPE);
  Body("Subject", &s);
  EXPECT_EQ(s, NOTES_ERR_ITEM_DATATYPE);

  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", file.c_str()), NOTES_OK);
  uint32_t size = 1;
  EXPECT_EQ(MailGetMessageBodyComposite(note_, "Body", (dir_ / "no" / "x.cd").c_str(), &size),
            NOTES_ERR_CD_FILE_OPEN);
  // The size is set to 0 even when the output file cannot be opened.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(MailGetMessageBodyComposite(note_, "Body", nullptr, &size), NOTES_ERR_INVALID_ARGUMENT);
  // The size may be left out.
  EXPECT_EQ(MailGetMessageBodyComposite(note_, "Body", (dir_ / "y.cd").c_str(), nullptr), NOTES_OK);
  EXPECT_EQ(ReadFile((dir_ / "y.cd").string()), (Bytes{0x01, 0x00, 0x81, 0x02}));
}

TEST_P(RichTextBody, FaultSwitchIsAskedFirst) {
  std::string file = WriteFile("g.cd", {0x01, 0x00, 0x81, 0x02});
  NotesFaultSet("MailAddMessageBodyComposite", 1, 0x3001);
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", file.c_str()), 0x3001);
  EXPECT_TRUE(Items().empty());
  // The fault is used up by one firing: the same call with the same arguments now goes through.
  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", file.c_str()), NOTES_OK);

  NotesFaultSet("MailGetMessageBodyComposite", 1, 0x3002);
  std::string out = (dir_ / "o.cd").string();
  EXPECT_EQ(MailGetMessageBodyComposite(note_, "Body", out.c_str(), nullptr), 0x3002);
  // The injected status comes back before the output file is created.
  EXPECT_FALSE(fs::exists(out));

  NotesFaultSet("EnumCompositeFile", 1, 0x3003);
  EXPECT_EQ(EnumCompositeFile(file.c_str(), [](const char*, uint16_t, uint32_t, void*) -> NotesStatus {
              ADD_FAILURE() << "callback after an injected fault";
              return NOTES_OK;
            }, nullptr),
            0x3003);
  // The count adds up over the three faults, because nothing resets it between them.
  EXPECT_EQ(NotesFaultFired(), 3u);
}

TEST_P(RichTextBody, FailedAppendTakesBackTheItemsItMade) {
  Bytes first;
  Add(first, {0x81, 0x02});
  ASSERT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("a.cd", WithWord(first)).c_str()),
            NOTES_OK);
  const Bytes before = Body();
  Bytes big;
  // Each segment is 60006 bytes, so two cannot share a 64 KB item.
  for (int i = 0; i < 3; ++i) Add(big, Segment(60000, uint8_t(i)));  // three items
  // The second item append inside the call fails.
  NotesFaultSet("NSFItemAppend", 2, NOTES_ERR_DB_FULL);
  EXPECT_EQ(MailAddMessageBodyComposite(note_, "Body", WriteFile("b.cd", WithWord(big)).c_str()),
            NOTES_ERR_DB_FULL);
  EXPECT_EQ(NotesFaultFired(), 1u);
  // The first append of the failed call had succeeded, so a count of 1 shows that its item was
  // removed again.
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_EQ(Body(), before);
}

// Every Notes call inside the functions fails in turn (the 1st, 2nd, ... until none is left):
// each run either succeeds with the full body (a failed unlock after a read is harmless) or
// fails with a status and leaves the body as it was and no output file.
TEST_P(RichTextBody, EveryFailingCallLeavesTheBodyIntact) {
  Bytes first;
  Add(first, {0x81, 0x02});
  ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, NOTES_TYPE_COMPOSITE, first.data(),
                          static_cast<uint32_t>(first.size())),
            NOTES_OK);
  Bytes big;
  for (int i = 0; i < 3; ++i) Add(big, Segment(40000, uint8_t(i)));
  const std::string file = WriteFile("big.cd", WithWord(big));
  Bytes all = first;
  all.insert(all.end(), big.begin(), big.end());

  int runs = 0;
  for (uint32_t nth = 1;; ++nth) {
    SCOPED_TRACE("failing call " + std::to_string(nth));
    // Taken before the fault is armed, because "*" counts every Notes call and the calls made by
    // Body() would shift the numbering.
    const Bytes before = Body();
    NotesFaultReset();
    NotesFaultSet("*", nth, 0x3020);
    NotesStatus s = MailAddMessageBodyComposite(note_, "Body", file.c_str());
    const bool fired = NotesFaultFired() != 0;
    // Disarmed before the checks, which make Notes calls themselves. The fired count is read first
    // because the reset clears it.
    NotesFaultReset();
    if (s == NOTES_OK) {
      EXPECT_EQ(Body(), WithWord(all));
      // Success without a firing means that nth is beyond the last call made, so the sweep is
      // complete. The full body stays in the note, and the second sweep below reads it.
      if (!fired) break;
      ASSERT_EQ(NSFItemDelete(note_, "Body", 4), NOTES_OK);  // back to the first item only
      ASSERT_EQ(NSFItemAppend(note_, 3, "Body", 4, NOTES_TYPE_COMPOSITE, first.data(),
                              static_cast<uint32_t>(first.size())),
                NOTES_OK);
    } else {
      EXPECT_TRUE(fired);
      EXPECT_EQ(Body(), before);
      ++runs;
    }
    // Stops the sweep if a run without a firing is never reached.
    ASSERT_LT(nth, 100u);
  }
  EXPECT_GE(runs, 5);  // the check, the item lookups and three appends

  runs = 0;
  const std::string out = (dir_ / "sweep.cd").string();
  for (uint32_t nth = 1;; ++nth) {
    SCOPED_TRACE("failing get call " + std::to_string(nth));
    // A pass that succeeds leaves its file behind, which would spoil the check for no output file
    // in a later failing pass.
    std::remove(out.c_str());
    NotesFaultSet("*", nth, 0x3021);
    uint32_t size = 7;
    NotesStatus s = MailGetMessageBodyComposite(note_, "Body", out.c_str(), &size);
    const bool fired = NotesFaultFired() != 0;
    NotesFaultReset();
    if (s == NOTES_OK) {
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

// The record is stored before the stop is tested, so the one that stops the walk is counted too.
// Its bytes are copied, so the Walk does not depend on the pointer after the callback returns.
NotesStatus Collect(const char* record, uint16_t type, uint32_t length, void* context) {
  auto* w = static_cast<Walk*>(context);
  w->types.push_back(type);
  w->lengths.push_back(length);
  w->records.emplace_back(record, record + length);
  if (w->stop_at != 0 && static_cast<int>(w->types.size()) == w->stop_at) return 0x3010;
  return NOTES_OK;
}

TEST_P(RichTextBody, EnumerationGivesEveryRecordInOrder) {
  Bytes records;
  Add(records, {0x81, 0x02});
  Add(records, Text("Hello"));
  Add(records, Segment(70000, 9));
  Add(records, {0xAA, 0x02});
  std::string file = WriteFile("e.cd", WithWord(records));
  Walk w;
  ASSERT_EQ(EnumCompositeFile(file.c_str(), Collect, &w), NOTES_OK);
  // With 0xFF or 0x00 as second byte, the type is the whole 16-bit word: 0xFF85, 0x0096. Otherwise
  // that byte is the record's length and the type is the low byte alone, so 81 02 gives type 0x81,
  // length 2.
  EXPECT_EQ(w.types, (std::vector<uint16_t>{0x81, 0xFF85, 0x0096, 0xAA}));
  // Text("Hello") is reported as 13 bytes, without the pad that follows it in the file.
  EXPECT_EQ(w.lengths, (std::vector<uint32_t>{2, 13, 70006, 2}));
  EXPECT_EQ(w.records[1], Text("Hello"));
  EXPECT_EQ(w.records[2], Segment(70000, 9));

  Walk stop;
  stop.stop_at = 2;
  // A status returned by the callback ends the walk and becomes the result of the call.
  EXPECT_EQ(EnumCompositeFile(file.c_str(), Collect, &stop), 0x3010);
  EXPECT_EQ(stop.types.size(), 2u);

  Walk damaged;
  EXPECT_EQ(EnumCompositeFile(WriteFile("d.cd", WithWord({0x81, 0x02, 0x85, 0xFF, 0x01, 0x00})).c_str(),
                              Collect, &damaged),
            NOTES_ERR_CD_RECORD);
  // Records before the damage have already been handed to the callback when the error is returned,
  // so a caller must be ready to discard them.
  EXPECT_EQ(damaged.types.size(), 1u);
  EXPECT_EQ(EnumCompositeFile(file.c_str(), nullptr, nullptr), NOTES_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(EnumCompositeFile((dir_ / "none").c_str(), Collect, &w), NOTES_ERR_CD_FILE_OPEN);

  char text[200];
  OSLoadString(NOTES_ERR_CD_RECORD, text, sizeof text);
  EXPECT_NE(std::string(text).find("damaged"), std::string::npos) << text;
}

// Runs every TEST_P above once for each engine, with EngineName supplying the name suffix.
INSTANTIATE_TEST_SUITE_P(Engines, RichTextBody, notes_test::kEngines, notes_test::EngineName);

}  // namespace
