// qeldnhcv.cc - the four exported entry points: the table of 16 handle slots, argument and
// state checks, and the single place where internal results become return codes and status
// states. No exception or C++ type crosses these functions.
//
// Threading: the slot table is process-wide and unguarded; callers serialise their calls.
#include <cstring>

#include "qeldnhcv.h"
#include "qeldnhcv_drv.h"

namespace {

// A handle is its slot index plus one, so valid handles run from 1 to 16 and a zeroed variable is
// never one.
constexpr int kSlots = 16;
hcv::Conv g_conv[kSlots];
unsigned char g_inUse[kSlots];

// The range test must come first, as it keeps handle - 1 inside the table: 17 is refused before
// g_inUse is read. A number closed and then opened again leads to the new conversion.
hcv::Conv *Lookup(int32_t handle) {
  if (handle < 1 || handle > kSlots || !g_inUse[handle - 1]) return nullptr;
  return &g_conv[handle - 1];
}

// Only the three non-error results move the state. An error leaves it as it was, so the state
// check still admits the same kind of call afterwards.
int32_t MapResult(int32_t res, uint16_t &state) {
  switch (res) {
    case hcv::CNV_NEED_SOURCE:
      state = HOECNV_STATE_NEED_SOURCE;
      return HOECNV_OK;
    case hcv::CNV_TARGET_FULL:
      state = HOECNV_STATE_NEED_TARGET;
      return HOECNV_OK;
    case hcv::CNV_COMPLETE:
      state = HOECNV_STATE_COMPLETE;
      return HOECNV_OK;
    case hcv::CNV_BAD_ENCODING:
      return HOECNV_UNSUPPORTED_ENCODING;
    case hcv::CNV_BAD_PARAMETER:
      return HOECNV_BAD_PARAMETER;
    case hcv::CNV_BAD_GEOMETRY:
      return HOECNV_BAD_GEOMETRY;
    case hcv::CNV_TOO_MANY_BAD_LINES:
    case hcv::CNV_BAD_LINE:
      return HOECNV_BAD_DATA;
    case hcv::CNV_CARRY_TOO_SMALL:
      return HOECNV_CARRY_TOO_SMALL;
    case hcv::CNV_NO_MEMORY:
      return HOECNV_NO_MEMORY;
    default:
      return HOECNV_FAILURE;
  }
}

// Runs a conversion and reports it in the caller's status record.
int32_t ConvertAndReport(hcv::Conv &c) {
  const int32_t res = hcv::HoeCnvConvert(c);
  HoeCnvStatus &st = *c.status;
  st.targetBytes = static_cast<uint32_t>(c.ready ? c.wr.n : 0);
  st.badLines = static_cast<uint16_t>(st.badLines + c.badThisCall);
  st.targetLines = static_cast<uint16_t>(st.targetLines + c.fromSourceThisCall);
  // The line counts in the status record are running totals, unlike targetBytes, which is
  // overwritten. Clearing the per-call counts here keeps the next call from adding them twice.
  c.badThisCall = 0;
  c.fromSourceThisCall = 0;
  uint16_t state = st.state;
  const int32_t rc = MapResult(res, state);
  st.state = state;
  return rc;
}

}  // namespace

extern "C" {

// The status record is input as well as output: its resolutions are read here. Its address is
// kept, so it must outlive the handle, while param is needed only during this call. Encodings and
// sizes are not judged here, so a bad one surfaces from a later converting call.
__attribute__((visibility("default"))) int32_t HoeCnvOpen(int32_t *handle_out,
                                                          HoeCnvStatus *status,
                                                          const HoeCnvParam *param,
                                                          uint32_t userValue) {
  if (!handle_out || !status || !param) return HOECNV_BAD_PARAMETER;
  int slot = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_inUse[i]) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return HOECNV_NO_FREE_HANDLE;
  g_inUse[slot] = 1;
  *handle_out = slot + 1;
  hcv::Conv &c = g_conv[slot];
  c.Reset();
  c.status = status;
  c.userValue = userValue;
  hcv::FillDescriptors(c, *param, *status);
  // On failure the slot is given back, or it would stay taken with no conversion behind it.
  if (!c.carry.alloc(hcv::kCarryAreaBytes)) {
    c.Reset();
    g_inUse[slot] = 0;
    return HOECNV_NO_MEMORY;
  }
  c.carryCap = hcv::kCarryAreaBytes;
  status->state = HOECNV_STATE_NEED_SOURCE;
  status->targetBytes = 0;
  status->badLines = 0;
  status->targetLines = 0;
  return HOECNV_OK;
}

// Only the address of the data is stored, and the first piece is not read until a target arrives,
// so the caller must keep it in place after the return.
__attribute__((visibility("default"))) int32_t HoeCnvPutSrc(int32_t handle, const void *data,
                                                            int32_t length) {
  hcv::Conv *c = Lookup(handle);
  if (!c) return HOECNV_BAD_HANDLE;
  if (c->status->state != HOECNV_STATE_NEED_SOURCE) return HOECNV_WRONG_STATE;
  if (length < 0 || (length > 0 && !data)) return HOECNV_BAD_SOURCE_LENGTH;
  c->winData = static_cast<const uint8_t *>(data);
  c->winLen = static_cast<size_t>(length);
  c->winPos = 0;
  c->winBit = 0;
  // An empty piece, for which null is accepted, is how the caller announces the end of the source.
  if (length == 0) c->endOfSource = true;
  // Before the first conversion there is no target buffer, so the call just asks for one; the
  // order is open, source, target.
  if (c->ps.lastResult == hcv::CNV_FIRST) {
    c->status->state = HOECNV_STATE_NEED_TARGET;
    return HOECNV_OK;
  }
  return ConvertAndReport(*c);
}

// The buffer stays in use after the return: when more source is wanted, the next HoeCnvPutSrc
// converts without a new target.
__attribute__((visibility("default"))) int32_t HoeCnvPrepTrg(int32_t handle, void *buffer,
                                                             int32_t length) {
  hcv::Conv *c = Lookup(handle);
  if (!c) return HOECNV_BAD_HANDLE;
  if (c->status->state != HOECNV_STATE_NEED_TARGET) return HOECNV_WRONG_STATE;
  if (length <= 0 || !buffer) return HOECNV_BAD_TARGET_LENGTH;
  const uint8_t enc = c->trg.encoding;
  const bool coded = enc == ENC_MH || enc == ENC_MR || enc == ENC_MMR;
  if (coded && length < 4) return HOECNV_BAD_TARGET_LENGTH;  // not one whole output word
  c->trgBuf = static_cast<uint8_t *>(buffer);
  c->trgSize = static_cast<size_t>(length);
  return ConvertAndReport(*c);
}

// Closing is allowed in any state, even midway. A second close gets HOECNV_BAD_HANDLE unless the
// slot was opened again in between.
__attribute__((visibility("default"))) int32_t HoeCnvClose(int32_t handle) {
  hcv::Conv *c = Lookup(handle);
  if (!c) return HOECNV_BAD_HANDLE;
  c->Reset();
  g_inUse[handle - 1] = 0;
  return HOECNV_OK;
}

}  // extern "C"
