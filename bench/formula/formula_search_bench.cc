// formula_search_bench: how fast NSFSearch selects notes with FolderId=N and FORM="Memo"
// among 10,000 notes, against a plain SQLite query doing the same selection over the same
// records (one table, one row per note, scanned without an index, and with an index for
// reference). Prints milliseconds per search (median of several runs) and the ratios.
//
//   formula_search_bench [notes]      (default 10000)
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "inotes.h"

namespace {

// Fills a temporary Notes database and a plain SQLite table with the same notes, then times two
// selections on both sides and prints their medians and ratios. Each search goes through medianMs,
// which repeats a counting function and hands back its match count, so the sides can be compared
// on result as well as time. SQLite is timed first without indexes and again once they exist, so
// the scan loop has to finish before the indexes are created. Failures that reach check end the
// process.
constexpr int kFolders = 100;  // FolderId runs 0..99, so FolderId=N selects 1 % of the notes
constexpr int kRuns = 7;

// Even numbers give Memo, odd multiples of 3 Letter and the remaining odd numbers Reply: 6 is
// Memo, 3 is Letter, 5 is Reply. With 10,000 notes, 5,000 are Memo, against 100 in one folder.
const char* formOf(int i) { return i % 2 == 0 ? "Memo" : (i % 3 == 0 ? "Letter" : "Reply"); }

// Overwrites *matches on each run, so the caller gets the count of the last one. With the odd
// kRuns of 7, index 3 of the sorted times is the true middle, and a single slow run does not shift
// the result much.
double medianMs(const std::function<size_t()>& run, size_t* matches) {
  std::vector<double> times;
  for (int r = 0; r < kRuns; ++r) {
    auto start = std::chrono::steady_clock::now();
    *matches = run();
    auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "formula_search_bench: %s failed\n", what);
    std::exit(1);
  }
}

// The context must point to the size_t that formulaSearch passes in; it is incremented once per
// call.
NotesStatus countMatch(void* context, NotesDbHandle, NotesNoteId, uint16_t) {
  ++*static_cast<size_t*>(context);
  return NOTES_OK;
}

size_t formulaSearch(NotesDbHandle db, NotesMemHandle formula) {
  size_t n = 0;
  check(NSFSearch(db, formula, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, countMatch, &n,
                  nullptr) == NOTES_OK,
        "NSFSearch");
  return n;
}

// The caller owns the returned handle; main releases both with NotesMemFree after the last search.
NotesMemHandle compile(const std::string& text) {
  NotesMemHandle h = 0;
  uint16_t length = 0;
  check(NSFFormulaCompile(text.c_str(), NOTES_NAME_NUL_TERMINATED, &h, &length, nullptr,
                          nullptr) == NOTES_OK,
        "NSFFormulaCompile");
  return h;
}

size_t sqlCount(sqlite3_stmt* st) {
  size_t n = 0;
  while (sqlite3_step(st) == SQLITE_ROW) ++n;
  // Rewinds the statement so that the next timed run starts again from the first row.
  sqlite3_reset(st);
  return n;
}

// The SQL text doubles as the failure label, so an error message shows the statement that failed.
void exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
}

}  // namespace

int main(int argc, char** argv) {
  int notes = argc > 1 ? std::atoi(argv[1]) : 10000;
  // atoi gives 0 for text that is not a number, so such an argument falls back to the default, as
  // do negative counts.
  if (notes <= 0) notes = 10000;
  // mkdtemp replaces the X characters in place, so this has to be a writable array rather than a
  // pointer to a literal.
  char tmpl[] = "/tmp/qel-formula-bench-XXXXXX";
  check(::mkdtemp(tmpl) != nullptr, "mkdtemp");
  const std::string root = tmpl;
  std::filesystem::create_directories(root + "/data");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before NotesInit runs.
  std::ofstream(root + "/NOTES.INI") << "[Notes]\nDirectory=" << root << "/data\nUserName=Bench\n";
  // Putting root first means a lookup along PATH reaches this NOTES.INI before any other.
  std::string path = root + ":" + (getenv("PATH") ? getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);
  check(NotesInit() == NOTES_OK, "NotesInit");

  // The same records twice: as notes of the stand-in and as rows of a plain table.
  check(NSFDbCreate("bench.nsf", NOTES_DBCLASS_NOTEFILE) == NOTES_OK, "NSFDbCreate");
  NotesDbHandle db = 0;
  check(NSFDbOpen("bench.nsf", &db) == NOTES_OK, "NSFDbOpen");
  sqlite3* plain = nullptr;
  check(sqlite3_open((root + "/plain.sqlite").c_str(), &plain) == SQLITE_OK, "sqlite3_open");
  exec(plain, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
              "CREATE TABLE notes(id INTEGER PRIMARY KEY, form TEXT, folder_id REAL,"
              " subject TEXT);");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(plain, "INSERT INTO notes VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
  auto fillStart = std::chrono::steady_clock::now();
  // One transaction spans all the inserts, so the table is committed once rather than per row.
  exec(plain, "BEGIN");
  for (int i = 0; i < notes; ++i) {
    NotesNoteHandle note = 0;
    check(NSFNoteCreate(db, &note) == NOTES_OK, "NSFNoteCreate");
    double folder = i % kFolders;
    std::string subject = "Document number " + std::to_string(i);
    NSFItemSetText(note, "Form", formOf(i), NOTES_NUL_TERMINATED);
    NSFItemSetNumber(note, "FolderId", &folder);
    NSFItemSetText(note, "Subject", subject.c_str(), NOTES_NUL_TERMINATED);
    NSFItemSetText(note, "Recipients", "CN=Bench/O=Acme", NOTES_NUL_TERMINATED);
    check(NSFNoteUpdate(note, 0) == NOTES_OK, "NSFNoteUpdate");
    NotesNoteId id = 0;
    NSFNoteGetId(note, &id);
    NSFNoteClose(note);
    // The note's own id becomes the primary key, so a repeated id would make the INSERT fail.
    sqlite3_bind_int64(insert, 1, id);
    // formOf returns string literals, which outlive the statement, so SQLite need not copy them;
    // subject lasts only one iteration and is bound with a copy.
    sqlite3_bind_text(insert, 2, formOf(i), -1, SQLITE_STATIC);
    sqlite3_bind_double(insert, 3, folder);
    sqlite3_bind_text(insert, 4, subject.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(insert) == SQLITE_DONE, "INSERT");
    sqlite3_reset(insert);
  }
  exec(plain, "COMMIT");
  sqlite3_finalize(insert);
  double fillSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count();

  sqlite3_stmt* byFolder = nullptr;
  sqlite3_stmt* byForm = nullptr;
  sqlite3_prepare_v2(plain, "SELECT id FROM notes WHERE folder_id = 37", -1, &byFolder, nullptr);
  sqlite3_prepare_v2(plain, "SELECT id FROM notes WHERE form = 'Memo' COLLATE NOCASE", -1,
                     &byForm, nullptr);

  NotesMemHandle folderFormula = compile("FolderId=37");
  NotesMemHandle formFormula = compile("FORM=\"Memo\"");

  struct Row {
    const char* what;
    double formulaMs, sqlScanMs, sqlIndexMs;
    size_t formulaHits, sqlHits;
  };
  std::vector<Row> rows;
  for (int which = 0; which < 2; ++which) {
    // Value-initialised, so sqlIndexMs stays 0 until the indexed pass fills it in.
    Row r{};
    r.what = which == 0 ? "FolderId=37" : "FORM=\"Memo\"";
    NotesMemHandle f = which == 0 ? folderFormula : formFormula;
    sqlite3_stmt* st = which == 0 ? byFolder : byForm;
    r.formulaMs = medianMs([&] { return formulaSearch(db, f); }, &r.formulaHits);
    r.sqlScanMs = medianMs([&] { return sqlCount(st); }, &r.sqlHits);
    rows.push_back(r);
  }
  // The form index carries NOCASE because the query compares with that collation; SQLite could not
  // use an index with a different one for it.
  exec(plain, "CREATE INDEX notes_folder ON notes(folder_id);"
              "CREATE INDEX notes_form ON notes(form COLLATE NOCASE);");
  sqlite3_finalize(byFolder);
  sqlite3_finalize(byForm);
  // Prepared again now that the indexes exist, so that the query plans can use them.
  sqlite3_prepare_v2(plain, "SELECT id FROM notes WHERE folder_id = 37", -1, &byFolder, nullptr);
  sqlite3_prepare_v2(plain, "SELECT id FROM notes WHERE form = 'Memo' COLLATE NOCASE", -1,
                     &byForm, nullptr);
  for (int which = 0; which < 2; ++which) {
    size_t hits = 0;
    // Relies on rows having the order of the first loop: 0 is the folder selection, 1 the form
    // selection.
    rows[which].sqlIndexMs = medianMs([&] { return sqlCount(which == 0 ? byFolder : byForm); },
                                      &hits);
    check(hits == rows[which].sqlHits, "indexed query");
  }

  std::printf("%d notes (4 items each) stored in %.1f s; median of %d runs per search\n\n",
              notes, fillSeconds, kRuns);
  std::printf("%-13s %8s %14s %14s %14s %10s %10s\n", "selection", "matches", "NSFSearch ms",
              "SQLite scan ms", "SQLite index ms", "vs scan", "vs index");
  for (const Row& r : rows) {
    // A ratio means something only if both sides selected equally many notes, so a mismatch stops
    // the program before the row is printed.
    check(r.formulaHits == r.sqlHits, "same matches");
    // Ratios above 1 mean NSFSearch took longer: 20 ms against a 0.5 ms scan prints as 40x.
    std::printf("%-13s %8zu %14.2f %14.3f %14.3f %9.0fx %9.0fx\n", r.what, r.formulaHits,
                r.formulaMs, r.sqlScanMs, r.sqlIndexMs, r.formulaMs / r.sqlScanMs,
                r.formulaMs / r.sqlIndexMs);
  }

  // Statements are finalized first because sqlite3_close refuses to close a connection that still
  // has some.
  sqlite3_finalize(byFolder);
  sqlite3_finalize(byForm);
  sqlite3_close(plain);
  NotesMemFree(folderFormula);
  NotesMemFree(formFormula);
  NSFDbClose(db);
  NotesTerm();
  // Comes last, after both databases in this directory have been closed.
  std::filesystem::remove_all(root);
  return 0;
}
