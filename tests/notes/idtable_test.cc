// idtable_test.cc - ID tables: insert reports new IDs, ascending scan, count, destroy; a scan
// goes on after the last ID it gave, whatever was inserted or deleted meanwhile.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "inotes.h"

// Runs ID tables and memory blocks through their calls and checks each status and result. An ID
// table is reached through a memory handle: IDs go in with IDInsert, IDScan hands them back one by
// one in ascending order, and IDDestroyTable ends the handle. The scan position belongs to the
// table between calls, so the second test changes the table in the middle of a scan and looks at
// what still comes. The last test locks, unlocks and frees a plain block.
TEST(IdTable, InsertScanCountDestroy) {
    NotesMemHandle t;
    EXPECT_EQ(IDCreateTable(8, &t), NOTES_ERR_IDTABLE_ITEM_SIZE);
    ASSERT_EQ(IDCreateTable(sizeof(NotesNoteId), &t), NOTES_OK);
    NotesNoteId id;
    EXPECT_EQ(IDScan(t, 1, &id), 0) << "empty";
    // 8 comes twice, so its second insert reports 0 and four IDs remain. 0xFFFFFFF0 would sort
    // before 8 if IDs were compared as signed numbers.
    const NotesNoteId in[] = {40, 8, 0xFFFFFFF0u, 12, 8};
    const int fresh[] = {1, 1, 1, 1, 0};
    for (size_t i = 0; i < 5; ++i) {
        int inserted = -1;
        ASSERT_EQ(IDInsert(t, in[i], &inserted), NOTES_OK);
        EXPECT_EQ(inserted, fresh[i]) << in[i];
    }
    EXPECT_EQ(IDEntries(t), 4u);
    std::vector<NotesNoteId> seen;
    // A first argument of 1 starts the scan and 0 continues it, so the flag drops to 0 after the
    // first round.
    for (int first = 1; IDScan(t, first, &id); first = 0) {
        seen.push_back(id);
    }
    EXPECT_EQ(seen, (std::vector<NotesNoteId>{8, 12, 40, 0xFFFFFFF0u})) << "ascending, unsigned";
    int deleted;
    ASSERT_EQ(IDDelete(t, 12, &deleted), NOTES_OK);
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(IDIsPresent(t, 12));
    uint32_t size;
    ASSERT_EQ(OSMemGetSize(t, &size), NOTES_OK);
    // Three IDs are left after the delete, and at four bytes each they need at least 12 bytes.
    EXPECT_GE(size, 12u);
    ASSERT_EQ(IDDestroyTable(t), NOTES_OK);
    // t still holds the old handle value here, which must now be refused, and its count must read
    // as 0.
    EXPECT_EQ(IDDestroyTable(t), NOTES_ERR_INVALID_HANDLE);
    EXPECT_EQ(IDEntries(t), 0u);
}

// A scan of 10 20 30 40 stopped after 20, the table changed, the scan resumed.
TEST(IdTable, ScanGoesOnAfterTheLastIdWhateverChangedMeanwhile) {
    struct Case {
        const char* change;
        std::function<void(NotesMemHandle)> apply;
        std::vector<NotesNoteId> rest;
        NotesNoteId smallest;  // where a new scan starts
    };
    const Case cases[] = {
        {"nothing", [](NotesMemHandle) {}, {30, 40}, 10},
        {"insert after", [](NotesMemHandle t) { IDInsert(t, 25, nullptr); }, {25, 30, 40}, 10},
        {"insert before", [](NotesMemHandle t) { IDInsert(t, 5, nullptr); IDInsert(t, 15, nullptr); }, {30, 40}, 5},
        {"insert at the end", [](NotesMemHandle t) { IDInsert(t, 45, nullptr); }, {30, 40, 45}, 10},
        {"delete the last given", [](NotesMemHandle t) { IDDelete(t, 20, nullptr); }, {30, 40}, 10},
        {"delete the next", [](NotesMemHandle t) { IDDelete(t, 30, nullptr); }, {40}, 10},
        {"delete before", [](NotesMemHandle t) { IDDelete(t, 10, nullptr); }, {30, 40}, 20},
        {"delete all after", [](NotesMemHandle t) { IDDelete(t, 30, nullptr); IDDelete(t, 40, nullptr); }, {}, 10},
        {"delete before, insert after", [](NotesMemHandle t) { IDDelete(t, 10, nullptr); IDInsert(t, 21, nullptr); }, {21, 30, 40}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        NotesMemHandle t;
        ASSERT_EQ(IDCreateTable(sizeof(NotesNoteId), &t), NOTES_OK);
        // The IDs go in unsorted, so 10 and 20 below can only come first if the table orders them.
        for (NotesNoteId id : {40u, 10u, 30u, 20u}) ASSERT_EQ(IDInsert(t, id, nullptr), NOTES_OK);
        NotesNoteId id = 0;
        ASSERT_EQ(IDScan(t, 1, &id), 1);
        EXPECT_EQ(id, 10u);
        ASSERT_EQ(IDScan(t, 0, &id), 1);
        EXPECT_EQ(id, 20u);
        c.apply(t);
        std::vector<NotesNoteId> rest;
        while (IDScan(t, 0, &id)) rest.push_back(id);
        EXPECT_EQ(rest, c.rest);
        // Reaching the end does not wrap around: another continuing call still gives nothing, and
        // only a call with 1 starts over.
        EXPECT_EQ(IDScan(t, 0, &id), 0) << "stays at its end";
        ASSERT_EQ(IDScan(t, 1, &id), 1) << "a new scan starts at the smallest ID";
        EXPECT_EQ(id, c.smallest);
        ASSERT_EQ(IDDestroyTable(t), NOTES_OK);
    }
}

TEST(MemoryBlock, AllocLockUnlockFree) {
    NotesMemHandle h;
    ASSERT_EQ(NotesMemAlloc(100, &h), NOTES_OK);
    auto* p = static_cast<unsigned char*>(NotesMemLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 0) << "zero-filled";
    p[0] = 7;
    EXPECT_EQ(NotesMemUnlock(h), NOTES_OK);
    // One lock allows one unlock, so the second unlock is an error.
    EXPECT_EQ(NotesMemUnlock(h), NOTES_ERR_LOCKED);
    uint32_t size;
    ASSERT_EQ(OSMemGetSize(h, &size), NOTES_OK);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(static_cast<unsigned char*>(NotesBlockLock(NotesBlockRef{h, 0}))[0], 7);
    NotesBlockUnlock(NotesBlockRef{h, 0});
    // Block 0 of the handle is the whole allocation, while block 5 does not exist in it and gives
    // a null pointer.
    EXPECT_EQ(NotesBlockLock(NotesBlockRef{h, 5}), nullptr);
    ASSERT_EQ(NotesMemFree(h), NOTES_OK);
    EXPECT_EQ(NotesMemLock(h), nullptr);
    EXPECT_EQ(NotesMemFree(h), NOTES_ERR_INVALID_HANDLE);
}
