// folder_desc_test.cc - the folder-description listing through qelDfGetFolderDescription of
// libqeldf.so: portions and the handle variable, the order by folder ID, folders whose
// database is missing, the fields and byte layout of a description, abort, refusals and the
// codes of Notes failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "folder_test_util.h"
#include "inotes.h"
#include "inotes_fault.h"
#include "qeldf.h"
#include "qeltest_env.h"

namespace {

using namespace qeldf_test;

// Runs the folder listing of the library against a throw-away environment that is built anew for
// each test. Folders made with Create take the IDs 0, 1, 2 and so on, and List then asks for one
// portion at a time, passing the caller's handle variable through. That variable carries the state
// of a listing: QELDF_LIST_START opens one, a number from QELDF_HANDLE_FIRST up continues it, and
// QELDF_LIST_DONE marks its end. Refused, failed or aborted calls on an open listing put it back
// to QELDF_LIST_START, so tests that need the old number copy it first.
class QeldfFolderList : public ::testing::Test {
protected:
    // The environment comes first because initialisation takes its settings from there. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        env_ = std::make_unique<qeltest::Environment>();
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    }
    // The library is terminated while its databases still exist, and only then is the environment
    // dropped. Some tests have terminated it already, so this may be a second call. Clearing the
    // fault rules keeps one test's failure from firing in the next.
    void TearDown() override {
        qelDfTermFIO();
        NotesFaultReset();
        env_.reset();
    }
    int32_t Create(const std::string& owner, const std::string& title) {
        int32_t id = -1;
        qeltest::StdoutCapture quiet;
        // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function
        // returning void. After a failure the caller gets whatever the ID variable holds, -1 if
        // the library left it alone.
        EXPECT_EQ(qelDfCreateFolder(0, 0, owner.data(), static_cast<int32_t>(owner.size()),
                                    title.data(), static_cast<int32_t>(title.size()), &id, 0),
                  DF_SUCCESS);
        return id;
    }
    // One call; the descriptions delivered are appended to got.
    int32_t List(int32_t* handle, int32_t count, std::vector<QelDfFolderDesc>* got) {
        // At least one element, so that a count of 0 still passes a real buffer; a null one is
        // refused with DF_INVALID_HANDLE.
        std::vector<QelDfFolderDesc> buffer(static_cast<size_t>(count > 0 ? count : 1));
        int32_t n = count;
        qeltest::StdoutCapture quiet;
        int32_t result = qelDfGetFolderDescription(handle, &n, buffer.data());
        delivered_ = n;
        // Nothing is appended after a failure, so a test can check by the size of got that a
        // refused call added no description.
        if (result == DF_SUCCESS && got) got->insert(got->end(), buffer.begin(), buffer.begin() + n);
        return result;
    }
    std::vector<int32_t> Ids(const std::vector<QelDfFolderDesc>& d) {
        std::vector<int32_t> ids;
        for (const auto& x : d) ids.push_back(+x.folderId);  // packed field: copied
        return ids;
    }
    std::string Db(const std::string& name) const { return env_->folderDb(name); }
    qeltest::Environment& env() { return *env_; }

    std::unique_ptr<qeltest::Environment> env_;
    // The count variable as the last List call left it, whatever the result of that call.
    int32_t delivered_ = 0;
};

TEST_F(QeldfFolderList, TitleOfAllTheDatabasesBytesIsListedWhole) {
    const std::string title128(128, 't');
    Create("Ann", title128);
    Create("Bob", title128 + "u");
    int32_t handle = QELDF_LIST_START;
    std::vector<QelDfFolderDesc> got;
    ASSERT_EQ(List(&handle, 2, &got), DF_SUCCESS);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::string(got[0].title), title128);
    // Lengths include the terminating zero byte: 128 bytes of title give 129. The plus makes a
    // temporary copy, because the macro takes references and these cannot bind to a packed field.
    EXPECT_EQ(+got[0].titleLength, 129);
    // This title had 129 bytes, one more than is kept whole, so creation cut it to 127 and the
    // listed length is 128.
    EXPECT_EQ(std::string(got[1].title), title128.substr(0, 127));
    EXPECT_EQ(+got[1].titleLength, 128);
}

TEST_F(QeldfFolderList, FailedThreadSetUpEndsTheFirstCallAndIsTriedAgain) {
    // No folder is created before this, since a creation would already set up the thread and use
    // up the first NotesInitThread call.
    NotesFaultSet("NotesInitThread", 1, NOTES_ERR_DB_IO);
    int32_t handle = QELDF_LIST_START;
    EXPECT_EQ(List(&handle, 1, nullptr), DF_NOTES_THREAD_INIT_ERROR);
    EXPECT_EQ(NotesFaultFired(), 1u);
    EXPECT_EQ(handle, QELDF_LIST_START);
    EXPECT_EQ(List(&handle, 1, nullptr), DF_SUCCESS);
    // The fault fires only once, so the retry succeeds, and with no folders the listing is over in
    // that same call.
    EXPECT_EQ(handle, QELDF_LIST_DONE);
}

TEST_F(QeldfFolderList, ThreeFoldersInPortionsOfTwo) {
    for (const char* owner : {"Ann", "Bob", "Cy"}) Create(owner, std::string("Title ") + owner);
    int32_t handle = QELDF_LIST_START;
    std::vector<QelDfFolderDesc> got;
    ASSERT_EQ(List(&handle, 2, &got), DF_SUCCESS);
    EXPECT_GE(handle, QELDF_HANDLE_FIRST);  // kept for the next portion
    EXPECT_EQ(got.size(), 2u);
    // The next call overwrites handle with QELDF_LIST_DONE, so the number is kept here to show
    // later that it has been released.
    int32_t kept = handle;
    ASSERT_EQ(List(&handle, 2, &got), DF_SUCCESS);
    EXPECT_EQ(delivered_, 1);
    EXPECT_EQ(handle, QELDF_LIST_DONE);
    EXPECT_EQ(Ids(got), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_STREQ(got[1].ownerName, "Bob");
    EXPECT_EQ(+got[1].ownerNameLength, 4);
    EXPECT_STREQ(got[2].title, "Title Cy");
    EXPECT_EQ(+got[2].titleLength, 9);
    // The finished listing's number is gone; -1 itself is no handle either.
    int32_t again = kept;
    EXPECT_EQ(List(&again, 2, nullptr), DF_INVALID_HANDLE);
    EXPECT_EQ(List(&handle, 2, nullptr), DF_INVALID_HANDLE);
}

TEST_F(QeldfFolderList, WholeListAtOnceAndEmptyTable) {
    int32_t handle = QELDF_LIST_START;
    std::vector<QelDfFolderDesc> got;
    ASSERT_EQ(List(&handle, 3, &got), DF_SUCCESS);  // no folders at all
    EXPECT_EQ(delivered_, 0);
    EXPECT_EQ(handle, QELDF_LIST_DONE);

    for (const char* owner : {"Ann", "Bob", "Cy"}) Create(owner, "T");
    handle = QELDF_LIST_START;
    // A portion that takes exactly what is left ends the listing at once; no further empty call is
    // needed to learn that it is over.
    ASSERT_EQ(List(&handle, 3, &got), DF_SUCCESS);
    EXPECT_EQ(delivered_, 3);
    EXPECT_EQ(handle, QELDF_LIST_DONE);

    // A portion of 0 while descriptions remain delivers nothing and keeps the listing.
    handle = QELDF_LIST_START;
    got.clear();
    ASSERT_EQ(List(&handle, 0, &got), DF_SUCCESS);
    EXPECT_GE(handle, QELDF_HANDLE_FIRST);
    EXPECT_TRUE(got.empty());
    ASSERT_EQ(List(&handle, 5, &got), DF_SUCCESS);
    EXPECT_EQ(delivered_, 3);
    EXPECT_EQ(handle, QELDF_LIST_DONE);
}

TEST_F(QeldfFolderList, SortedByFolderIdAndMissingDatabasesLeftOut) {
    for (const char* owner : {"A", "B", "C", "D"}) Create(owner, "T");
    // Entries in note-ID order now carry 7, 1, 2, 3: the list still comes sorted.
    SetEntryNumber(env(), 0, "FolderId", 7);
    // The database of folder 2 is removed behind the library's back.
    NotesInit();
    ASSERT_EQ(NSFDbDelete(Db("qel00002.nsf").c_str()), NOTES_OK);
    NotesTerm();

    int32_t handle = QELDF_LIST_START;
    std::vector<QelDfFolderDesc> got;
    ASSERT_EQ(List(&handle, 10, &got), DF_SUCCESS);
    EXPECT_EQ(handle, QELDF_LIST_DONE);
    EXPECT_EQ(Ids(got), (std::vector<int32_t>{1, 3, 7}));
    ASSERT_EQ(got.size(), 3u);
    // Folder 7 is the entry made for A as folder 0, so the owner shows that whole descriptions are
    // sorted and not just their IDs.
    EXPECT_STREQ(got[2].ownerName, "A");
}

TEST_F(QeldfFolderList, DescriptionFieldsAndByteLayout) {
    std::string owner1024(1024, 'w');
    int32_t id = -1;
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfCreateFolder(0, 0, owner1024.data(), 1024, "Ledger", 6, &id, 0),
                  DF_SUCCESS);
    }
    const std::string path = Db("qel00000.nsf");
    AddDocument(path, "Memo");
    AddDocument(path, "Memo");
    AddDocument(path, "Other");  // not of the folder's form
    SetEntryText(env(), id, "FormName", "Memo");

    int32_t handle = QELDF_LIST_START;
    // Filled with 0xEE so that bytes the library leaves unwritten cannot pass for zeros or
    // terminators.
    std::vector<unsigned char> raw(sizeof(QelDfFolderDesc), 0xEE);
    int32_t n = 1;
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfGetFolderDescription(&handle, &n,
                                            reinterpret_cast<QelDfFolderDesc*>(raw.data())),
                  DF_SUCCESS);
    }
    ASSERT_EQ(n, 1);
    // Puts a little-endian number together byte by byte, which works at any offset. The top byte
    // is widened to unsigned first, so that the shift by 24 cannot run into the sign bit.
    auto i32 = [&](size_t at) {
        return static_cast<int32_t>(raw[at] | raw[at + 1] << 8 | raw[at + 2] << 16 |
                                    static_cast<uint32_t>(raw[at + 3]) << 24);
    };
    EXPECT_EQ(i32(0), id);
    // A stored owner of 1024 bytes is cut to 1023 and terminated.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&raw[4])), std::string(1023, 'w'));
    // The offsets follow from the field sizes without padding: 4 + 1024 = 1028 for the owner
    // length, 1032 for the title, 1032 + 1024 = 2056 for its length, 2060 for the creation time.
    EXPECT_EQ(i32(1028), 1024);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&raw[1032])), "Ledger");
    EXPECT_EQ(i32(2056), 7);
    // The 14 digits have no terminator: 2060 + 14 = 2074 is where the next number starts. The
    // string is therefore built with an explicit length.
    std::string created(reinterpret_cast<char*>(&raw[2060]), 14);
    EXPECT_EQ(created.find_first_not_of("0123456789"), std::string::npos) << created;
    EXPECT_EQ(created.substr(0, 2), "20");
    EXPECT_GT(static_cast<uint32_t>(i32(2074)), 0u);  // bytes allocated
    EXPECT_EQ(i32(2082), 2);                          // documents of form "Memo"
}

TEST_F(QeldfFolderList, AbortEndsTheListingAtItsNextCall) {
    for (const char* owner : {"A", "B", "C"}) Create(owner, "T");
    int32_t handle = QELDF_LIST_START;
    std::vector<QelDfFolderDesc> got;
    ASSERT_EQ(List(&handle, 1, &got), DF_SUCCESS);
    int32_t number = handle;
    {
        qeltest::StdoutCapture quiet;
        EXPECT_EQ(qelDfAbortHandle(number), DF_SUCCESS);
    }
    // Aborting only marks the listing. The next call with its number reports DF_INVALID_STATUS,
    // releases it and resets the variable, after which the number is unknown.
    EXPECT_EQ(List(&handle, 1, &got), DF_INVALID_STATUS);
    EXPECT_EQ(handle, QELDF_LIST_START);
    EXPECT_EQ(List(&number, 1, &got), DF_INVALID_HANDLE);  // released
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(QeldfFolderList, RefusalsEndTheListing) {
    Create("A", "T");
    Create("B", "T");
    int32_t n = -1;
    int32_t handle = QELDF_LIST_START;
    QelDfFolderDesc one{};
    // The calls below go straight to the library, because List cannot pass a null count or buffer.
    qeltest::StdoutCapture quiet;
    EXPECT_EQ(qelDfGetFolderDescription(&handle, &n, &one), DF_INVALID_HANDLE);  // negative
    EXPECT_EQ(handle, QELDF_LIST_START);
    // Valid again, so that in each of the next three calls the null pointer is the only thing
    // wrong.
    n = 1;
    EXPECT_EQ(qelDfGetFolderDescription(nullptr, &n, &one), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfGetFolderDescription(&handle, nullptr, &one), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfGetFolderDescription(&handle, &n, nullptr), DF_INVALID_HANDLE);
    EXPECT_EQ(handle, QELDF_LIST_START);

    // A refusal in the middle ends an open listing too.
    ASSERT_EQ(qelDfGetFolderDescription(&handle, &n, &one), DF_SUCCESS);
    // One of two folders has been delivered, so the listing is still open and handle holds its
    // number.
    int32_t number = handle;
    n = -5;
    EXPECT_EQ(qelDfGetFolderDescription(&handle, &n, &one), DF_INVALID_HANDLE);
    EXPECT_EQ(handle, QELDF_LIST_START);
    n = 1;
    EXPECT_EQ(qelDfGetFolderDescription(&number, &n, &one), DF_INVALID_HANDLE);

    qelDfTermFIO();
    handle = QELDF_LIST_START;
    EXPECT_EQ(qelDfGetFolderDescription(&handle, &n, &one), DF_INVALID_STATUS);
}

TEST_F(QeldfFolderList, TerminationDropsAnOpenListing) {
    for (const char* owner : {"A", "B", "C"}) Create(owner, "T");
    int32_t handle = QELDF_LIST_START;
    ASSERT_EQ(List(&handle, 1, nullptr), DF_SUCCESS);
    EXPECT_GE(handle, QELDF_HANDLE_FIRST);
    qelDfTermFIO();  // the list it holds is freed with the handle table
    EXPECT_EQ(List(&handle, 1, nullptr), DF_INVALID_STATUS);
    qeltest::StdoutCapture quiet;
    ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
    // Ends this capture before List starts one of its own.
    quiet.finish();
    // The old number means nothing after a new start; a listing does not survive termination.
    EXPECT_EQ(List(&handle, 1, nullptr), DF_INVALID_HANDLE);
}

TEST_F(QeldfFolderList, TheListIsASnapshotOfTheFirstCall) {
    Create("A", "T");
    Create("B", "T");
    int32_t handle = QELDF_LIST_START;
    std::vector<QelDfFolderDesc> got;
    ASSERT_EQ(List(&handle, 1, &got), DF_SUCCESS);
    Create("C", "T");
    ASSERT_EQ(List(&handle, 10, &got), DF_SUCCESS);
    EXPECT_EQ(handle, QELDF_LIST_DONE);
    // Folder 2 was created between the two portions and does not appear, although the second call
    // had room for it.
    EXPECT_EQ(Ids(got), (std::vector<int32_t>{0, 1}));
}

TEST_F(QeldfFolderList, NotesFailures) {
    Create("A", "Title");
    Create("B", "Title");
    struct Case {
        const char* name;
        const char* operation;
        // Which call of the operation fails, counted from when the rule is set. The first
        // NSFDbOpen of a listing is for the folder ID table and the second for the database of
        // folder 0, which is then left out while folder 1 is still listed.
        uint32_t nth;
        int32_t expected;
        std::vector<int32_t> ids;  // listed on success
    };
    const Case cases[] = {
        {"folder ID table cannot be opened", "NSFDbOpen", 1, DF_IDTABLE_OPEN_ERROR, {}},
        {"table search", "NSFSearch", 1, DF_NOTES_SEARCH_ERROR, {}},
        {"one folder database cannot be opened", "NSFDbOpen", 2, DF_SUCCESS, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotesFaultReset();
        NotesFaultSet(c.operation, c.nth, NOTES_ERR_DB_IO);
        int32_t handle = QELDF_LIST_START;
        std::vector<QelDfFolderDesc> got;
        EXPECT_EQ(List(&handle, 10, &got), c.expected);
        // Shows that the failure really happened; otherwise a case expecting DF_SUCCESS could pass
        // without its fault being reached.
        EXPECT_EQ(NotesFaultFired(), 1u);
        EXPECT_EQ(handle, c.expected == DF_SUCCESS ? QELDF_LIST_DONE : QELDF_LIST_START);
        EXPECT_EQ(Ids(got), c.ids);
    }

    // Failures inside one description only blank their fields.
    struct Blank {
        const char* name;
        const char* operation;
    };
    const Blank blanks[] = {
        {"title", "NSFDbInfoGet"},
        {"space usage", "NSFDbSpaceUsage"},
        {"creation time", "NSFDbIDGet"},
        {"count", "NSFDbDocumentCount"},
    };
    for (const auto& b : blanks) {
        SCOPED_TRACE(b.name);
        NotesFaultReset();
        int32_t handle = QELDF_LIST_START;
        std::vector<QelDfFolderDesc> got;
        // The documents go in before the fault is set, so that only the listing's own calls are
        // counted. They add up over the rounds, which is why the count is later compared with 0
        // and not with a fixed number.
        AddDocument(Db("qel00000.nsf"), "Memo");
        AddDocument(Db("qel00001.nsf"), "Memo");
        // The first folder's call fails.
        NotesFaultSet(b.operation, 1, NOTES_ERR_DB_IO);
        ASSERT_EQ(List(&handle, 10, &got), DF_SUCCESS);
        EXPECT_EQ(NotesFaultFired(), 1u);
        ASSERT_EQ(got.size(), 2u);
        const QelDfFolderDesc& hit = got[0];
        const QelDfFolderDesc& other = got[1];
        // The second folder must come through complete: a failure in one description does not
        // spill into the next.
        EXPECT_STREQ(other.title, "Title");
        EXPECT_GT(+other.documentCount, 0);
        if (std::string(b.name) == "title") {
            EXPECT_STREQ(hit.title, "");
            // An empty title still counts its terminator.
            EXPECT_EQ(+hit.titleLength, 1);
        } else if (std::string(b.name) == "space usage") {
            EXPECT_EQ(+hit.allocatedBytes, 0u);
            EXPECT_EQ(+hit.freeBytes, 0u);
        } else if (std::string(b.name) == "count") {
            EXPECT_EQ(+hit.documentCount, 0);
        } else {
            // A database ID of zero is the start of 1970, converted to local time.
            std::string created(hit.created, 14);
            // The year depends on the time zone: at five hours behind UTC the zero time is 19:00
            // on 31 December 1969.
            EXPECT_TRUE(created.rfind("1970", 0) == 0 || created.rfind("1969", 0) == 0)
                << created;
        }
    }
}

}  // namespace
