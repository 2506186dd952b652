// handle_table.h - numbered handles for the objects the host services hand out.
//
// Each kind of object (open file, directory search, module, anchor, profile) lives in its own
// table that maps a nonzero 32-bit handle to the object. Threads may share a table: every
// access takes the table's mutex. Numbers are issued upward from 1 and not reused until the
// counter wraps, so a stale handle is reported as invalid instead of reaching another object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace qelhost {

template <typename T>
class HandleTable {
 public:
  // Adds an object; returns its handle, or 0 if the table is full.
  uint32_t Add(std::unique_ptr<T> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint64_t tries = 0; tries < 0xFFFFFFFFull; ++tries) {
      uint32_t h = next_++;
      if (next_ == 0) next_ = 1;
      if (h != 0 && objects_.find(h) == objects_.end()) {
        objects_.emplace(h, std::shared_ptr<T>(std::move(object)));
        return h;
      }
    }
    return 0;
  }

  // The object of handle h, or null. The caller's reference keeps the object alive while it
  // works on it outside the table's lock, even if another thread removes the handle.
  std::shared_ptr<T> Get(uint32_t h) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(h);
    return it == objects_.end() ? nullptr : it->second;
  }

  // Takes the object of handle h out of the table; null if there is none.
  std::shared_ptr<T> Remove(uint32_t h) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(h);
    if (it == objects_.end()) return nullptr;
    std::shared_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  std::mutex mutex_;
  uint32_t next_ = 1;
  std::map<uint32_t, std::shared_ptr<T>> objects_;
};

}  // namespace qelhost
