// idtable_test.cc - ID tables: insert reports new IDs, ascending scan, count, destroy.
#include <gtest/gtest.h>

#include "inotes.h"

TEST(IdTable, InsertScanCountDestroy) {
    NotesMemHandle t;
    EXPECT_EQ(IDCreateTable(8, &t), NOTES_ERR_IDTABLE_ITEM_SIZE);
    ASSERT_EQ(IDCreateTable(sizeof(NotesNoteId), &t), NOTES_OK);
    NotesNoteId id;
    EXPECT_EQ(IDScan(t, 1, &id), 0) << "empty";
    const NotesNoteId in[] = {40, 8, 0xFFFFFFF0u, 12, 8};
    const int fresh[] = {1, 1, 1, 1, 0};
    for (size_t i = 0; i < 5; ++i) {
        int inserted = -1;
        ASSERT_EQ(IDInsert(t, in[i], &inserted), NOTES_OK);
        EXPECT_EQ(inserted, fresh[i]) << in[i];
    }
    EXPECT_EQ(IDEntries(t), 4u);
    std::vector<NotesNoteId> seen;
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
    EXPECT_GE(size, 12u);
    ASSERT_EQ(IDDestroyTable(t), NOTES_OK);
    EXPECT_EQ(IDDestroyTable(t), NOTES_ERR_INVALID_HANDLE);
    EXPECT_EQ(IDEntries(t), 0u);
}

TEST(MemoryBlock, AllocLockUnlockFree) {
    NotesMemHandle h;
    ASSERT_EQ(NotesMemAlloc(100, &h), NOTES_OK);
    auto* p = static_cast<unsigned char*>(NotesMemLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 0) << "zero-filled";
    p[0] = 7;
    EXPECT_EQ(NotesMemUnlock(h), NOTES_OK);
    EXPECT_EQ(NotesMemUnlock(h), NOTES_ERR_LOCKED);
    uint32_t size;
    ASSERT_EQ(OSMemGetSize(h, &size), NOTES_OK);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(static_cast<unsigned char*>(NotesBlockLock(NotesBlockRef{h, 0}))[0], 7);
    NotesBlockUnlock(NotesBlockRef{h, 0});
    EXPECT_EQ(NotesBlockLock(NotesBlockRef{h, 5}), nullptr);
    ASSERT_EQ(NotesMemFree(h), NOTES_OK);
    EXPECT_EQ(NotesMemLock(h), nullptr);
    EXPECT_EQ(NotesMemFree(h), NOTES_ERR_INVALID_HANDLE);
}
