// A system library the tool loads by name when a command first needs it, rather than linking
// it and loading it at every start (tiff_library.h, libpq_library.h): its functions are found
// into a table of pointers, once per run.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace qeldoc {

// Loads `soname` (kept for the rest of the run) and finds `names` in it, in their order.
// Empty, with the reason in *why, when the library cannot be loaded or lacks one of them.
std::vector<void*> LoadFunctions(const char* soname, std::initializer_list<const char*> names, std::string* why);

// The outcome of the first load of a table, given again to every later caller.
class LoadedOnce {
 public:
  // `fill(std::string* why)` loads the table: true when it did.
  template <typename Fill>
  bool load(Fill fill, std::string* why) {
    std::call_once(once_, [&] { loaded_ = fill(&failure_); });
    if (!loaded_ && why) *why = failure_;
    return loaded_;
  }

 private:
  std::once_flag once_;
  bool loaded_ = false;
  std::string failure_;
};

}  // namespace qeldoc

// For a table over an X-list of functions: a member per function, its name, and its pointer
// set from the next of the found addresses.
#define QEL_TABLE_MEMBER(name) decltype(&::name) name = nullptr;
#define QEL_TABLE_NAME(name) #name,
#define QEL_TABLE_SET(name) table.name = reinterpret_cast<decltype(table.name)>(*next++);

// Defines the table `global` of type `Table` over the X-list `LIST` and `bool loadFn(std::string*
// why)`, which fills it from `soname` on its first call.
#define QEL_DEFINE_LOADED_TABLE(Table, global, loadFn, soname, LIST)                               \
  Table global;                                                                                   \
  bool loadFn(std::string* why) {                                                                 \
    static LoadedOnce once;                                                                       \
    return once.load(                                                                             \
        [](std::string* failure) {                                                                \
          const std::vector<void*> found = LoadFunctions(soname, {LIST(QEL_TABLE_NAME)}, failure); \
          if (found.empty()) return false;                                                        \
          Table table;                                                                            \
          auto next = found.begin();                                                              \
          LIST(QEL_TABLE_SET)                                                                     \
          global = table;                                                                         \
          return true;                                                                            \
        },                                                                                        \
        why);                                                                                     \
  }
