// A cache of things made from documents (retrieved blocks, PNG pages, thumbnails), kept up to
// a budget of bytes and dropped least recently used first. Keys begin with the document
// ("folder/note/"), so that everything made from a document can be dropped when it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qeldoc::serve {

inline std::string DocumentKey(int32_t folder, int32_t note) {
  return std::to_string(folder) + "/" + std::to_string(note) + "/";
}

template <typename T>
class Cache {
 public:
  explicit Cache(size_t budget) : budget_(budget) {}

  std::shared_ptr<const T> Find(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->value;
  }

  void Put(const std::string& key, std::shared_ptr<const T> value, size_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto it = index_.find(key); it != index_.end()) Drop(it->second);
    if (bytes > budget_) return;  // larger than the whole cache: served, not kept
    order_.push_front({key, std::move(value), bytes});
    index_[key] = order_.begin();
    used_ += bytes;
    while (used_ > budget_) Drop(std::prev(order_.end()));
  }

  // Drops every entry whose key starts with prefix (a DocumentKey).
  void DropPrefix(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = order_.begin(); it != order_.end();) {
      auto next = std::next(it);
      if (it->key.compare(0, prefix.size(), prefix) == 0) Drop(it);
      it = next;
    }
  }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const T> value;
    size_t bytes;
  };
  void Drop(typename std::list<Entry>::iterator it) {
    used_ -= it->bytes;
    index_.erase(it->key);
    order_.erase(it);
  }

  mutable std::mutex lock_;
  size_t budget_, used_ = 0;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace qeldoc::serve
