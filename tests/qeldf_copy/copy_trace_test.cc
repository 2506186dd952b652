// copy_trace_test.cc - the trace records of copy, move and delete as the trace library
// receives them: entry records at level 3, the level of each outcome, the function and
// source named, and Notes failures reported with their message text. The trace library reads
// its settings once per process, so this binary sets them before anything is traced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "copy_test_util.h"

namespace {

using namespace qeldf_copy_test;

// The records file of this process, named in the environment before the first trace.
struct TraceSettings {
    std::string path;
    TraceSettings() {
        // The process ID in the name keeps two runs of this binary at the same time from writing
        // to one file.
        path = ::testing::TempDir() + "/qeldf_copy_trace_" + std::to_string(getpid()) + ".log";
        // Levels 2 and 3 are the ones the expected records below carry. The final 1 makes setenv
        // replace a value inherited from the environment, so the caller's own trace settings
        // cannot change the outcome.
        setenv("QELF4LOG_LEVELS", "2,3", 1);
        setenv("QELF4LOG_FILE", path.c_str(), 1);
    }
    ~TraceSettings() { std::remove(path.c_str()); }
};
// Being a namespace-scope object, it is constructed before main runs the tests, which puts the
// settings in the environment ahead of the first traced call. Its destructor removes the records
// file at process exit, so the file must not be needed later than that.
const TraceSettings kTraces;

// One record: "time|pid n|level|component|function|source|line|text".
struct Record {
    std::string level, component, function, source, text;
};

// Reads the whole file anew on each call, so it returns what has been written since the last
// ClearRecords.
std::vector<Record> Records() {
    std::vector<Record> out;
    std::istringstream in(qeltest::ReadFile(kTraces.path));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        size_t start = 0;
        // Only the first seven bars separate fields; whatever follows the seventh is the text, so
        // a text that itself contains a bar stays whole. Counting from 0, field 2 is the level and
        // field 5 the source; time, process and line number are dropped because they vary.
        for (int i = 0; i < 7; ++i) {
            size_t bar = line.find('|', start);
            if (bar == std::string::npos) break;
            fields.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        // A line with fewer than seven bars, such as the second line of a text with a line break,
        // is skipped rather than reported.
        if (fields.size() != 7) continue;
        out.push_back({fields[2], fields[3], fields[4], fields[5], line.substr(start)});
    }
    return out;
}

// The text must match in full, not as a prefix: "CopyDoc()" is not satisfied by "CopyDoc() :
// CopyNote OK". Order and number of records are not checked, and further records do no harm.
bool Has(const std::vector<Record>& records, const std::string& level,
         const std::string& function, const std::string& text) {
    for (const Record& r : records) {
        if (r.level == level && r.component == "FIO" && r.function == function &&
            r.text == text) {
            return true;
        }
    }
    return false;
}

// Takes the wording from the same message source the trace is expected to use, so the expected
// text is not written out here.
std::string MessageOf(NotesStatus status) {
    char text[256] = "";
    OSLoadString(status, text, sizeof text);
    return text;
}

// The using declarations make inherited members public. The case functions reach the fixture
// through a QeldfCopyTrace reference, and protected members could not be called that way.
class QeldfCopyTrace : public CopyFixture {
public:
    using CopyFixture::Copy;
    using CopyFixture::Delete;
    using CopyFixture::Move;
    using StoreFixture::env;

    // Empties the records file (the trace library appends to it).
    void ClearRecords() { qeltest::WriteFile(kTraces.path, ""); }
};

TEST_F(QeldfCopyTrace, RecordsOfEachOutcome) {
    struct Expected {
        const char* level;
        const char* function;
        std::string text;
    };
    struct Case {
        const char* name;
        std::function<int32_t(QeldfCopyTrace&, int32_t id, int32_t* newId)> run;
        int32_t code;
        std::vector<Expected> records;
    };
    const std::vector<Case> cases = {
        {"copy",
         [](QeldfCopyTrace& t, int32_t id, int32_t* n) { return t.Copy(1, id, 2, 0, n); },
         DF_SUCCESS,
         {{"3", "qelDfCopyDoc", "qelDfCopyDoc():"},
          {"3", "CopyDoc", "CopyDoc()"},
          {"3", "dnCopyNote", "dnCopyNote()"},
          {"3", "dnCopyItem", "dnCopyItem()"},
          {"3", "dnCopyAttachedFile", "dnCopyAttachedFile()"},
          {"3", "CopyDoc", "CopyDoc() : CopyNote OK"}}},
        {"move",
         [](QeldfCopyTrace& t, int32_t id, int32_t* n) { return t.Move(1, id, 2, 1, n); },
         DF_SUCCESS,
         {{"3", "qelDfMoveDoc", "qelDfMoveDoc():"},
          {"3", "MoveDoc", "MoveDoc()"},
          {"3", "MoveDoc", "MoveDoc() : CopyNote OK"}}},
        {"delete", [](QeldfCopyTrace& t, int32_t id, int32_t*) { return t.Delete(1, id); },
         DF_SUCCESS,
         {{"3", "qelDfDeleteDoc", "qelDfDeleteDoc():"},
          {"3", "DeleteDoc", "DeleteDoc()"},
          {"3", "DeleteDoc", "DeleteDoc() : note deleted"}}},
        {"unknown source folder: a level-3 record",
         [](QeldfCopyTrace& t, int32_t id, int32_t* n) { return t.Copy(77, id, 2, 0, n); },
         DF_SOURCE_FOLDER_NOT_FOUND,
         {{"3", "CopyDoc", "CopyDoc() : qelDnftGetByFolderId fail"}}},
        {"unknown destination folder of a move",
         [](QeldfCopyTrace& t, int32_t id, int32_t* n) { return t.Move(1, id, 77, 0, n); },
         DF_DEST_FOLDER_NOT_FOUND,
         {{"3", "MoveDoc", "MoveDoc() : qelDnftGetByFolderId fail"}}},
        {"unknown folder of a delete",
         [](QeldfCopyTrace& t, int32_t id, int32_t*) { return t.Delete(77, id); },
         DF_FOLDER_NOT_FOUND,
         {{"3", "DeleteDoc", "DeleteDoc() : qelDnftGetByFolderId fail"}}},
        {"both agents",
         [](QeldfCopyTrace& t, int32_t id, int32_t* n) {
             SetEntryText(t.env(), 1, "PreProcessAgent", qeltest::kTemplateAgent);
             SetEntryText(t.env(), 2, "PostProcessAgent", qeltest::kTemplateAgent);
             return t.Copy(1, id, 2, 0, n);
         },
         DF_SUCCESS,
         {{"3", "dnCopyNote", "dnCopyNote() : ApplyComputeHandle OK"}}},
        {"pre-process agent unknown",
         [](QeldfCopyTrace& t, int32_t id, int32_t* n) {
             SetEntryText(t.env(), 1, "PreProcessAgent", "NoSuchAgent");
             return t.Copy(1, id, 2, 0, n);
         },
         DF_NOTES_NOTE_CREATE_ERROR,
         {{"2", "dnCopyNote", "dnCopyNote() : GetComputeHandle fail in preprocess agent"},
          {"2", "CopyDoc", "CopyDoc() : CopyNote() fail"}}},
        {"post-process agent fails",
         [](QeldfCopyTrace& t, int32_t id, int32_t* n) {
             SetEntryText(t.env(), 2, "PostProcessAgent", qeltest::kTemplateAgent);
             NotesFaultSet("NSFComputeEvaluate", 1, NOTES_ERR_FORMULA_EVALUATE);
             return t.Copy(1, id, 2, 0, n);
         },
         DF_NOTES_NOTE_UPDATE_ERROR,
         {{"2", "dnCopyNote", "dnCopyNote() : ApplyComputeHandle fail"}}},
        {"a Notes failure carries its message",
         [](QeldfCopyTrace& t, int32_t id, int32_t* n) {
             NotesFaultSet("NSFNoteUpdate", 1, NOTES_ERR_DB_IO);
             return t.Copy(1, id, 2, 0, n);
         },
         DF_NOTES_NOTE_UPDATE_ERROR,
         {{"2", "TraceNotesError",
           "dnCopyNote() : NSFNoteUpdate() fail : " + MessageOf(NOTES_ERR_DB_IO)},
          {"2", "CopyDoc", "CopyDoc() : CopyNote() fail"}}},
        {"source note cannot be deleted after a move",
         [](QeldfCopyTrace& t, int32_t id, int32_t* n) {
             NotesFaultSet("NSFNoteDelete", 1, NOTES_ERR_DB_IO);
             return t.Move(1, id, 2, 0, n);
         },
         DF_NOTES_NOTE_DELETE_ERROR,
         {{"2", "TraceNotesError",
           "MoveDoc() : NSFNoteDelete() fail : " + MessageOf(NOTES_ERR_DB_IO)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        const int32_t id = StoreTwoFiles(source_);
        ClearRecords();
        int32_t newId = 0;
        EXPECT_EQ(c.run(*this, id, &newId), c.code);
        NotesFaultReset();
        const std::vector<Record> records = Records();
        for (const Expected& e : c.records) {
            EXPECT_TRUE(Has(records, e.level, e.function, e.text))
                << "level " << e.level << " " << e.function << ": " << e.text;
        }
        for (const Record& r : records) {
            if (r.function == "CopyDoc" || r.function == "MoveDoc" || r.function == "DeleteDoc" ||
                r.function.rfind("dnCopy", 0) == 0) {
                EXPECT_EQ(r.source, "qeldnsd3.cc") << r.text;
            }
        }
    }
}

}  // namespace
