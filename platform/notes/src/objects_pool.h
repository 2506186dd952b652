// objects_pool.h - a small bounded pool of threads that work through the pieces of one batch
// of attachment data (compressing or decoding them) while the thread that owns the batch reads
// the next one or writes the last one out.
//
// The pool lives for one attachment: its threads start with it and are joined when it is
// destroyed, so nothing of it outlives the call (a process that forks later has no threads of
// it). One batch is under way at a time; the jobs of a batch touch only the buffers of their
// own piece, never the database or the library's other state.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "inotes.h"

namespace notes {

// The most threads a pool starts beside its owner's; more cores than that would wait on the
// owner's reading and writing of the data anyway.
inline constexpr unsigned kMaxPieceWorkers = 7;

// Threads for the pool of one attachment: the NOTES.INI setting "AttachmentThreads" when it
// holds a whole number (at most kMaxPieceWorkers are started), else the cores that the load of
// the last minute leaves idle beside the owner's, at most kMaxPieceWorkers. On a busy machine
// that is none: threads that wait for a core to run on hold up the batch they took pieces of,
// which cost more than the owner compressing the pieces itself (a 10 MB store took 70 ms
// with 7 threads and 55 ms with none at a load of 37 on 15 cores).
unsigned PieceWorkersForMachine();

// The same from the setting's text (nullopt: no setting), the machine's cores and its load
// (negative: not known).
unsigned PieceWorkersFor(const std::optional<std::string>& setting, unsigned cores, double load);

class PiecePool {
public:
    using Job = std::function<NotesStatus(size_t)>;

    // Starts up to `threads` threads (fewer when the system has none to give; with none the
    // owner does every job in wait()).
    explicit PiecePool(unsigned threads);
    // Finishes the batch under way and joins the threads.
    ~PiecePool();
    PiecePool(const PiecePool&) = delete;
    PiecePool& operator=(const PiecePool&) = delete;

    // Starts job(0) ... job(count - 1) on the pool's threads. The batch started before must
    // have been waited for. job must not throw (an exception counts as NOTES_ERR_MEMORY).
    void start(size_t count, Job job);

    // Works on the batch alongside the threads until all of its jobs have ended. Returns
    // NOTES_OK, or the status of the first job seen to fail (the jobs not yet begun by then are
    // skipped).
    NotesStatus wait();

    size_t threads() const { return threads_.size(); }

private:
    void work();
    // Runs one job of the batch if one is left (the lock held on entry and on return).
    bool runOne(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;  // a batch was started, or the pool is stopping
    std::condition_variable ended_;  // a job ended
    Job job_;
    size_t count_ = 0;
    size_t next_ = 0;
    size_t running_ = 0;
    NotesStatus failed_ = NOTES_OK;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace notes
