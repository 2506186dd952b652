// Rich-text bodies of notes in memory: MailAddMessageBodyComposite appends the records of a
// composite-data file as rich-text items, MailGetMessageBodyComposite writes every item of a
// name back out as one composite-data file.
//
// A body is one or more items of one name and type NOTES_TYPE_COMPOSITE; each item value is the
// type word and whole records. Adding never changes the items already there: the file is read
// and checked completely first, then appended as new items of at most kItemSplitSize bytes, and
// taken out again if an append fails, so a bad file or a failed append leaves the note as it
// was.
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "composite_file.h"
#include "inotes.h"
#include "notes_fault.h"
#include "richtext_status.h"

namespace {

using inotes::cd::FileOutcome;
using inotes::cd::FileResult;

// Flags of the rich-text items this function makes, as the stored documents' bodies carry.
constexpr uint16_t kBodyItemFlags = NOTES_ITEM_SIGN | NOTES_ITEM_SEAL;

struct BodyItem {
  NotesBlockRef item;
  NotesBlockRef value;
  uint32_t value_length;
  uint16_t data_type;
};

// Every item of the name, in note order.
NotesStatus FindBodyItems(NotesNoteHandle note, const char* name, std::vector<BodyItem>* items) {
  items->clear();
  BodyItem it{};
  NotesStatus s = NSFItemInfo(note, name, NOTES_NAME_NUL_TERMINATED, &it.item, &it.data_type,
                         &it.value, &it.value_length);
  while (s == NOTES_OK) {
    items->push_back(it);
    NotesBlockRef previous = it.item;
    s = NSFItemInfoNext(note, previous, name, NOTES_NAME_NUL_TERMINATED, &it.item, &it.data_type,
                        &it.value, &it.value_length);
  }
  return (s & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND ? NOTES_OK : s;
}

bool ValidName(const char* name) {
  if (name == nullptr) return false;
  const size_t n = std::strlen(name);
  return n > 0 && n <= NOTES_MAX_ITEM_NAME;
}

// Removes the items of the name beyond the first `keep`, undoing a partial append.
void DropItemsAfter(NotesNoteHandle note, const char* name, size_t keep) {
  std::vector<BodyItem> items;
  if (FindBodyItems(note, name, &items) != NOTES_OK) return;
  for (size_t i = keep; i < items.size(); ++i) NSFItemDeleteByBlock(note, items[i].item);
}

}  // namespace

extern "C" NotesStatus MailAddMessageBodyComposite(NotesNoteHandle note, const char* itemName,
                                              const char* compositeFile) {
  NOTES_FAULT_POINT("MailAddMessageBodyComposite");
  try {
    if (!ValidName(itemName) || compositeFile == nullptr) return NOTES_ERR_INVALID_ARGUMENT;
    std::vector<BodyItem> existing;
    if (NotesStatus s = FindBodyItems(note, itemName, &existing); s != NOTES_OK) return s;
    for (const BodyItem& it : existing) {
      if (it.data_type != NOTES_TYPE_COMPOSITE) return NOTES_ERR_ITEM_DATATYPE;
    }

    std::vector<uint8_t> records;
    FileOutcome loaded = inotes::cd::LoadCompositeFile(compositeFile, &records);
    if (loaded.result != FileResult::kOk) return inotes::richtext::StatusOf(loaded.result);

    const auto values = inotes::cd::SplitIntoItemValues(records);
    for (const auto& value : values) {
      NotesStatus s = NSFItemAppend(note, kBodyItemFlags, itemName, NOTES_NAME_NUL_TERMINATED,
                               NOTES_TYPE_COMPOSITE, value.data() + 2,
                               static_cast<uint32_t>(value.size() - 2));
      if (s != NOTES_OK) {
        DropItemsAfter(note, itemName, existing.size());
        return s;
      }
    }
    return NOTES_OK;
  } catch (const std::bad_alloc&) {
    return NOTES_ERR_MEMORY;
  } catch (...) {
    return NOTES_ERR_INTERNAL;
  }
}

extern "C" NotesStatus MailGetMessageBodyComposite(NotesNoteHandle note, const char* itemName,
                                              const char* outFile, uint32_t* fileSize) {
  NOTES_FAULT_POINT("MailGetMessageBodyComposite");
  try {
    if (fileSize != nullptr) *fileSize = 0;
    if (!ValidName(itemName) || outFile == nullptr) return NOTES_ERR_INVALID_ARGUMENT;
    std::vector<BodyItem> items;
    if (NotesStatus s = FindBodyItems(note, itemName, &items); s != NOTES_OK) return s;
    if (items.empty()) return NOTES_ERR_ITEM_NOT_FOUND;
    for (const BodyItem& it : items) {
      if (it.data_type != NOTES_TYPE_COMPOSITE) return NOTES_ERR_ITEM_DATATYPE;
      if (it.value_length < 2) return NOTES_ERR_ITEM_DAMAGED;
    }

    // Each value's records, without its type word. A value of odd length (records appended
    // by hand without the last pad byte) gets its pad here, so the next item's records still
    // start at an even offset of the file.
    std::vector<std::vector<uint8_t>> pieces;
    pieces.reserve(items.size());
    for (const BodyItem& it : items) {
      const auto* p = static_cast<const uint8_t*>(NotesBlockLock(it.value));
      if (p == nullptr) return NOTES_ERR_INVALID_HANDLE;
      pieces.emplace_back(p + 2, p + it.value_length);
      NotesBlockUnlock(it.value);
      if (pieces.back().size() % 2 != 0) pieces.back().push_back(0);
    }
    std::vector<std::span<const uint8_t>> spans(pieces.begin(), pieces.end());
    uint64_t written = 0;
    FileResult r = inotes::cd::WriteCompositeFile(outFile, spans, &written);
    if (r != FileResult::kOk) return inotes::richtext::StatusOf(r);
    if (written > UINT32_MAX) {
      std::remove(outFile);
      return NOTES_ERR_ITEM_TOO_LARGE;
    }
    if (fileSize != nullptr) *fileSize = static_cast<uint32_t>(written);
    return NOTES_OK;
  } catch (const std::bad_alloc&) {
    return NOTES_ERR_MEMORY;
  } catch (...) {
    return NOTES_ERR_INTERNAL;
  }
}
