// idtable_test.cc - ID tables: insert reports new IDs, ascending scan, count, destroy.
#include <gtest/gtest.h>

#include "inotes.h"

TEST(IdTable, InsertScanCountDestroy) {
    MEMHANDLE t;
    EXPECT_EQ(IDCreateTable(8, &t), ERR_IDTABLE_ITEM_SIZE);
    ASSERT_EQ(IDCreateTable(sizeof(NOTEID), &t), NOERROR);
    NOTEID id;
    EXPECT_EQ(IDScan(t, 1, &id), 0) << "empty";
    const NOTEID in[] = {40, 8, 0xFFFFFFF0u, 12, 8};
    const int fresh[] = {1, 1, 1, 1, 0};
    for (size_t i = 0; i < 5; ++i) {
        int inserted = -1;
        ASSERT_EQ(IDInsert(t, in[i], &inserted), NOERROR);
        EXPECT_EQ(inserted, fresh[i]) << in[i];
    }
    EXPECT_EQ(IDEntries(t), 4u);
    std::vector<NOTEID> seen;
    for (int first = 1; IDScan(t, first, &id); first = 0) {
        seen.push_back(id);
    }
    EXPECT_EQ(seen, (std::vector<NOTEID>{8, 12, 40, 0xFFFFFFF0u})) << "ascending, unsigned";
    int deleted;
    ASSERT_EQ(IDDelete(t, 12, &deleted), NOERROR);
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(IDIsPresent(t, 12));
    uint32_t size;
    ASSERT_EQ(OSMemGetSize(t, &size), NOERROR);
    EXPECT_GE(size, 12u);
    ASSERT_EQ(IDDestroyTable(t), NOERROR);
    EXPECT_EQ(IDDestroyTable(t), ERR_INVALID_HANDLE);
    EXPECT_EQ(IDEntries(t), 0u);
}

TEST(MemoryBlock, AllocLockUnlockFree) {
    MEMHANDLE h;
    ASSERT_EQ(NotesMemAlloc(100, &h), NOERROR);
    auto* p = static_cast<unsigned char*>(NotesMemLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 0) << "zero-filled";
    p[0] = 7;
    EXPECT_EQ(NotesMemUnlock(h), NOERROR);
    EXPECT_EQ(NotesMemUnlock(h), ERR_LOCKED);
    uint32_t size;
    ASSERT_EQ(OSMemGetSize(h, &size), NOERROR);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(static_cast<unsigned char*>(NotesBlockLock(BLOCKID{h, 0}))[0], 7);
    NotesBlockUnlock(BLOCKID{h, 0});
    EXPECT_EQ(NotesBlockLock(BLOCKID{h, 5}), nullptr);
    ASSERT_EQ(NotesMemFree(h), NOERROR);
    EXPECT_EQ(NotesMemLock(h), nullptr);
    EXPECT_EQ(NotesMemFree(h), ERR_INVALID_HANDLE);
}
