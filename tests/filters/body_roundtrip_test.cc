// Filter output appended to a note's rich-text body with the stand-in's
// MailAddMessageBodyComposite and written out again with MailGetMessageBodyComposite comes
// back byte for byte: the files are in the form the body functions read.
#include <gtest/gtest.h>

#include <string>

#include "filter_support.h"
#include "inotes.h"

namespace qelfilter_test {
namespace {

class BodyRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NotesInit(), NOTES_OK);
    dbPath_ = dir_.Path("body.nsf");
    ASSERT_EQ(NSFDbCreate(dbPath_.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    ASSERT_EQ(NSFDbOpen(dbPath_.c_str(), &db_), NOTES_OK);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOTES_OK);
  }
  void TearDown() override {
    if (note_ != NOTES_NULL_HANDLE) NSFNoteClose(note_);
    if (db_ != NOTES_NULL_HANDLE) NSFDbClose(db_);
    NotesTerm();
  }

  // Imports input with the module, appends it to a fresh body item, reads the body back.
  void ExpectRoundTrip(const char* module, const std::string& input, const char* item) {
    LoadedFilter filter(module);
    ASSERT_TRUE(filter.ok());
    const std::string cd = dir_.Path(std::string(item) + ".cd"), back = dir_.Path("back.cd");
    ASSERT_EQ(filter.Run(input, cd), QEL_IMPORT_OK);
    ASSERT_EQ(MailAddMessageBodyComposite(note_, item, cd.c_str()), NOTES_OK);
    uint32_t size = 0;
    ASSERT_EQ(MailGetMessageBodyComposite(note_, item, back.c_str(), &size), NOTES_OK);
    EXPECT_EQ(ReadBytes(back), ReadBytes(cd));
  }

  TempDir dir_;
  std::string dbPath_;
  NotesDbHandle db_ = NOTES_NULL_HANDLE;
  NotesNoteHandle note_ = NOTES_NULL_HANDLE;
};

TEST_F(BodyRoundTripTest, TextComesBackByteForByte) {
  const std::string txt = dir_.Path("in.txt");
  std::string text = "first line\r\nsecond\n\n" + std::string(70001, 'y') + "\nlast";
  WriteBytes(txt, Bytes(text.begin(), text.end()));
  ExpectRoundTrip("ITEXT", txt, "Body");
}

TEST_F(BodyRoundTripTest, PictureOfSeveralSegmentsComesBackByteForByte) {
  if (!HaveTool("pbmmake") || !HaveTool("ppmtobmp")) GTEST_SKIP() << "netpbm not installed";
  const std::string bmp = dir_.Path("big.bmp");
  ASSERT_TRUE(Shell("pbmmake -g 3000 200 | ppmtobmp > " + bmp));
  ExpectRoundTrip("IPICT", bmp, "Picture");
}

}  // namespace
}  // namespace qelfilter_test
