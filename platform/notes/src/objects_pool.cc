// objects_pool.cc - the bounded pool of piece workers.
#include "objects_pool.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "ini.h"

namespace notes {

unsigned PieceWorkersFor(const std::optional<std::string>& setting, unsigned cores, double load) {
    // At most three digits reach stoul, so it cannot throw: "12" is capped to 7, while "-1" or
    // "1000" falls through to the load rule.
    if (setting && !setting->empty() && setting->size() <= 3 &&
        setting->find_first_not_of("0123456789") == std::string::npos) {
        return std::min(static_cast<unsigned>(std::stoul(*setting)), kMaxPieceWorkers);
    }
    // An unknown load counts as zero. With 8 cores at load 2.5, 4.5 are idle, giving 4 threads; a
    // core count of 0 gives none.
    const double idle = static_cast<double>(cores) - 1 - std::max(load, 0.0);
    return idle < 1 ? 0 : std::min(static_cast<unsigned>(idle), kMaxPieceWorkers);
}

unsigned PieceWorkersForMachine() {
    double load = -1;
    if (::getloadavg(&load, 1) != 1) {
        load = -1;
    }
    return PieceWorkersFor(IniValue("AttachmentThreads"), std::thread::hardware_concurrency(), load);
}

PiecePool::PiecePool(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // the owner and the threads already started do the work
        }
    }
}

PiecePool::~PiecePool() {
    wait();
    {
        // Set under the lock, so a worker about to sleep in work() cannot miss both the flag and
        // the notify.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

void PiecePool::start(size_t count, Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        count_ = count;
        next_ = 0;
        failed_ = NOTES_OK;
    }
    wake_.notify_all();
}

bool PiecePool::runOne(std::unique_lock<std::mutex>& lock) {
    if (next_ >= count_) {
        return false;
    }
    // Claimed and counted before the lock is released, so no two threads share an index and wait()
    // cannot take the batch for finished while this job runs.
    const size_t index = next_++;
    ++running_;
    lock.unlock();
    NotesStatus s;
    try {
        s = job_(index);
    } catch (...) {
        s = NOTES_ERR_MEMORY;
    }
    lock.lock();
    --running_;
    if (s != NOTES_OK && failed_ == NOTES_OK) {
        failed_ = s;
        next_ = count_;  // skip what has not begun
    }
    if (next_ >= count_ && running_ == 0) {
        ended_.notify_all();
    }
    return true;
}

NotesStatus PiecePool::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (runOne(lock)) {
    }
    // No job is left to claim, but workers may still be inside job_, which they call unlocked;
    // clearing it or returning earlier would pull it and its buffers from under them.
    ended_.wait(lock, [this] { return running_ == 0; });
    job_ = nullptr;
    return failed_;
}

void PiecePool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A worker that wakes after others claimed every job finds the condition false and sleeps
        // again.
        wake_.wait(lock, [this] { return stop_ || next_ < count_; });
        if (stop_) {
            return;
        }
        while (runOne(lock)) {
        }
    }
}

}  // namespace notes
