// qeldnscd.cc - a finished data file becomes an attachment of the note: compression through
// qelDnMMR, the image count through qelDnX2P, the attachment name, the icon or bitmap hotspot
// in the body item, and the attachment itself.
#include "store/qeldnscd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>

#include "qeldf.h"
#include "frame/qeldnint_settings.h"
#include "store/qeldnscd_image.h"
#include "store/qeldnscd_tmp.h"
#include "store/qeldnsd1.h"
#include "frame/qeldntrc.h"
#include "qelhost_dos.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnscd.cc";
constexpr int32_t kWorkBufferSize = 64000;
constexpr uint16_t kItemFlags = NOTES_ITEM_SIGN | NOTES_ITEM_SEAL;
constexpr const char* kFileItem = "$FILE";
constexpr uint16_t kFileItemLength = 5;
constexpr uint16_t kEncodingCompressed = 0x0F00;  // compressed by qelDnMMR already
constexpr uint16_t kEncodingAsReceived = 0x0F01;  // Notes compresses it

bool IsText(const char* extension) { return strcasecmp(extension, "TXT") == 0; }

// A temporary file that is deleted when it goes out of scope.
struct ScopedTempFile {
    char name[260] = "";
    TempFileLock lock;
    bool create() { return CdCreateTempFile(name, &lock); }
    ~ScopedTempFile() {
        if (lock.held()) lock.remove();
    }
};

int32_t Caption(const char* attachName, char* text, size_t size) {
    const int n = std::snprintf(text, size, " - %s ", attachName);
    return n < 0 ? 0 : std::min<int32_t>(n, static_cast<int32_t>(size) - 1);
}

}  // namespace

int32_t newQELDName(CdStoreContext& store, char* name) {
    static constexpr const char* fn = "newQELDName";
    FIO_TRACE(kTraceEntry, fn, "newQELDName():");
    const int32_t maxAttached = Fio().settings.maxAttached;
    if (maxAttached == 0) {
        FIO_TRACE(kTraceError, fn, "newQELDName(): PrfQueryProfileInt");
        return -1;
    }
    if (store.attachCount > maxAttached) {
        FIO_TRACE(kTraceError, fn, "newQELDName(): file count error");
        return -1;
    }
    std::snprintf(name, 13, "%s%03d.%s", "QELD", static_cast<int>(store.attachCount % 1000),
                  store.extension);
    ++store.attachCount;
    return 0;
}

int32_t setAttachmentHotSpotIcon(CdStoreContext& store, const char* itemName,
                                 const char* attachName, const char* iconFile,
                                 const CdDisplaySize* displaySize) {
    static constexpr const char* fn = "setAttachmentHotSpotIcon";
    FIO_TRACE(kTraceEntry, fn, "setAttachmentHotSpotIcon():");
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kWorkBufferSize]());
    if (!buffer) return -1;
    uint8_t* base = buffer.get();
    int32_t used = 0, room = kWorkBufferSize;
    auto add = [&](int32_t n) {
        if (n < 0) return false;
        used += n;
        room -= n;
        return true;
    };
    if (!add(setCDParagraph(base + used, room))) {
        FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotIcon(): append CDPARAGRAPH");
        return -2;
    }
    if (!add(setCDPabReference(base + used, room, 1))) {
        FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotIcon(): append CDPABREFERENCE");
        return -2;
    }
    if (!add(setCDHotSpotBegin(base + used, room, attachName))) {
        FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotIcon(): append CDHOTSPOTBEGIN");
        return -2;
    }
    if (room <= 0 || !add(qelPutBmp(base + used, static_cast<uint32_t>(room), iconFile,
                                    displaySize))) {
        FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotIcon(): append ICON");
        return -7;
    }
    char caption[300];
    const int32_t length = Caption(attachName, caption, sizeof caption);
    if (!add(setCDText(base + used, room, caption, static_cast<uint16_t>(length)))) {
        FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotIcon(): append CDTEXT");
        return -4;
    }
    if (!add(setCDHotSpotEnd(base + used, room))) {
        FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotIcon(): append HOTSPOTEND");
        return -3;
    }
    if (NSFItemAppend(store.noteHandle, kItemFlags, itemName,
                      static_cast<uint16_t>(std::strlen(itemName)), NOTES_TYPE_COMPOSITE, base,
                      static_cast<uint32_t>(used)) != NOTES_OK) {
        FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotIcon(): NSFItemAppend");
        return -8;
    }
    return 0;
}

int32_t setAttachmentHotSpotBitmap(CdStoreContext& store, const char* itemName,
                                   const char* attachName, const char* dataFile) {
    static constexpr const char* fn = "setAttachmentHotSpotBitmap";
    FIO_TRACE(kTraceEntry, fn, "setAttachmentHotSpotBitmap():");
    int32_t result = 0;
    if (!IsText(store.extension)) {
        const uint32_t count = store.imageCount;
        std::vector<char> list;
        // A count of 0 is no failure: qelDnX2P found no image it can hand over one by one
        // (a picture of more than one bit per pixel, or a file it cannot read), and the
        // whole file goes to the filter of its own extension below.
        if (count == 0) {
            FIO_TRACE(kTraceDetail, fn,
                      "setAttachmentHotSpotBitmap(): no single images; the file is imported "
                      "whole.");
            result = -1;
        } else {
            try {
                list.assign(static_cast<size_t>(count) * kCdFileEntrySize, '\0');
            } catch (const std::bad_alloc&) {
                list.clear();
            }
            if (list.empty()) {
                FIO_TRACE(kTraceError, fn,
                          "setAttachmentHotSpotBitmap(): memory allocation error.");
                result = -1;
            }
        }
        if (!list.empty()) {
            std::vector<TempFileLock> locks(count);
            {
                ScopedTempFile picture;
                if (!picture.create()) {
                    result = -1;
                } else {
                    bool failed = false;
                    for (uint32_t n = 1; n <= count && !failed; ++n) {
                        uint16_t image = static_cast<uint16_t>(n);
                        if (CallDnX2P(dataFile, picture.name, &image, store.ddd) != 0) {
                            FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotBitmap(): qelDnX2P");
                            failed = true;
                        } else if (ImportCDLocked(store.pcxImportFilter, picture.name,
                                                  list.data() + (n - 1) * kCdFileEntrySize, 0,
                                                  &locks[n - 1]) != 0) {
                            FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotBitmap(): importCD");
                            failed = true;
                        }
                    }
                    if (failed) {
                        result = -9;
                    } else if (loadCD(store.noteHandle, list.data(), itemName, attachName,
                                      static_cast<int32_t>(count)) != 0) {
                        FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotBitmap(): loadCD");
                        result = -10;
                    }
                }
            }  // the picture file goes here
            for (uint32_t i = 0; i < count; ++i) {
                const char* entry = list.data() + static_cast<size_t>(i) * kCdFileEntrySize;
                if (entry[0] != '\0') DosDelete(entry);
            }
        }
        if (result == 0) return 0;
    }
    // The whole file through the filter of its own extension.
    char list[kCdFileEntrySize] = "";
    TempFileLock lock;
    if (ImportCDLocked(store.importFilter, dataFile, list, 0, &lock) != 0) {
        FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotBitmap(): importCD");
        return -9;
    }
    if (loadCD(store.noteHandle, list, itemName, attachName, 1) != 0) {
        FIO_TRACE(kTraceError, fn, "setAttachmentHotSpotBitmap(): loadCD");
        return -10;
    }
    return 0;
}

int32_t qelSetCDRecord(CdStoreContext& store, int32_t imageMode, const CdDisplaySize* displaySize) {
    static constexpr const char* fn = "qelSetCDRecord";
    FIO_TRACE(kTraceEntry, fn, "qelSetCDRecord():");
    char fullName[260] = "";
    if (DosQueryFullPath(store.dataFileName, fullName, sizeof fullName) != QEL_HOST_OK) {
        FIO_TRACE(kTraceError, fn, "qelSetCDRecord() : cannot find attachment file.");
        return 343;
    }
    // Compression: the compressed copy is deleted when this routine returns.
    ScopedTempFile compressed;
    bool isCompressed = false;
    if (store.dataCompression == 1 && !IsText(store.extension) && compressed.create()) {
        uint16_t value = 0;
        if (CallDnMMR(fullName, compressed.name, &value, store.ddd) == 0) {
            std::strcpy(store.extension, "TIF");
            isCompressed = true;
        } else {
            compressed.lock.remove();
            FIO_TRACE(kTraceError, fn, "qelSetCDRecord() : compress data fail.");
        }
    }
    uint16_t count = 0;
    if (!IsText(store.extension) && CallDnX2P(store.dataFileName, nullptr, &count, store.ddd) != 0)
        count = 0;
    store.imageCount = count;
    const double number = count;
    if (NSFItemSetNumber(store.noteHandle, Fio().settings.numImageField, &number) != NOTES_OK)
        FIO_TRACE(kTraceEntry, fn, "qelSetCDRecord() : set number of image fail.");

    char attachName[16] = "";
    if (newQELDName(store, attachName) != 0) {
        FIO_TRACE(kTraceError, fn, "qelSetCDRecord() : cannot attach files any more.");
        return 343;
    }
    bool iconMode = imageMode != 1;
    if (!iconMode &&
        setAttachmentHotSpotBitmap(store, store.docContentItem, attachName, store.dataFileName) != 0) {
        FIO_TRACE(kTraceDetail, fn, "qelSetCDRecord() : cannot make a bitmap hotspot.");
        iconMode = true;
    }
    if (iconMode && setAttachmentHotSpotIcon(store, store.docContentItem, attachName,
                                             Fio().settings.iconFile, displaySize) != 0) {
        FIO_TRACE(kTraceError, fn, "qelSetCDRecord() : cannot make an icon hotspot.");
        return 345;
    }
    const NotesStatus status =
        isCompressed ? NSFNoteAttachFile(store.noteHandle, kFileItem, kFileItemLength,
                                         compressed.name, attachName, kEncodingCompressed)
                     : NSFNoteAttachFile(store.noteHandle, kFileItem, kFileItemLength, fullName,
                                         attachName, kEncodingAsReceived);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, fn, "qelSetCDRecord() : file attach error.");
        FIO_TRACE_NOTES_ERROR(status, "qelSetCDRecord() : NSFNoteAttachFile");
        return StorageFailureCode(status, DF_ATTACH_ERROR);
    }
    return 0;
}

}  // namespace qeldf
