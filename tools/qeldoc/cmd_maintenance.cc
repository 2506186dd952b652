// `qeldoc check` and `qeldoc compact`: an environment verified (every database's integrity,
// the folder ID table against the folder databases, temporary files left behind, exported
// retrieves) and its database files compacted. Both read the environment through the Notes
// stand-in and the settings profile without starting the archive library, whose start-up
// would clear the very temporary files the check is to report.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "environment.h"
#include "exported.h"
#include "failure.h"
#include "inotes.h"
#include "qelhost_prf.h"
#include "run.h"

namespace qeldoc {
namespace {

// The message is looked up with the whole status, while the number shown is cut to the bits under
// NOTES_ERR_MASK, the same part the comparisons below use.
std::string StatusText(NotesStatus status) {
  char text[256] = "";
  OSLoadString(status, text, sizeof text);
  return fmt::format("{} (status {})", text, status & NOTES_ERR_MASK);
}

// The stand-in for the length of one command.
class NotesUse {
 public:
  // When NotesInit fails the object is never completed, so the destructor does not run and there
  // is no NotesTerm without a successful start.
  NotesUse() {
    if (const NotesStatus s = NotesInit(); s != NOTES_OK) Fail("cannot start the Notes stand-in: " + StatusText(s));
  }
  ~NotesUse() { NotesTerm(); }
  // A copy would call NotesTerm a second time for one NotesInit.
  NotesUse(const NotesUse&) = delete;
  NotesUse& operator=(const NotesUse&) = delete;
};

std::string Setting(const char* app, const char* key, const char* fallback) {
  char value[1024] = "";
  PrfQueryProfileString(QEL_HINI_USERPROFILE, app, key, fallback, value, sizeof value);
  return value;
}

// A key that cannot be read gives an empty string. For "Directory" the callers take that as no
// data directory and leave out its scan.
std::string IniValue(const char* key) {
  char value[1024] = "";
  return NotesIniGet(key, value, sizeof value) == NOTES_OK ? value : "";
}

// The name must be longer than the ending: "a.NSF" ends with ".nsf", a file called just ".nsf"
// does not.
bool EndsWithNoCase(const std::string& name, const char* end) {
  const size_t n = std::strlen(end);
  return name.size() > n && strcasecmp(name.c_str() + name.size() - n, end) == 0;
}

// Database files (*.nsf, *.box) under dir, its subfolders included, sorted.
void FindDatabaseFiles(const std::string& dir, std::vector<std::string>* out, int depth = 0) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  // A folder that cannot be opened adds nothing and raises no error. The starting folder has depth
  // 0, so a file in dir/a/b/c/d is still found and one in dir/a/b/c/d/e is not.
  if (!d || depth > 4) return;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    // lstat does not follow links, so a symbolic link is neither folder nor regular file here and
    // is passed over; the walk cannot loop through one.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) FindDatabaseFiles(path, out, depth + 1);
    else if (S_ISREG(st.st_mode) && (EndsWithNoCase(name, ".nsf") || EndsWithNoCase(name, ".box")))
      out->push_back(path);
  }
  // This sorts the whole of *out, paths of an earlier scan included, so two scans into one vector
  // end in one common order.
  std::sort(out->begin(), out->end());
}

// Where a database name of the settings or the folder table lies: absolute as it stands,
// relative names in the data directory; server paths ("server!!file") as they stand.
std::string DataPath(const std::string& dataDir, const std::string& name) {
  // With the data directory /x/data, "QELDFLD.NSF" becomes "/x/data/QELDFLD.NSF", while
  // "srv!!QELDFLD.NSF" is returned unchanged. An empty name stays empty.
  if (name.empty() || name[0] == '/' || name.find("!!") != std::string::npos) return name;
  return dataDir + "/" + name;
}

// One entry of the folder ID table as the library keeps it.
struct FolderEntry {
  NotesNoteId note = 0;
  long long folderId = -1;
  std::string database;
};

// The entries of the folder ID table; a fault when it cannot be read.
std::vector<FolderEntry> ReadFolderTable(const std::string& table, std::vector<std::string>* faults) {
  std::vector<FolderEntry> entries;
  NotesDbHandle db = 0;
  // A table that does not open is one fault and an empty list, not an exception, so the caller
  // still goes on to check the databases.
  if (const NotesStatus s = NSFDbOpen(table.c_str(), &db); s != NOTES_OK) {
    faults->push_back(fmt::format("folder ID table {}: cannot be opened: {}", table, StatusText(s)));
    return entries;
  }
  NotesTime since{};
  NotesMemHandle ids = NOTES_NULL_HANDLE;
  const NotesStatus s = NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, &since, nullptr, &ids);
  // "No modified notes" means the table has no entries, which is not a fault. It passes both
  // branches, and no ID table is scanned or freed.
  if (s != NOTES_OK && (s & NOTES_ERR_MASK) != NOTES_ERR_NO_MODIFIED_NOTES) {
    faults->push_back(fmt::format("folder ID table {}: its entries cannot be listed: {}", table, StatusText(s)));
  } else if (s == NOTES_OK) {
    NotesNoteId id = 0;
    // The second argument is 1 to start the scan and 0 to continue it; a zero result ends the
    // loop.
    for (int more = IDScan(ids, 1, &id); more; more = IDScan(ids, 0, &id)) {
      NotesNoteHandle note = 0;
      // One unreadable entry is reported and the scan goes on with the next; no note was opened,
      // so none is closed.
      if (const NotesStatus o = NSFNoteOpen(db, id, 0, &note); o != NOTES_OK) {
        faults->push_back(fmt::format("folder ID table {}: entry note {} cannot be read: {}", table, id, StatusText(o)));
        continue;
      }
      // A document without a FolderId item is not a folder entry and is skipped without a fault.
      if (NSFItemIsPresent(note, "FolderId")) {
        FolderEntry e;
        e.note = id;
        e.folderId = static_cast<long long>(NSFItemGetNumber(note, "FolderId", -1));
        char name[1024] = "";
        NSFItemGetText(note, "DbFileName", name, sizeof name);
        e.database = name;
        entries.push_back(e);
      }
      NSFNoteClose(note);
    }
    IDDestroyTable(ids);
  }
  NSFDbClose(db);
  return entries;
}

// Whether another process holds the temporary file (the library locks every one it uses).
bool Held(const std::string& path) {
  // O_NOFOLLOW refuses a link in the file's place, and O_NONBLOCK keeps the open from waiting if
  // the name belongs to a pipe.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // LOCK_NB makes this a test instead of a wait: a lock held elsewhere makes flock fail at once.
  // If the lock is granted, closing the descriptor gives it up again.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// The library's temporary files ("QEL...TMP") in dir that no process holds and no exported
// retrieve records.
std::vector<std::string> LeftTemporaryFiles(const std::string& dir, const std::set<std::string>& exported) {
  std::vector<std::string> left;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return left;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    // The shortest name that passes has 8 characters, such as "QEL1.TMP". The prefix must be in
    // capitals, the ending may be in either case.
    if (name.size() < 8 || name.compare(0, 3, "QEL") != 0 || !EndsWithNoCase(name, ".TMP")) continue;
    const std::string path = dir + "/" + name;
    // Exported files are recognised by the exact path string, so dir must be spelled as in the
    // recorded paths, without a slash at its end.
    if (exported.count(path) == 0 && !Held(path)) left.push_back(path);
  }
  std::sort(left.begin(), left.end());
  return left;
}

// Collects the findings of one check before anything is printed. Only the lines in faults make the
// environment damaged; leftFiles and notes are reported but do not change the exit status.
struct CheckReport {
  std::vector<std::string> databases;                      // checked, in order
  std::map<std::string, std::vector<std::string>> faults;  // by database, or "" for the rest
  std::vector<std::string> leftFiles;
  std::vector<std::string> notes;  // what is in order but worth saying
  size_t faultCount() const {
    size_t n = 0;
    for (const auto& [db, list] : faults) n += list.size();
    return n;
  }
};

void CheckDatabase(const std::string& path, CheckReport* report) {
  report->databases.push_back(path);
  // The lookup creates the list even for a sound database, which therefore appears in the JSON
  // output with an empty array.
  std::vector<std::string>& faults = report->faults[path];
  // The callback is a plain function pointer and can capture nothing, so the fault list travels
  // through the context argument.
  const NotesStatus s = NSFDbCheck(
      path.c_str(), [](const char* fault, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(fault); },
      &faults, nullptr);
  // A "damaged" status adds no line of its own, since the callback collects the individual faults;
  // other failures mean the check itself could not be done.
  if (s != NOTES_OK && (s & NOTES_ERR_MASK) != NOTES_ERR_DB_DAMAGED) faults.push_back("cannot be checked: " + StatusText(s));
}

// Findings are gathered first, then printed, and only then turned into an exception, so a damaged
// environment still gets its full report.
void RunCheck() {
  UseEnvironment();
  Layout layout;
  const bool known = ChosenEnvironment(layout);
  NotesUse notes;
  const std::string dataDir = known ? layout.dataDir() : IniValue("Directory");
  const std::string table = DataPath(dataDir, Setting("QELDNOTES", "FolderIDTable", "QELDFLD.NSF"));
  const std::string folderTemplate = DataPath(dataDir, Setting("QELDNOTES", "FolderTemplate", "QELDNORG.NSF"));
  CheckReport report;
  // The reference stays valid while CheckDatabase adds further keys, because inserting into a
  // std::map does not move its elements. Another container could break this.
  std::vector<std::string>& general = report.faults[""];

  // The folder ID table against the folder databases.
  const std::vector<FolderEntry> entries = ReadFolderTable(table, &general);
  std::map<long long, int> ids;
  std::map<std::string, long long> named;
  // The table and the template are listed outright, so they are checked even where the folder scan
  // cannot find them, as with a table on a server.
  std::vector<std::string> databases = {table, folderTemplate};
  for (const FolderEntry& e : entries) {
    // Comparing with exactly 2 reports a repeated folder ID once, even when it has three or more
    // entries.
    if (++ids[e.folderId] == 2) general.push_back(fmt::format("folder {}: more than one entry in the folder ID table", e.folderId));
    if (e.database.empty()) {
      general.push_back(fmt::format("folder {}: its entry names no database", e.folderId));
      continue;
    }
    const std::string path = DataPath(dataDir, e.database);
    // emplace keeps the first entry for a path, so it->second is the folder that named it first,
    // and the database is queued for checking only once.
    if (auto [it, fresh] = named.emplace(path, e.folderId); !fresh)
      general.push_back(fmt::format("folders {} and {}: both entries name the database {}", it->second, e.folderId, path));
    else
      databases.push_back(path);
  }
  // Every database file of the environment, the folders' first.
  std::vector<std::string> files;
  if (!dataDir.empty()) FindDatabaseFiles(dataDir, &files);
  if (known) FindDatabaseFiles(layout.serversDir(), &files);
  for (const std::string& f : files) {
    const std::string base = f.substr(f.rfind('/') + 1);
    // The pattern is "qel", five more characters and ".nsf", 3 + 5 + 4 = 12, directly in the data
    // directory: for /x/data the last slash must be at position 7.
    const bool folderName = base.size() == 12 && strncasecmp(base.c_str(), "qel", 3) == 0 && EndsWithNoCase(base, ".nsf") &&
                            f.rfind('/') == dataDir.size() && f.compare(0, dataDir.size(), dataDir) == 0;
    // The template's default name QELDNORG.NSF has 12 characters and fits the pattern itself, so
    // it must be excluded by path.
    if (folderName && named.count(f) == 0 && f != table && f != folderTemplate)
      general.push_back(fmt::format("{}: a folder database that no entry of the folder ID table names", f));
    if (std::find(databases.begin(), databases.end(), f) == databases.end()) databases.push_back(f);
  }
  for (const std::string& db : databases) CheckDatabase(db, &report);

  // Exported retrieves and the temporary files left behind.
  std::set<std::string> recorded;
  std::vector<Exported> exports;
  try {
    exports = ReadExports();
  } catch (const ToolError&) {
    // No exported-handle profile yet: nothing was exported.
  }
  const long long now = static_cast<long long>(std::time(nullptr));
  for (const Exported& e : exports) {
    // A damaged entry or a missing file clears this, and the retrieve then becomes a fault instead
    // of a note. The cancel hint counts too: one missing file gives two faults.
    bool whole = e.whole;
    if (!e.whole) general.push_back(fmt::format("exported retrieve {}: its stored entry is damaged", e.handle));
    for (const std::string& f : e.files) {
      // Files of a damaged entry are recorded as well, so they are not also listed as left behind.
      recorded.insert(f);
      struct stat st {};
      if (::lstat(f.c_str(), &st) != 0) {
        general.push_back(fmt::format("exported retrieve {}: its file {} is gone", e.handle, f));
        whole = false;
      }
    }
    if (whole)
      report.notes.push_back(fmt::format("exported retrieve {} (blocks {}-{}) waits to be continued, exported {} ago",
                                         e.handle, e.firstBlock, e.lastBlock, ShowAge(AgeOf(e, now))));
    else
      general.push_back(fmt::format("exported retrieve {}: `qeldoc exports cancel {}` ends it", e.handle, e.handle));
  }
  // A set, so a folder used for both storing and retrieving is scanned once.
  std::set<std::string> dirs;
  for (const char* key : {"DirForStoreDoc", "DirForRetrieveDoc"}) dirs.insert(Setting("QELDNOTES", key, ""));
  std::string exportDir = ExportDirectory();
  // The last character is dropped because LeftTemporaryFiles adds its own slash; with a doubled
  // one the paths would not match the recorded ones.
  if (exportDir.size() > 1) exportDir.pop_back();
  dirs.insert(exportDir);
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    for (const std::string& f : LeftTemporaryFiles(dir, recorded)) report.leftFiles.push_back(f);
  }

  // Taken after the last addition to general; a fault added below this line would be missing from
  // the count and the exit status.
  const size_t count = report.faultCount();
  if (Options().json) {
    nlohmann::json dbs = nlohmann::json::array();
    for (const std::string& db : report.databases)
      dbs.push_back({{"database", db}, {"faults", report.faults[db]}});
    // The replace handler matters for file names that are not valid UTF-8: by default dump would
    // throw on them and the report would be lost.
    fmt::print(Out(), "{}\n",
               nlohmann::json({{"sound", count == 0},
                               {"faults", count},
                               {"databases", dbs},
                               {"folders", entries.size()},
                               {"environment", general},
                               {"leftTemporaryFiles", report.leftFiles},
                               {"notes", report.notes}})
                   .dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  } else {
    for (const std::string& db : report.databases)
      for (const std::string& f : report.faults[db]) fmt::print(Out(), "{}: {}\n", db, f);
    for (const std::string& f : general) fmt::print(Out(), "{}\n", f);
    for (const std::string& f : report.leftFiles)
      fmt::print(Out(), "{}: a temporary file nobody holds (the next start of the library deletes it)\n", f);
    // Quiet mode drops the notes and the summary, but faults and left files are still printed.
    if (!Options().quiet) {
      for (const std::string& n : report.notes) fmt::print(Out(), "{}\n", n);
      fmt::print(Out(), "checked {} database(s) and {} folder(s): {}\n", report.databases.size(), entries.size(),
                 count == 0 ? "no damage" : fmt::format("{} fault(s)", count));
    }
  }
  if (count > 0) throw ToolError(kExitDamaged, fmt::format("the environment is damaged: {} fault(s)", count));
}

void RunCompact(const std::vector<std::string>& only) {
  UseEnvironment();
  Layout layout;
  const bool known = ChosenEnvironment(layout);
  NotesUse notes;
  const std::string dataDir = known ? layout.dataDir() : IniValue("Directory");
  std::vector<std::string> databases;
  if (!only.empty()) {
    // Named databases go to NSFDbCompact as typed, without DataPath.
    for (const std::string& d : only) databases.push_back(d);
  } else {
    if (!dataDir.empty()) FindDatabaseFiles(dataDir, &databases);
    if (known) FindDatabaseFiles(layout.serversDir(), &databases);
  }
  nlohmann::json results = nlohmann::json::array();
  // Only databases compacted successfully enter the totals, so before and after cover the same
  // set.
  uint64_t totalBefore = 0, totalAfter = 0;
  std::vector<std::string> failed;
  for (const std::string& db : databases) {
    uint64_t before = 0, after = 0;
    const NotesStatus s = NSFDbCompact(db.c_str(), &before, &after);
    if (s == NOTES_OK) {
      totalBefore += before;
      totalAfter += after;
      results.push_back({{"database", db}, {"bytesBefore", before}, {"bytesAfter", after}});
      if (!Options().json && !Options().quiet) fmt::print(Out(), "{}: {} -> {} bytes\n", db, before, after);
    } else {
      const std::string why = (s & NOTES_ERR_MASK) == NOTES_ERR_DB_SERVER_KEPT
                                  ? "on a database server, which gives space back itself; left alone"
                                  : "not compacted: " + StatusText(s);
      results.push_back({{"database", db}, {"error", why}});
      // A database kept by a server is reported but is not a failure, so it alone does not make
      // the command fail.
      if ((s & NOTES_ERR_MASK) != NOTES_ERR_DB_SERVER_KEPT) failed.push_back(db);
      // Problems go to standard error, even in quiet mode, and keep standard output for the
      // results.
      if (!Options().json) fmt::print(stderr, "qeldoc: {}: {}\n", db, why);
    }
  }
  if (Options().json)
    fmt::print(Out(), "{}\n",
               nlohmann::json({{"databases", results}, {"bytesBefore", totalBefore}, {"bytesAfter", totalAfter}}).dump(2));
  else if (!Options().quiet)
    fmt::print(Out(), "compacted {} database(s): {} -> {} bytes\n", databases.size() - failed.size(), totalBefore,
               totalAfter);
  // Raised after the loop and the output, so one failing database does not stop the others from
  // being compacted.
  if (!failed.empty()) Fail(fmt::format("{} database(s) could not be compacted", failed.size()));
}

}  // namespace

void RegisterMaintenanceCommands(CLI::App& app) {
  CLI::App* check = app.add_subcommand(
      "check", "Verify the environment: every database's integrity, the folder ID table against the folder "
               "databases, temporary files left behind and exported retrieves; each fault on a line, exit status "
               "4 when there is damage");
  check->callback([] { RunCheck(); });

  // The option writes into this vector and the callback reads it after this function has returned;
  // the shared pointer captured by the callback keeps it alive until then.
  auto only = std::make_shared<std::vector<std::string>>();
  CLI::App* compact = app.add_subcommand(
      "compact", "Give back the space of deleted documents: every database file of the environment (or the ones "
                 "named) rewritten, each in one transaction; databases on a server are left to the server");
  compact->add_option("DATABASE", *only, "only these databases (paths or names in the data directory)");
  compact->callback([only] { RunCompact(*only); });
}

}  // namespace qeldoc
