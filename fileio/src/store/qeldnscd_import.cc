// qeldnscd_import.cc - rich text made by Notes import filters: importCD runs a filter module
// on one file, loadCD appends a hotspot holding the rich-text files so made; and the
// temporary files they use.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/qeldnint_settings.h"
#include "frame/qeldnhost.h"
#include "store/qeldnscd.h"
#include "store/qeldnscd_tmp.h"
#include "frame/qeldntrc.h"
#include "qelhost_dos.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnscd.cc";
constexpr int32_t kWorkBufferSize = 64000;
constexpr uint16_t kItemFlags = NOTES_ITEM_SIGN | NOTES_ITEM_SEAL;
constexpr size_t kImportBlockSize = 104;
constexpr size_t kImportFontOffset = 100;
constexpr uint32_t kImportFontId = 0x0A000001;  // face 1, plain, colour 0, 10 point

// A running total of records in the working buffer.
struct Records {
    uint8_t* base;
    int32_t room;
    int32_t used = 0;
    // Adds a builder's result; false at the first negative one.
    bool add(int32_t n) {
        if (n < 0) return false;
        used += n;
        room -= n;
        return true;
    }
    uint8_t* at() { return base + used; }
};

}  // namespace

bool CdCreateTempFile(char* name, TempFileLock* lock) {
    return qelCreateTempFile("QELT", name, kTempDirStore, lock) != 0;
}

int32_t ImportCDLocked(const char* module, const char* inputFile, char* outputName,
                       int32_t option, TempFileLock* outputLock) {
    static constexpr const char* fn = "importCD";
    FIO_TRACE(kTraceEntry, fn, "importCD():");
    if (module == nullptr) {
        FIO_TRACE(kTraceError, fn, "importCD(): import library is not specified.");
        return -1;
    }
    char block[kImportBlockSize] = {};
    TempFileLock lock;
    char tempName[260] = "";
    // The block has room for 100 characters of name: a longer path cannot be handed over.
    if (!CdCreateTempFile(tempName, &lock) || std::strlen(tempName) >= kImportFontOffset) {
        FIO_TRACE(kTraceError, fn, "importCD(): cannot set temporary file name.");
        if (lock.held()) lock.remove();
        return -2;
    }
    std::memcpy(block, tempName, std::strlen(tempName) + 1);
    // The output of a filter that fails is of no use: it goes at once rather than staying
    // behind for the next start-up purge.
    Module filter;
    if (!filter.load(module)) {
        FIO_TRACE(kTraceError, fn, "importCD(): cannot load import library(1).");
        lock.remove();
        return -1;
    }
    const auto entry = reinterpret_cast<CdImportEntry>(filter.ordinal(1));
    if (entry == nullptr) {
        FIO_TRACE(kTraceError, fn, "importCD(): cannot load import library(2).");
        lock.remove();
        return -3;
    }
    for (size_t i = 0; i < 4; ++i)
        block[kImportFontOffset + i] = static_cast<char>((kImportFontId >> (8 * i)) & 0xFF);
    if (entry(reinterpret_cast<QelImportBlock*>(block), 3, 0, option, inputFile) != 0) {
        FIO_TRACE(kTraceError, fn, "importCD(): import library error.");
        lock.remove();
        return -4;
    }
    // The filter may have named another file at offset 0; that is the one it wrote.
    block[kImportFontOffset - 1] = '\0';
    std::strcpy(outputName, block);
    if (lock.path() != outputName) {
        lock.remove();  // the filter wrote elsewhere: the empty file made for it is not needed
    } else if (outputLock != nullptr) {
        *outputLock = std::move(lock);
    }
    return 0;
}

int32_t importCD(const char* module, const char* inputFile, char* outputName, int32_t option) {
    return ImportCDLocked(module, inputFile, outputName, option, nullptr);
}

int32_t loadCD(NotesNoteHandle note, const char* fileList, const char* itemName,
               const char* attachName, int32_t count) {
    static constexpr const char* fn = "loadCD";
    FIO_TRACE(kTraceEntry, fn, "loadCD():");
    int32_t result = 0;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kWorkBufferSize]());
    const uint16_t nameLength = itemName ? static_cast<uint16_t>(std::strlen(itemName)) : 0;
    auto fail = [&](const char* text, int32_t code) {
        FIO_TRACE(kTraceError, fn, text);
        result = code;
    };
    auto append = [&](const Records& r) {
        if (NSFItemAppend(note, kItemFlags, itemName, nameLength, NOTES_TYPE_COMPOSITE,
                          r.base, static_cast<uint32_t>(r.used)) != NOTES_OK)
            fail("loadCD(): NSFItemAppend.", -6);
    };
    if (!buffer) fail("loadCD(): memory allocation error.", -1);
    if (result == 0) {
        Records r{buffer.get(), kWorkBufferSize};
        if (!r.add(setCDParagraph(r.at(), r.room))) {
            fail("loadCD(): append CDPARAGRAPH.", -3);
        } else if (!r.add(setCDText(r.at(), r.room, "", 0))) {
            fail("loadCD(): append CDTEXT.", -4);
        } else if (!r.add(setCDPabReference(r.at(), r.room, 1))) {
            fail("loadCD(): append CDPABREFERENCE.", -5);
        } else if (!r.add(setCDHotSpotBegin(r.at(), r.room, attachName))) {
            fail("loadCD(): append CDHOTSPOTBEGIN.", -7);
        } else {
            append(r);
        }
    }
    for (int32_t i = 0; result == 0 && i < count; ++i) {
        if (MailAddMessageBodyComposite(note, itemName, fileList + i * kCdFileEntrySize) !=
            NOTES_OK)
            fail("loadCD(): MailAddMessageBodyComposite", -6);
    }
    if (result == 0) {
        std::memset(buffer.get(), 0, kWorkBufferSize);  // pad bytes 0, as in the first pass
        Records r{buffer.get(), kWorkBufferSize};
        char caption[300];
        const int n = std::snprintf(caption, sizeof caption, " - %s ", attachName);
        const uint16_t length =
            static_cast<uint16_t>(std::min<int>(n < 0 ? 0 : n, sizeof caption - 1));
        if (!r.add(setCDText(r.at(), r.room, caption, length))) {
            fail("loadCD(): append CDTEXT.", -4);
        } else if (!r.add(setCDHotSpotEnd(r.at(), r.room))) {
            fail("loadCD(): append CDHOTSPOTEND.", -8);
        } else if (!r.add(setCDText(r.at(), r.room, "", 0))) {
            fail("loadCD(): append CDTEXT.", -4);
        } else {
            append(r);
        }
    }
    buffer.reset();
    for (int32_t i = 0; fileList != nullptr && i < count; ++i)
        DosDelete(fileList + i * kCdFileEntrySize);
    return result;
}

}  // namespace qeldf
