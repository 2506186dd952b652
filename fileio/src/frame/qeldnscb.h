// qeldnscb.h - the handle table: one entry (SCB) per open multi-call operation (store,
// folder-description listing, retrieve, document-description listing), found again by its
// handle number and type on every later call of the operation.
//
// Entries live in creation order; numbers are issued from 1025 upward per process, skipping
// numbers still in use and numbers that other processes exported (the exported-handle list,
// filled at start-up). States are ordinary C++ objects made by a factory that the owning
// operation installs for its type; the table copies the entry's handle number and exported
// mark into the state on every successful lookup.
//
// Threading: none. The table is process-wide and unguarded; callers serialise (see qeldf.h).
//
//     ScbState* state = nullptr;
//     if (RegisterSCB(QELDF_HANDLE_STORE, &state) == 0) { ... state->handle is the number ... }
//     SearchSCB(QELDF_HANDLE_STORE, number, &state);
//     UnRegisterSCB(number);
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qeldf {

// Width of the header of a stored entry: link, handle, type, exported mark, state link.
inline constexpr int32_t kScbHeaderSize = 17;

// Highest live count at which a new number can still be found (values 1024..2147483646).
inline constexpr int32_t kScbMaxLive = 2147482622;

// The first fields of every operation's state; the operation's own fields follow in a derived
// struct. A new state is value-initialised.
struct ScbState {
    uint8_t exported = 0;  // copy of the entry's exported mark
    int32_t handle = 0;    // copy of the entry's handle number
    virtual ~ScbState() = default;
};

// One table entry.
struct Scb {
    int32_t handle = 0;
    int32_t type = 0;
    uint8_t exported = 0;  // 1 while the entry is exported to the exported-handle profile
    std::unique_ptr<ScbState> state;
};

// What the operation of a handle type installs: how to make its state, and how to abort it
// (reset the state, free what it holds; the entry stays registered). Either may be null: the
// bare ScbState is made, and an abort does nothing. A type whose handles can be exported also
// gives the stored form of its state: encode writes exactly size bytes, decode takes size
// stored bytes into a new state and refuses (805) what cannot be a stored state.
struct ScbTypeOps {
    std::unique_ptr<ScbState> (*make)() = nullptr;
    int32_t (*abort)(ScbState& state) = nullptr;
    int32_t (*encode)(const ScbState& state, uint8_t* out, int32_t size) = nullptr;
    int32_t (*decode)(const uint8_t* in, int32_t size, ScbState& state) = nullptr;
    // Removes what an export of this number keeps besides its entry (an exported retrieve:
    // its recorded files and their names), once the entry itself is gone for good.
    void (*discardExported)(int32_t handle) = nullptr;
};

// Installs the operations of a handle type (1 to 4); other types are ignored.
void SetScbTypeOps(int32_t type, ScbTypeOps ops);
// The operations of a type (all null when none were installed or the type is unknown).
ScbTypeOps GetScbTypeOps(int32_t type);

// Fills the state sizes of types 1 to 4; a type of size 0 cannot be registered.
void RegisterSCBTable(int32_t size1, int32_t size2, int32_t size3, int32_t size4);
// The registered state size of a type; 0 for a type outside 1 to 4.
int32_t ScbStateSize(int32_t type);

// Creates an entry of the type after the one-time Notes thread check. *state receives its
// state. Returns 0, 100 (no size for the type), 105, 391 (thread check) or 801 (no number).
int32_t RegisterSCB(int32_t type, ScbState** state);

// Finds an entry by number and type (exported or not); otherwise asks whether the number is
// one another process exported and imports it. Returns 0, or 805 / the import's 101, 105.
int32_t SearchSCB(int32_t type, int32_t handle, ScbState** state);

// Finds an entry by number alone among entries that are not exported. Returns 0 or 805.
int32_t SearchSCBIndex(int32_t handle, Scb** entry);

// Releases the first entry of the number unless it is exported. Returns 0 always.
int32_t UnRegisterSCB(int32_t handle);

// Chooses the number of a new entry. Returns 0 or 801.
int32_t NewHandle(Scb& entry);

// Frees every entry (exported ones too) and the exported-handle list.
void CleanUpSCB();

// Load-time reset: empty table, live count, counter and exported count 0, no list.
void ResetScbForLoad();

// ---- Exported-handle hooks -------------------------------------------------------------

// Installs the exported-handle list: slot 0 holds the number of slots, slots 1.. the
// numbers that other processes exported (0: slot taken up). Numbers in it are never issued.
void SetExportedHandleList(std::vector<int32_t> slots);
// The list, or null when there is none.
const std::vector<int32_t>* ExportedHandleList();
// Count of exported handles known to this process (see the exported-handle module).
int32_t& ExportedCount();

// Claims an exported number from the list and imports its entry through the importer.
// Returns 0 (*state set), 805 (no list, number not listed, no importer, another type), or
// the importer's 101 / 105.
int32_t CheckExportedSCB(int32_t type, int32_t handle, ScbState** state);

// The routine that reads a claimed exported entry into the table (appends it; result 0,
// 101, 105 or 805). Installed by the exported-handle module.
using ScbImporter = int32_t (*)(int32_t handle, Scb** entry);
void SetScbImporter(ScbImporter importer);

// Appends an entry made elsewhere (an import) at the tail and counts it.
Scb& AppendScb(std::unique_ptr<Scb> entry);

// The first live entry of the number, exported or not; null when there is none.
Scb* FindScb(int32_t handle);

// Reads the stored entry of an exported number from application "DOVRA" of the exported-
// handle profile and appends it to the table (the importer installed at start-up). The value
// must be exactly the header and the state size of its type (type 3 only), carry the exported
// mark and the key's number, and decode as a state of that type; anything else is refused
// with 805 and nothing is added. A refused entry can never be continued: it is removed from
// the profile (unless it changed meanwhile), with what its type's discardExported removes, and
// stops counting as an export. Returns 0 (*entry set), 101, 105 or 805.
int32_t ImportSCB(int32_t handle, Scb** entry);

// Removes the stored entry of an exported number for good: only if it still holds the bytes
// judged (null: what it holds now), so that a retrieve exported anew under the number
// meanwhile is not taken; the number leaves the exported-handle list and the count, and its
// type's discardExported removes the rest. A refused import and the start-up drop of old
// exports use it. True when the entry was removed.
bool RemoveStoredExport(int32_t handle, const std::vector<uint8_t>* judged);

// ---- Inspection (used by the exported-handle module and by tests) -------------------------

int32_t ScbLiveCount();
int32_t ScbCounter();
// Numbers of the entries in table order.
std::vector<int32_t> ScbNumbers();
// Test hooks: move the counter / the live count to reach the wrap-around and exhaustion.
void SetScbCounterForTest(int32_t counter);
void SetScbLiveCountForTest(int32_t live);

}  // namespace qeldf
