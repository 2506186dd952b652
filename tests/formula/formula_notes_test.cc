// The formula family of the Notes stand-in through its C interface, on real databases:
// NSFFormulaCompile, NSFSearch, NIFFindDesignNote, compute contexts and the quoting helper.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_env.h"
#include "inotes.h"

namespace {

using notes_test::Code;
using notes_test::EngineTest;

// Compiles formula text; returns the memory handle (0 on failure, with the status in *st).
NotesMemHandle Compile(const std::string& text, NotesStatus* st = nullptr) {
  // The text length is narrowed to 16 bits, so formulas passed here must stay below 65536 bytes.
  // The caller owns the returned handle and frees it with NotesMemFree.
  NotesMemHandle h = 0;
  uint16_t length = 0;
  NotesStatus s = NSFFormulaCompile(text.data(), static_cast<uint16_t>(text.size()), &h, &length,
                               nullptr, nullptr);
  if (st) *st = s;
  return s == NOTES_OK ? h : 0;
}

// The formula calls return just a status; the wording of a failure has to be fetched separately,
// so tests read it before making another formula call.
std::string ErrorText() {
  char buffer[512];
  NSFFormulaErrorText(buffer, sizeof buffer);
  return buffer;
}

// The context must point to a vector of note IDs, as Search passes it. Returning NOTES_OK keeps
// the search going; another status would end it, as StopAtSecond shows.
NotesStatus Collect(void* context, NotesDbHandle, NotesNoteId id, uint16_t) {
  static_cast<std::vector<NotesNoteId>*>(context)->push_back(id);
  return NOTES_OK;
}

// Note IDs a search delivers (formula text empty: no formula).
std::vector<NotesNoteId> Search(NotesDbHandle db, const std::string& formula,
                           uint16_t classMask = NOTES_CLASS_DOCUMENT, NotesStatus* status = nullptr) {
  std::vector<NotesNoteId> ids;
  NotesMemHandle f = 0;
  // With empty text f stays 0, which NSFSearch takes as no formula, so every note of the class is
  // delivered. A failed compile also leaves 0, and the expectation below then marks the test as
  // failed.
  if (!formula.empty()) {
    f = Compile(formula);
    EXPECT_NE(f, 0) << formula << ": " << ErrorText();
  }
  NotesStatus st = NSFSearch(db, f, nullptr, 0, classMask, nullptr, Collect, &ids, nullptr);
  // A caller that passes status takes over the check, which lets it expect a failure; otherwise
  // the search has to succeed.
  if (status) {
    *status = st;
  } else {
    EXPECT_EQ(Code(st), "0") << formula;
  }
  if (f) NotesMemFree(f);
  return ids;
}

// Creates, fills, saves and closes one note and gives its ID. Failures are recorded without
// stopping, because the ASSERT macros need a function returning void.
NotesNoteId SaveNote(NotesDbHandle db, const std::vector<std::pair<std::string, std::string>>& texts,
                const std::vector<std::pair<std::string, double>>& numbers = {},
                uint16_t noteClass = NOTES_CLASS_DOCUMENT) {
  NotesNoteHandle note = 0;
  EXPECT_EQ(Code(NSFNoteCreate(db, &note)), "0");
  if (noteClass != NOTES_CLASS_DOCUMENT) {
    EXPECT_EQ(Code(NSFNoteSetClass(note, noteClass)), "0");
  }
  for (const auto& [name, text] : texts) {
    EXPECT_EQ(Code(NSFItemSetText(note, name.c_str(), text.c_str(), NOTES_NUL_TERMINATED)), "0");
  }
  for (const auto& [name, number] : numbers) {
    EXPECT_EQ(Code(NSFItemSetNumber(note, name.c_str(), &number)), "0");
  }
  EXPECT_EQ(Code(NSFNoteUpdate(note, 0)), "0");
  // The ID is fetched after the update but before the close, while the note handle is still valid.
  NotesNoteId id = 0;
  NSFNoteGetId(note, &id);
  NSFNoteClose(note);
  return id;
}

// Appends a $Formula-style item: type word 0x0600, then the compiled bytes.
void AppendFormula(NotesNoteHandle note, const char* item, const std::string& text) {
  // The bytes are appended without a type word, since the type is an argument of its own. Read
  // back through NSFItemInfo, the value starts with that word, which is why Prepare skips two
  // bytes.
  NotesMemHandle f = Compile(text);
  ASSERT_NE(f, 0) << text << ": " << ErrorText();
  uint32_t size = 0;
  ASSERT_EQ(Code(OSMemGetSize(f, &size)), "0");
  const void* bytes = NotesMemLock(f);
  ASSERT_EQ(Code(NSFItemAppend(note, 0, item, NOTES_NAME_NUL_TERMINATED, NOTES_TYPE_FORMULA, bytes,
                               size)),
            "0");
  NotesMemUnlock(f);
  NotesMemFree(f);
}

// An empty second text leaves $Formula2 out altogether instead of storing an empty one; Prepare
// relies on that absence to recognise an agent with one formula.
NotesNoteId SaveAgent(NotesDbHandle db, const std::string& title, const std::string& main,
                 const std::string& second) {
  NotesNoteHandle note = 0;
  EXPECT_EQ(Code(NSFNoteCreate(db, &note)), "0");
  EXPECT_EQ(Code(NSFNoteSetClass(note, NOTES_CLASS_AGENT)), "0");
  NSFItemSetText(note, "$TITLE", title.c_str(), NOTES_NUL_TERMINATED);
  NSFItemSetText(note, "$Type", "3", NOTES_NUL_TERMINATED);
  AppendFormula(note, "$Formula", main);
  if (!second.empty()) AppendFormula(note, "$Formula2", second);
  EXPECT_EQ(Code(NSFNoteUpdate(note, 0)), "0");
  NotesNoteId id = 0;
  NSFNoteGetId(note, &id);
  NSFNoteClose(note);
  return id;
}

std::string Text(NotesNoteHandle note, const char* name) {
  char buffer[256];
  NSFItemGetText(note, name, buffer, sizeof buffer);
  return buffer;
}

// On both engines: a database file, or a database on a PostgreSQL server.
class FormulaNotes : public EngineTest {
 protected:
  void SetUp() override {
    // A skip or fatal failure in the base class returns from that function alone, so its outcome
    // must be checked here before a database is created.
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db = notes_test::CreateOpen(dbName("formula.nsf"));
    ASSERT_NE(db, 0);
  }
  void TearDown() override {
    // The handle is still 0 when SetUp returned early, and then there is nothing to close.
    if (db) NSFDbClose(db);
  }
  NotesDbHandle db = 0;
};

TEST_P(FormulaNotes, CompileGivesBytesOrTheErrorPosition) {
  NotesMemHandle f = 0;
  uint16_t length = 0;
  uint16_t offset = 99, extent = 99;
  ASSERT_EQ(Code(NSFFormulaCompile("FolderId=3", NOTES_NAME_NUL_TERMINATED, &f, &length,
                                   &offset, &extent)),
            "0");
  uint32_t size = 0;
  ASSERT_EQ(Code(OSMemGetSize(f, &size)), "0");
  // The block is exactly as large as the reported length, so callers may take the size from either
  // place.
  EXPECT_EQ(size, length);
  const auto* bytes = static_cast<const unsigned char*>(NotesMemLock(f));
  ASSERT_NE(bytes, nullptr);
  // Three bytes are compared with an explicit length, so the check does not depend on a terminator
  // in the binary data.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 3), std::string("QF\x01", 3));
  NotesMemUnlock(f);
  EXPECT_EQ(Code(NotesMemFree(f)), "0");

  // The offset is a zero-based byte position in the text, and the extent is the length of the
  // offending part, 0 where something is missing. The message is compared as a prefix.
  struct Bad {
    const char* text;
    uint16_t offset;
    uint16_t extent;
    const char* message;
  };
  // In the second case the @ stands at index 7 and @Bogus is 6 characters long, giving 7 and 6.
  // The first text is 11 characters long, so its missing value is reported at 11, just past the
  // end.
  static constexpr Bad kBad[] = {
      {"FolderId = ", 11, 0, "offset 11: expected a value, found end of formula"},
      {"FORM = @Bogus(1)", 7, 6, "offset 7: unknown or unsupported function @Bogus"},
      {"1 + (2", 6, 0, "offset 6: expected ')'"},
      {"a := \"open", 5, 1, "offset 5: text literal is not closed"},
  };
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.text);
    // A non-zero start value proves that a failed compile clears the handle, so that a caller
    // cannot free or use a stale one.
    f = 77;
    EXPECT_EQ(Code(NSFFormulaCompile(b.text, static_cast<uint16_t>(std::strlen(b.text)), &f,
                                     &length, &offset, &extent)),
              Code(NOTES_ERR_FORMULA_COMPILE));
    EXPECT_EQ(f, 0);
    EXPECT_EQ(offset, b.offset);
    EXPECT_EQ(extent, b.extent);
    // rfind with position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_EQ(ErrorText().rfind(b.message, 0), 0u) << ErrorText();
  }
  EXPECT_EQ(Code(NSFFormulaCompile(nullptr, 0, &f, &length, nullptr, nullptr)),
            Code(NOTES_ERR_INVALID_ARGUMENT));
}

TEST_P(FormulaNotes, DecompileGivesTextOfTheSameMeaning) {
  const std::string text = "SELECT Form = \"Memo\" & @Left(Subject; 2) != \"x\"";
  NotesMemHandle f = Compile(text);
  ASSERT_NE(f, 0);
  uint32_t size = 0;
  OSMemGetSize(f, &size);
  const void* bytes = NotesMemLock(f);
  char out[256];
  uint32_t full = 0;
  ASSERT_EQ(Code(NSFFormulaDecompile(bytes, size, out, sizeof out, &full)), "0");
  // The operators come back fully parenthesised, so the text shows how the compiled form groups
  // them: both comparisons bind tighter than the &.
  EXPECT_STREQ(out, "SELECT ((Form = \"Memo\") & (@Left(Subject; 2) != \"x\"))");
  EXPECT_EQ(full, std::strlen(out));
  char small[10];
  EXPECT_EQ(Code(NSFFormulaDecompile(bytes, size, small, sizeof small, &full)),
            Code(NOTES_ERR_BUFFER_TOO_SMALL));
  // Ten bytes hold nine characters and the terminator, so a short buffer still receives a usable,
  // cut-off text along with the error status.
  EXPECT_STREQ(small, "SELECT ((");
  NotesMemUnlock(f);
  NotesMemFree(f);
  // The escapes give eight bytes, and sizeof junk - 1 leaves out the terminator the compiler adds.
  // The block begins like a real one, so the refusal has to come from what follows the first
  // bytes.
  const char junk[] = "QF\x01\x00\x09\x00\x00\x00";
  EXPECT_EQ(Code(NSFFormulaDecompile(junk, sizeof junk - 1, out, sizeof out, nullptr)),
            Code(NOTES_ERR_FORMULA_DAMAGED));
  // The buffer still held the start of the earlier text; damaged input must empty it.
  EXPECT_STREQ(out, "");
}

TEST_P(FormulaNotes, SelectionFormulasThroughSearch) {
  std::vector<NotesNoteId> folders;
  // FolderId runs from 0 to 4, so folders[3] is the one note with the value 3 and no note has 9.
  for (int i = 0; i < 5; ++i) folders.push_back(SaveNote(db, {}, {{"FolderId", i}}));
  NotesNoteId memo1 = SaveNote(db, {{"Form", "Memo"}, {"Subject", "a"}});
  NotesNoteId letter = SaveNote(db, {{"Form", "Letter"}});
  NotesNoteId memo2 = SaveNote(db, {{"Form", "memo"}});
  NotesNoteId agent = SaveAgent(db, "Stamp", "FIELD Stamped := 1", "");

  EXPECT_EQ(Search(db, "FolderId=3"), std::vector<NotesNoteId>{folders[3]});
  EXPECT_EQ(Search(db, "FolderId=9"), std::vector<NotesNoteId>{});
  // Item names and text compare without regard to case: FORM finds the item Form, and "Memo" also
  // selects the note holding "memo".
  EXPECT_EQ(Search(db, "FORM=\"Memo\""), (std::vector<NotesNoteId>{memo1, memo2}));
  // The vectors are compared element by element, so the search must deliver notes in the order
  // they were saved, not merely the right set.
  std::vector<NotesNoteId> documents = folders;
  documents.insert(documents.end(), {memo1, letter, memo2});
  EXPECT_EQ(Search(db, "@ALL"), documents);
  EXPECT_EQ(Search(db, ""), documents);  // no formula: every note of the class
  EXPECT_EQ(Search(db, "SELECT @All", NOTES_CLASS_AGENT), std::vector<NotesNoteId>{agent});
  // Class masks combine with a bitwise or; the single agent adds one to the documents.
  EXPECT_EQ(Search(db, "", NOTES_CLASS_DOCUMENT | NOTES_CLASS_AGENT).size(), documents.size() + 1);
  // A selection formula that assigns changes nothing stored.
  Search(db, "FIELD Form := \"Changed\"; @All");
  EXPECT_EQ(Search(db, "FORM=\"Changed\""), std::vector<NotesNoteId>{});
  // Notes on which the formula fails (text against number) are simply not selected.
  EXPECT_EQ(Search(db, "FolderId > 2 & FolderId < 4"), std::vector<NotesNoteId>{folders[3]});
  // Deleted notes are not searched.
  ASSERT_EQ(Code(NSFNoteDelete(db, folders[3], 0)), "0");
  EXPECT_EQ(Search(db, "FolderId=3"), std::vector<NotesNoteId>{});
}

// The counter is raised before the comparison: the first call makes it 1 and returns NOTES_OK, the
// second makes it 2 and returns 0x0777, an arbitrary status to recognise afterwards.
NotesStatus StopAtSecond(void* context, NotesDbHandle, NotesNoteId, uint16_t) {
  int* count = static_cast<int*>(context);
  return ++*count == 2 ? static_cast<NotesStatus>(0x0777) : NOTES_OK;
}

TEST_P(FormulaNotes, CallbackStopsTheSearchWithItsStatus) {
  for (int i = 0; i < 4; ++i) SaveNote(db, {{"Form", "Memo"}});
  int count = 0;
  EXPECT_EQ(NSFSearch(db, 0, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, StopAtSecond, &count,
                      nullptr),
            0x0777);
  // Four notes match, so a count of 2 shows that no further call follows the one that stopped the
  // search.
  EXPECT_EQ(count, 2);
  // An empty database: no call, success, and the time of the search.
  NotesDbHandle empty = notes_test::CreateOpen(dbName("empty.nsf"));
  // Starts as zero so that a non-zero word afterwards proves the search filled it in, even though
  // it delivered nothing.
  NotesTime until{};
  count = 0;
  EXPECT_EQ(Code(NSFSearch(empty, 0, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, StopAtSecond,
                           &count, &until)),
            "0");
  EXPECT_EQ(count, 0);
  EXPECT_NE(until.word[0] | until.word[1], 0u);
  NSFDbClose(empty);
}

TEST_P(FormulaNotes, DamagedFormulaBlocksAreRefused) {
  SaveNote(db, {{"Form", "Memo"}});
  // A block of the right kind of memory that was never given a compiled formula. It must be
  // refused before the first callback, so ids stays empty although a document is there to be
  // found.
  NotesMemHandle junk = 0;
  ASSERT_EQ(Code(NotesMemAlloc(20, &junk)), "0");
  std::vector<NotesNoteId> ids;
  EXPECT_EQ(Code(NSFSearch(db, junk, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, Collect, &ids,
                           nullptr)),
            Code(NOTES_ERR_FORMULA_DAMAGED));
  EXPECT_TRUE(ids.empty());
  NotesMemFree(junk);
  NotesComputeHandle c = 0;
  // The escape \x00 ends at the g, which is no hex digit, so the text garbage follows four
  // header-like bytes. This time the terminator is counted in the size.
  const char bad[] = "QF\x01\x00garbage";
  EXPECT_EQ(Code(NSFComputeStart(0, bad, sizeof bad, &c)), Code(NOTES_ERR_FORMULA_DAMAGED));
  EXPECT_EQ(c, 0);
  EXPECT_FALSE(ErrorText().empty());
}

TEST_P(FormulaNotes, FindDesignNoteByTitleAndClass) {
  SaveNote(db, {{"$TITLE", "Stamp"}});  // a document with that title does not count
  NotesNoteId a = SaveAgent(db, "Stamp", "FIELD X := 1", "");
  NotesNoteId b = SaveAgent(db, "Other Agent", "FIELD X := 2", "");
  NotesNoteId found = 0;
  EXPECT_EQ(Code(NIFFindDesignNote(db, "stamp", NOTES_CLASS_AGENT, &found)), "0");
  EXPECT_EQ(found, a);
  EXPECT_EQ(Code(NIFFindDesignNote(db, "OTHER AGENT", NOTES_CLASS_AGENT, &found)), "0");
  EXPECT_EQ(found, b);
  // The whole title must match; a leading part such as Stam is not enough.
  EXPECT_EQ(Code(NIFFindDesignNote(db, "Stam", NOTES_CLASS_AGENT, &found)),
            Code(NOTES_ERR_DESIGN_NOT_FOUND));
  // found still held the second agent's ID, so 0 shows that a failed lookup clears it.
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(Code(NIFFindDesignNote(db, "Stamp", NOTES_CLASS_FORM, &found)),
            Code(NOTES_ERR_DESIGN_NOT_FOUND));
  EXPECT_EQ(Code(NIFFindDesignNote(db, nullptr, NOTES_CLASS_AGENT, &found)),
            Code(NOTES_ERR_INVALID_ARGUMENT));
}

// What the archive does with a folder agent: find it, start its formulas, apply them to a
// document in memory, stop them, and save the document.
struct PreparedAgent {
  // Both contexts belong to the caller, who ends them with NSFComputeStop. A second of 0 means the
  // agent has no $Formula2.
  NotesComputeHandle first = 0;
  NotesComputeHandle second = 0;
};

// Gives the first failing status, or NOTES_OK. When the second formula fails, agent->first may
// already hold a started context.
NotesStatus Prepare(NotesDbHandle db, const char* name, PreparedAgent* agent) {
  NotesNoteId id = 0;
  if (NotesStatus st = NIFFindDesignNote(db, name, NOTES_CLASS_AGENT, &id)) return st;
  NotesNoteHandle note = 0;
  if (NotesStatus st = NSFNoteOpen(db, id, 0, &note)) return st;
  NotesStatus result = NOTES_OK;
  // Index 8 tells the two names apart: in $Formula it is the terminator, in $Formula2 the digit 2.
  for (const char* item : {"$Formula", "$Formula2"}) {
    NotesBlockRef value{};
    uint16_t type = 0;
    uint32_t length = 0;
    NotesStatus st = NSFItemInfo(note, item, NOTES_NAME_NUL_TERMINATED, nullptr, &type, &value,
                            &length);
    // A missing $Formula2 is normal and ends the loop with success, while a missing $Formula falls
    // through to the error below.
    if ((st & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND && item[8] == '2') break;
    // A length of 2 is the type word with no formula behind it. If the lookup itself succeeded but
    // the value is unusable, st is 0, so a damaged status is put in its place.
    if (st != NOTES_OK || type != NOTES_TYPE_FORMULA || length == 2) {
      result = st ? st : NOTES_ERR_FORMULA_DAMAGED;
      break;
    }
    const auto* bytes = static_cast<const unsigned char*>(NotesBlockLock(value));
    NotesComputeHandle* slot = item[8] == '2' ? &agent->second : &agent->first;
    // The compiled bytes start after the two-byte type word. The block may be unlocked straight
    // afterwards because the context keeps its own copy.
    st = NSFComputeStart(0, bytes + 2, length - 2, slot);
    NotesBlockUnlock(value);
    if (st != NOTES_OK) {
      result = st;
      break;
    }
  }
  // The loop leaves by break and not by return, so the note is closed on success and failure
  // alike.
  NSFNoteClose(note);
  return result;
}

TEST_P(FormulaNotes, AgentWithTwoFormulasChangesTheDocument) {
  // The numbers show the order of the formulas: 4 * 10 + 1 is 41, whereas the second formula run
  // first would give (4 + 1) * 10, or 50. The Subject likewise gets its brackets before " done".
  SaveAgent(db, "PostProcess",
            "FIELD Subject := \"[\" + Subject + \"]\"; FIELD Count := Count * 10",
            "FIELD Subject := Subject + \" done\"; FIELD Count := Count + 1; "
            "FIELD Stamp := @UserName");
  NotesNoteId doc = SaveNote(db, {{"Subject", "report"}}, {{"Count", 4}});

  PreparedAgent agent;
  ASSERT_EQ(Code(Prepare(db, "postprocess", &agent)), "0");
  ASSERT_NE(agent.first, 0);
  ASSERT_NE(agent.second, 0);
  NotesNoteHandle note = 0;
  ASSERT_EQ(Code(NSFNoteOpen(db, doc, 0, &note)), "0");
  int modified = 0;
  EXPECT_EQ(Code(NSFComputeEvaluate(agent.first, note, nullptr, nullptr, nullptr, nullptr,
                                    &modified)),
            "0");
  EXPECT_EQ(modified, 1);
  // This evaluation sees what the first one left in the open note; nothing has been saved in
  // between.
  EXPECT_EQ(Code(NSFComputeEvaluate(agent.second, note, nullptr, nullptr, nullptr, nullptr,
                                    nullptr)),
            "0");
  EXPECT_EQ(Code(NSFComputeStop(agent.first)), "0");
  EXPECT_EQ(Code(NSFComputeStop(agent.second)), "0");
  // A stopped handle is refused, not stopped twice.
  EXPECT_EQ(Code(NSFComputeStop(agent.second)), Code(NOTES_ERR_INVALID_HANDLE));
  ASSERT_EQ(Code(NSFNoteUpdate(note, 0)), "0");
  NSFNoteClose(note);

  // Opened afresh so that the values come from the database and not from the note in memory.
  ASSERT_EQ(Code(NSFNoteOpen(db, doc, 0, &note)), "0");
  EXPECT_EQ(Text(note, "Subject"), "[report] done");
  EXPECT_EQ(NSFItemGetNumber(note, "Count", -1), 41);
  EXPECT_EQ(Text(note, "Stamp"), "CN=Test User/O=Acme");
  NSFNoteClose(note);
}

TEST_P(FormulaNotes, AgentWithoutSecondFormula) {
  SaveAgent(db, "OnlyMain", "FIELD Checked := \"yes\"", "");
  NotesNoteId doc = SaveNote(db, {{"Subject", "s"}});
  PreparedAgent agent;
  ASSERT_EQ(Code(Prepare(db, "OnlyMain", &agent)), "0");
  EXPECT_NE(agent.first, 0);
  EXPECT_EQ(agent.second, 0);
  NotesNoteHandle note = 0;
  ASSERT_EQ(Code(NSFNoteOpen(db, doc, 0, &note)), "0");
  EXPECT_EQ(Code(NSFComputeEvaluate(agent.first, note, nullptr, nullptr, nullptr, nullptr,
                                    nullptr)),
            "0");
  EXPECT_EQ(Text(note, "Checked"), "yes");
  // Not saved: the stored document is unchanged.
  NSFNoteClose(note);
  // A context is not tied to the note it was evaluated on, so it can be stopped after that note is
  // closed.
  NSFComputeStop(agent.first);
  ASSERT_EQ(Code(NSFNoteOpen(db, doc, 0, &note)), "0");
  EXPECT_EQ(NSFItemIsPresent(note, "Checked"), 0);
  NSFNoteClose(note);
}

TEST_P(FormulaNotes, ComputeResultsListsAndFailures) {
  NotesNoteId doc = SaveNote(db, {{"Subject", "keep"}}, {{"Count", 2}});
  NotesNoteHandle note = 0;
  ASSERT_EQ(Code(NSFNoteOpen(db, doc, 0, &note)), "0");

  // Compiles a formula and starts a context for it; the caller has to stop the returned handle.
  auto start = [](const std::string& text) {
    NotesMemHandle f = Compile(text);
    uint32_t size = 0;
    OSMemGetSize(f, &size);
    NotesComputeHandle c = 0;
    EXPECT_EQ(Code(NSFComputeStart(0, NotesMemLock(f), size, &c)), "0");
    NotesMemUnlock(f);
    NotesMemFree(f);  // the context keeps its own copy
    return c;
  };

  // Lists of numbers and times are stored and read back; the result block is an item value.
  NotesComputeHandle c = start("FIELD Sizes := 1 : 2.5 : 3; FIELD When := @Created : @Modified; "
                     "SELECT Sizes *= 2.5; @Sum(Sizes) + @Elements(When)");
  NotesMemHandle result = 0;
  uint32_t resultLength = 0;
  // shouldDelete starts at 7 so that the 0 checked below must have been written by the call.
  int matches = 0, shouldDelete = 7, modified = 0;
  ASSERT_EQ(Code(NSFComputeEvaluate(c, note, &result, &resultLength, &matches, &shouldDelete,
                                    &modified)),
            "0");
  EXPECT_EQ(matches, 1);
  EXPECT_EQ(shouldDelete, 0);
  EXPECT_EQ(modified, 1);
  // Two bytes of type word and one eight-byte number. The sum is 1 + 2.5 + 3 = 6.5, plus 2
  // elements in When, giving 8.5; SELECT matches because 2.5 is one of the Sizes.
  ASSERT_EQ(resultLength, 10u);
  const auto* r = static_cast<const unsigned char*>(NotesMemLock(result));
  EXPECT_EQ(r[0] | (r[1] << 8), NOTES_TYPE_NUMBER);
  double sum = 0;
  // Copied instead of read through a pointer, because the number stands at offset 2, where a
  // double is not aligned.
  std::memcpy(&sum, r + 2, 8);
  EXPECT_EQ(sum, 8.5);
  NotesMemUnlock(result);
  NotesMemFree(result);
  uint16_t type = 0;
  uint32_t length = 0;
  ASSERT_EQ(Code(NSFItemInfo(note, "Sizes", NOTES_NAME_NUL_TERMINATED, nullptr, &type, nullptr,
                             &length)),
            "0");
  EXPECT_EQ(type, NOTES_TYPE_NUMBER_RANGE);
  // Type word, count word and three numbers of eight bytes, 28 in all.
  EXPECT_EQ(length, 2u + 2u + 3u * 8u);
  NSFComputeStop(c);

  NotesComputeHandle readBack = start("@Text(Sizes * 2) : @Text(@Year(When))");
  ASSERT_EQ(Code(NSFComputeEvaluate(readBack, note, &result, &resultLength, nullptr, nullptr,
                                    nullptr)),
            "0");
  r = static_cast<const unsigned char*>(NotesMemLock(result));
  EXPECT_EQ(r[0] | (r[1] << 8), NOTES_TYPE_TEXT_LIST);
  // Three texts from Sizes and two from the years of When make five entries; the count follows the
  // type word.
  EXPECT_EQ(r[2] | (r[3] << 8), 5);
  NotesMemUnlock(result);
  NotesMemFree(result);
  NSFComputeStop(readBack);

  // A failing formula changes nothing and says why.
  NotesComputeHandle failing = start("FIELD Subject := \"lost\"; FIELD Count := Count / 0");
  EXPECT_EQ(Code(NSFComputeEvaluate(failing, note, nullptr, nullptr, nullptr, nullptr, nullptr)),
            Code(NOTES_ERR_FORMULA_EVALUATE));
  EXPECT_EQ(ErrorText(), "field Count: division by zero");
  // Subject was assigned before the division failed, so assignments must not reach the note until
  // the whole formula has succeeded.
  EXPECT_EQ(Text(note, "Subject"), "keep");
  EXPECT_EQ(NSFItemGetNumber(note, "Count", -1), 2);
  EXPECT_EQ(Code(NSFComputeEvaluate(failing, 0, nullptr, nullptr, nullptr, nullptr, nullptr)),
            Code(NOTES_ERR_INVALID_HANDLE));
  NSFComputeStop(failing);
  EXPECT_EQ(Code(NSFComputeEvaluate(failing, note, nullptr, nullptr, nullptr, nullptr, nullptr)),
            Code(NOTES_ERR_INVALID_HANDLE));
  NSFNoteClose(note);
}

// Item values formulas cannot read (damaged lists, rich text) are error values, never garbage.
TEST_P(FormulaNotes, UnreadableItemsAreErrors) {
  NotesNoteHandle note = 0;
  ASSERT_EQ(Code(NSFNoteCreate(db, &note)), "0");
  // The first word announces 5 entries and the next gives one length of 1, so four lengths and the
  // text itself are missing.
  const unsigned char shortList[] = {5, 0, 1, 0};  // five entries announced, one length given
  // The library may refuse damaged values at the door; where it stores them, formulas must
  // see errors.
  bool damagedStored =
      NSFItemAppend(note, 0, "Names", NOTES_NAME_NUL_TERMINATED, NOTES_TYPE_TEXT_LIST, shortList,
                    sizeof shortList) == NOTES_OK;
  const unsigned char cd[] = {0x81, 0x00, 0x00, 0x00};
  ASSERT_EQ(Code(NSFItemAppend(note, 0, "Body", NOTES_NAME_NUL_TERMINATED, NOTES_TYPE_COMPOSITE, cd,
                               sizeof cd)),
            "0");
  const unsigned char shortNumber[] = {1, 2, 3};
  // Size is appended only if Names was stored, and the flag stays true only if both were. Three
  // bytes are too few for an eight-byte number.
  damagedStored = damagedStored && NSFItemAppend(note, 0, "Size", NOTES_NAME_NUL_TERMINATED,
                                                 NOTES_TYPE_NUMBER, shortNumber,
                                                 sizeof shortNumber) == NOTES_OK;
  struct Case {
    const char* formula;
    const char* result;  // "" when the evaluation must fail
    const char* error;
    bool damaged;  // reads a damaged item
  };
  static constexpr Case kCases[] = {
      {"@IsError(Names) : @IsError(Body) : @IsError(Size)", "1 : 1 : 1", "", true},
      {"@IsError(Body)", "1", "", false},
      {"@IsAvailable(Body)", "1", "", false},
      {"Names", "", "item Names is damaged", true},
      {"Body = \"\"", "", "item Body has type 0x0001, which formulas cannot read", false},
      {"Size + 1", "", "item Size is damaged", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.formula);
    // Without the stored damaged items the expected results do not hold, so those cases are left
    // out; the ones on Body still run.
    if (c.damaged && !damagedStored) continue;
    NotesMemHandle f = Compile(c.formula);
    uint32_t size = 0;
    OSMemGetSize(f, &size);
    NotesComputeHandle h = 0;
    ASSERT_EQ(Code(NSFComputeStart(0, NotesMemLock(f), size, &h)), "0");
    NotesMemUnlock(f);
    NotesMemFree(f);
    NotesMemHandle result = 0;
    uint32_t length = 0;
    NotesStatus st = NSFComputeEvaluate(h, note, &result, &length, nullptr, nullptr, nullptr);
    // Stopped before the status is examined, so the failing path below may continue without
    // leaving a context behind. ErrorText must therefore still give the evaluation's message after
    // the stop.
    NSFComputeStop(h);
    if (c.result[0] == '\0') {
      EXPECT_EQ(Code(st), Code(NOTES_ERR_FORMULA_EVALUATE));
      EXPECT_EQ(ErrorText(), c.error);
      continue;
    }
    ASSERT_EQ(Code(st), "0");
    const auto* r = static_cast<const unsigned char*>(NotesMemLock(result));
    std::string shown;
    uint16_t type = static_cast<uint16_t>(r[0] | (r[1] << 8));
    // A single number has no count and sits at offset 2. A list has its count at offset 2 and its
    // numbers from offset 4, so the second one is at 12.
    size_t count = type == NOTES_TYPE_NUMBER ? 1 : static_cast<size_t>(r[2] | (r[3] << 8));
    for (size_t i = 0; i < count; ++i) {
      double d = 0;
      std::memcpy(&d, r + (type == NOTES_TYPE_NUMBER ? 2 : 4 + 8 * i), 8);
      shown += (i ? " : " : "") + std::to_string(static_cast<int>(d));
    }
    NotesMemUnlock(result);
    NotesMemFree(result);
    EXPECT_EQ(shown, c.result);
  }
  NSFNoteClose(note);
}

// Counting documents of a form, as the archive does with FORM="%s".
int CountForm(NotesDbHandle db, const std::string& formName) {
  // The helper adds the surrounding quotes itself, so the formula is built from FORM= and the
  // quoted text with no further quotes.
  char quoted[256];
  EXPECT_EQ(Code(NSFFormulaQuoteText(formName.c_str(), NOTES_NUL_TERMINATED, quoted,
                                     sizeof quoted, nullptr)),
            "0");
  std::vector<NotesNoteId> ids = Search(db, std::string("FORM=") + quoted);
  return static_cast<int>(ids.size());
}

TEST_P(FormulaNotes, QuotedFormNamesCannotWidenASearch) {
  SaveNote(db, {{"Form", "Memo"}});
  SaveNote(db, {{"Form", "Memo"}});
  SaveNote(db, {{"Form", "Letter"}});
  SaveNote(db, {{"Form", "Memo\" | @All | \""}});
  SaveNote(db, {{"Form", "back\\slash"}});
  EXPECT_EQ(CountForm(db, "Memo"), 2);
  // The quotes and the bar are taken as part of the name, so this finds the one document whose
  // Form is exactly that text.
  EXPECT_EQ(CountForm(db, "Memo\" | @All | \""), 1);
  EXPECT_EQ(CountForm(db, "Nothing\" | @All | \""), 0);
  EXPECT_EQ(CountForm(db, "back\\slash"), 1);
  // The name has a backslash before its quote. Both must be escaped, or the backslash would cancel
  // the quote's escape and let the rest act as formula.
  EXPECT_EQ(CountForm(db, "x\\\" | @All | \""), 0);
  // Pasted in raw, the same name would have selected all five documents.
  EXPECT_EQ(Search(db, "FORM=\"Nothing\" | @All | \"\"").size(), 5u);

  char small[8];
  uint32_t written = 99;
  EXPECT_EQ(Code(NSFFormulaQuoteText("Memo\"Memo", NOTES_NUL_TERMINATED, small, sizeof small,
                                     &written)),
            Code(NOTES_ERR_BUFFER_TOO_SMALL));
  EXPECT_STREQ(small, "");
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Code(NSFFormulaQuoteText("a\"b", 3, small, sizeof small, &written)), "0");
  EXPECT_STREQ(small, "\"a\\\"b\"");
  // The result has six characters, so the terminator is not counted; with it, seven of the eight
  // bytes are used.
  EXPECT_EQ(written, 6u);
}

// Runs each TEST_P above once per engine in kEngines, with EngineName supplying the suffix of the
// test name.
INSTANTIATE_TEST_SUITE_P(Engines, FormulaNotes, notes_test::kEngines, notes_test::EngineName);

}  // namespace
