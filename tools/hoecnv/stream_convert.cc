// Piece-by-piece driver of one conversion handle (see stream_convert.h).
#include "stream_convert.h"

#include <algorithm>

namespace hoecnv {
namespace {

// Closes the handle on every path out of RunStream.
class HandleGuard {
 public:
  HandleGuard() = default;
  // A copied guard would close the same handle a second time, so copying is disabled.
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  ~HandleGuard() {
    // A failed open never reaches mark_open, so no close is attempted for it.
    if (open_) HoeCnvClose(handle_);
  }
  int32_t* out() { return &handle_; }
  void mark_open() { open_ = true; }
  int32_t get() const { return handle_; }

 private:
  int32_t handle_ = 0;
  bool open_ = false;
};

// A run of target-full results that deliver nothing means the library makes no progress;
// stop instead of spinning forever.
constexpr int kMaxEmptyBuffers = 64;
// After the end of the source has been signalled the library must not ask for more twice.
constexpr int kMaxEndSignals = 2;

}  // namespace

StreamResult RunStream(const StreamRequest& request, std::span<const uint8_t> source) {
  StreamResult result;
  HoeCnvStatus status{};
  status.srcXRes = request.srcXRes;
  status.srcYRes = request.srcYRes;
  status.trgXRes = request.trgXRes;
  status.trgYRes = request.trgYRes;

  // Declared after status, so the handle is closed first, while the status block given to
  // HoeCnvOpen still exists.
  HandleGuard handle;
  int32_t rc = HoeCnvOpen(handle.out(), &status, &request.param, 0);
  if (rc != HOECNV_OK) {
    result.code = rc;
    result.failedCall = "HoeCnvOpen";
    return result;
  }
  handle.mark_open();

  // The minimum of 1 keeps the piece size above zero even for an empty source.
  const size_t piece = request.pieceSize == 0 ? std::max<size_t>(source.size(), 1)
                                              : request.pieceSize;
  size_t position = 0;
  int endSignals = 0;
  static const uint8_t kNoData = 0;
  uint16_t lastBad = status.badLines;
  uint16_t lastLines = status.targetLines;

  // The counters are 16 bits wide, so the differences are taken modulo 65536: going from 65530 to
  // 4 adds 10. This holds as long as fewer than 65536 lines are counted between two calls.
  auto account = [&] {
    result.badLines += static_cast<uint16_t>(status.badLines - lastBad);
    result.targetLines += static_cast<uint16_t>(status.targetLines - lastLines);
    lastBad = status.badLines;
    lastLines = status.targetLines;
  };
  // Hands over the next piece, or length 0 once the source is used up.
  auto putNext = [&]() -> int32_t {
    // With 10 source bytes and a piece size of 4, successive calls pass 4, 4, 2 and then 0 bytes.
    const size_t length = std::min(piece, source.size() - position);
    const uint8_t* data = length ? source.data() + position : &kNoData;
    if (length == 0) ++endSignals;
    position += length;
    return HoeCnvPutSrc(handle.get(), data, static_cast<int32_t>(length));
  };

  // The first piece goes in before any target buffer is offered. Lines counted here are picked up
  // by the first account(), because lastBad and lastLines were taken earlier.
  rc = putNext();
  if (rc != HOECNV_OK) {
    result.code = rc;
    result.failedCall = "HoeCnvPutSrc";
    return result;
  }

  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(request.bufferSize, 1)));
  int emptyBuffers = 0;
  for (;;) {
    rc = HoeCnvPrepTrg(handle.get(), buffer.data(), static_cast<int32_t>(buffer.size()));
    ++result.calls;
    account();
    const char* call = "HoeCnvPrepTrg";
    // Source is fed while the same target buffer remains in use; its bytes are collected only
    // after this loop ends.
    while (rc == HOECNV_OK && status.state == HOECNV_STATE_NEED_SOURCE) {
      if (endSignals >= kMaxEndSignals) {
        result.problem = "the library asked for more source after the end of the source";
        return result;
      }
      rc = putNext();
      ++result.calls;
      account();
      call = "HoeCnvPutSrc";
    }
    if (status.targetBytes > buffer.size()) {
      result.problem = "the library reported more target bytes than the buffer holds";
      return result;
    }
    // Copied before rc is examined, so bytes delivered along with a failure still reach the
    // result.
    result.output.insert(result.output.end(), buffer.begin(),
                         buffer.begin() + status.targetBytes);
    if (rc != HOECNV_OK) {
      result.code = rc;
      result.failedCall = call;
      return result;
    }
    if (status.state == HOECNV_STATE_COMPLETE) return result;
    if (status.state != HOECNV_STATE_NEED_TARGET) {
      result.problem = "the library reported an unknown state " + std::to_string(status.state);
      return result;
    }
    // Only consecutive empty buffers count; one delivered byte resets the run, and the 65th empty
    // buffer in a row ends the conversion.
    emptyBuffers = status.targetBytes == 0 ? emptyBuffers + 1 : 0;
    if (emptyBuffers > kMaxEmptyBuffers) {
      result.problem = "the library keeps asking for target buffers without filling them";
      return result;
    }
  }
}

}  // namespace hoecnv
