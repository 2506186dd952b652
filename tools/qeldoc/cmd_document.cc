// qeldoc doc commands: registration of store and get, and the document listing, copy, move,
// delete and description change.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <tuple>
#include <nlohmann/json.hpp>
#include <vector>

#include "commands.h"
#include "formats.h"
#include "library.h"
#include "listings.h"
#include "run.h"
#include "store_command.h"
#include "table.h"

namespace {

using qeldoc::Check;
using qeldoc::Out;

// Turns command lines into library calls for the `doc` group and the top-level `watch` command.
// Registration binds each option to a field of a shared argument struct, and a subcommand's
// callback hands that struct to a function here, or to RunStore, RunRetrieve or RunWatch for
// transferring files. The functions that work on documents parse the IDs first, then construct a
// Session and keep it until they return, and print their result last, as JSON when that option is
// set. DocArgs serves several subcommands, so a field that a subcommand does not bind keeps its
// default.
struct DocArgs {
  std::string folder;
  // Kept as text until the command runs; ParseNoteId turns it into the number the library takes.
  std::string note;
  std::string target;
  bool newTime = false;
  // An empty text here can mean "not given" or "make it empty"; ChangeDocument is told which by
  // separate flags taken from the option counts.
  std::string owner;
  std::string comment;
};

using qeldoc::DocText;

// What `doc list` keeps and in which order.
struct ListArgs {
  std::string folder;
  std::string owner;     // the owner, without regard to case
  std::string comment;   // text the comment contains, without regard to case
  std::string since, until;  // creation times, "YYYY-MM-DD[ hh:mm:ss]", both ends included
  // One of the four words ListDocuments accepts. The default_str at the registration changes the
  // help text and not this value, so the two have to be kept in step.
  std::string sort = "note";
  bool reverse = false;
  int32_t limit = 0;     // 0: all
};

// Lowers a copy byte by byte, for comparisons without regard to case; both sides of a comparison
// have to go through it. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which a plain char above 127 can be.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A --since/--until argument as the 14 digits of a creation time; a date alone stands for
// the first (since) or last (until) second of that day.
std::string TimeBound(const std::string& text, const char* option, bool endOfDay) {
  std::string digits;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  // Length and digit count together tell the two forms apart: "2024-05-01" has 10 characters and 8
  // digits, "2024-05-01 08:30:00" has 19 and 14. The length is settled before the separators are
  // looked at, so the fixed positions below are inside the text.
  const bool dateOnly = text.size() == 10 && digits.size() == 8;
  const bool full = text.size() == 19 && digits.size() == 14;
  if ((!dateOnly && !full) || text[4] != '-' || text[7] != '-' || (full && (text[13] != ':' || text[16] != ':')))
    qeldoc::Usage(std::string(option) + " takes YYYY-MM-DD or 'YYYY-MM-DD hh:mm:ss', not '" + text + "'");
  // The digits run from year to second, so bounds compare as plain strings. "2024-05-01" becomes
  // 20240501000000 for --since and 20240501235959 for --until, which takes in the whole day.
  return dateOnly ? digits + (endOfDay ? "235959" : "000000") : digits;
}

// Reads the folder's full listing and then filters, sorts and cuts it in memory, in that order:
// --sort size --reverse --limit 5 gives the five largest of the documents that match. Option
// values are checked before the Session is constructed, so a mistyped one is reported without
// opening it.
void ListDocuments(const ListArgs& a) {
  const int32_t folder = qeldoc::ParseFolderId(a.folder);
  if (a.limit < 0) qeldoc::Usage("--limit is 0 (all) or more");
  if (a.sort != "note" && a.sort != "created" && a.sort != "size" && a.sort != "owner")
    qeldoc::Usage("--sort is note, created, size or owner, not '" + a.sort + "'");
  // An option left out stays an empty string, which the filter takes as "no bound".
  const std::string since = a.since.empty() ? "" : TimeBound(a.since, "--since", false);
  const std::string until = a.until.empty() ? "" : TimeBound(a.until, "--until", true);
  qeldoc::Session session;
  std::vector<QelDfDocDesc> docs = qeldoc::AllDocuments(folder);

  const std::string owner = Lower(a.owner), comment = Lower(a.comment);
  // Removes a document as soon as one given condition fails, so several options narrow the list
  // together. The owner must match as a whole, while the comment has to contain the text. The
  // emptiness tests on the bounds matter: without them, created > "" would hold for every document
  // with a creation time and the list would come out empty.
  std::erase_if(docs, [&](const QelDfDocDesc& d) {
    // Built with an explicit length because the field is a fixed-size array that need not end in a
    // null byte.
    const std::string created(d.created, sizeof d.created);
    return (!a.owner.empty() && Lower(DocText(d.owner, d.ownerLength, sizeof d.owner)) != owner) ||
           (!comment.empty() &&
            Lower(DocText(d.comment, d.commentLength, sizeof d.comment)).find(comment) == std::string::npos) ||
           (!since.empty() && created < since) || (!until.empty() && created > until);
  });
  // The library lists by note ID; other orders keep that order among equals.
  auto key = [&](const QelDfDocDesc& d) -> std::tuple<std::string, uint64_t> {
    // Each order fills one half of the pair and leaves the other constant, so one comparison
    // serves for both text and numbers. Sizes and IDs stay numeric because as text "10" would sort
    // before "9".
    if (a.sort == "created") return {std::string(d.created, sizeof d.created), 0};
    if (a.sort == "size") return {"", uint32_t{d.size}};
    if (a.sort == "owner") return {Lower(DocText(d.owner, d.ownerLength, sizeof d.owner)), 0};
    return {"", uint32_t{d.noteId}};
  };
  // Reversing swaps the operands instead of negating the result. A negated comparison would call
  // equal keys less than each other, which std::stable_sort does not allow; swapped, equal
  // documents stay in ascending note order even with --reverse.
  std::stable_sort(docs.begin(), docs.end(), [&](const QelDfDocDesc& x, const QelDfDocDesc& y) {
    return a.reverse ? key(y) < key(x) : key(x) < key(y);
  });
  // Shortens the list before the loop below, which asks for the blocks of every document left. A
  // limit of 0 or one above the count leaves the list whole.
  if (a.limit > 0 && docs.size() > static_cast<size_t>(a.limit)) docs.resize(static_cast<size_t>(a.limit));

  // The attachments' sizes come from each document's block descriptions (nothing retrieved).
  std::vector<uint64_t> attached;
  // attached[i] belongs to docs[i], so docs must not be reordered or shortened from here on.
  for (const QelDfDocDesc& d : docs)
    attached.push_back(qeldoc::AttachedBytes(qeldoc::AllBlocks(folder, static_cast<int32_t>(d.noteId))));

  if (qeldoc::Options().json) {
    nlohmann::json list = nlohmann::json::array();
    for (size_t i = 0; i < docs.size(); ++i) {
      nlohmann::json j = qeldoc::DocumentJson(docs[i]);
      j["attachedBytes"] = attached[i];
      list.push_back(std::move(j));
    }
    fmt::print(Out(), "{}\n", list.dump(2));
    return;
  }
  qeldoc::Table table({"NOTE", "OWNER", "CREATED", "SIZE", "ATTACHED", "BLOCKS", "COMMENT"},
                      {true, false, false, true, true, true, false});
  for (size_t i = 0; i < docs.size(); ++i) {
    const QelDfDocDesc& d = docs[i];
    table.Add({std::to_string(d.noteId), DocText(d.owner, d.ownerLength, sizeof d.owner),
               qeldoc::FormatCreated(d.created), std::to_string(d.size), std::to_string(attached[i]),
               std::to_string(d.blocks), DocText(d.comment, d.commentLength, sizeof d.comment)});
  }
  table.Print(Out());
}

// Shows the block descriptions of one document. JSON output carries all of them along with the
// attachments' total; the table takes its texts from the same BlockDescJson objects, so both forms
// use the same names for kinds and formats.
void DocumentInfo(const DocArgs& a) {
  const int32_t folder = qeldoc::ParseFolderId(a.folder);
  const int32_t note = qeldoc::ParseNoteId(a.note);
  qeldoc::Session session;
  const std::vector<QelDfBlockDesc> blocks = qeldoc::AllBlocks(folder, note);
  if (qeldoc::Options().json) {
    nlohmann::json list = nlohmann::json::array();
    for (const QelDfBlockDesc& b : blocks) list.push_back(qeldoc::BlockDescJson(b));
    fmt::print(Out(), "{}\n",
               nlohmann::json({{"folderId", folder}, {"noteId", note},
                               {"attachedBytes", qeldoc::AttachedBytes(blocks)}, {"blocks", list}})
                   .dump(2));
    return;
  }
  // The problem column only when a block has one (a retrieve of that block would fail).
  const bool anyProblem = std::any_of(blocks.begin(), blocks.end(), [](const QelDfBlockDesc& b) { return b.problems != 0; });
  std::vector<std::string> headers = {"BLOCK", "KIND", "FORMAT", "CODE", "SIZE", "NAME", "DESCRIPTION"};
  std::vector<bool> right = {true, false, false, true, true, false, false};
  // The heading, its alignment and the extra cell in each row all hang on anyProblem, so that rows
  // and headings keep the same number of columns.
  if (anyProblem) {
    headers.push_back("PROBLEM");
    right.push_back(false);
  }
  qeldoc::Table table(headers, right);
  for (const QelDfBlockDesc& b : blocks) {
    // Since j is const, operator[] cannot add a key that is absent; BlockDescJson has to supply
    // every key read below.
    const nlohmann::json j = qeldoc::BlockDescJson(b);
    // The cells must follow the order of the headers above. A block flagged QELDF_BLOCK_NO_DDD
    // shows "-" in place of a format name.
    std::vector<std::string> row = {std::to_string(b.block), j["kind"].get<std::string>(),
                                    b.problems & QELDF_BLOCK_NO_DDD ? "-" : j["formatName"].get<std::string>(),
                                    std::to_string(b.ddd.dataFormat), std::to_string(b.size),
                                    j["name"].get<std::string>(), j["description"].get<std::string>()};
    if (anyProblem) {
      std::string problems;
      // The separator goes in front of each entry but the first, so two problems a and b read "a,
      // b" and a block without problems gets an empty cell.
      for (const auto& p : j["problems"]) problems += (problems.empty() ? "" : ", ") + p.get<std::string>();
      row.push_back(problems);
    }
    table.Add(row);
  }
  table.Print(Out());
}

// Copy and move take the same arguments and differ in the library function called and in the
// wording. The library writes the ID of the document in the target folder to newNote, which both
// output forms report, since it need not equal the old one.
void CopyOrMove(const DocArgs& a, bool move) {
  const int32_t source = qeldoc::ParseFolderId(a.folder);
  const int32_t note = qeldoc::ParseNoteId(a.note);
  const int32_t target = qeldoc::ParseFolderId(a.target);
  qeldoc::Session session;
  int32_t newNote = 0;
  // The creation time is kept unless --new-time was given.
  const int32_t option = a.newTime ? 1 : QELDF_COPY_KEEP_CREATED;
  const int32_t code = move ? qelDfMoveDoc(&source, note, &target, option, &newNote)
                            : qelDfCopyDoc(&source, note, &target, option, &newNote);
  // The code is checked before anything is printed, and the text names the operation with its IDs
  // so that a failure can be traced to its document.
  Check(code, fmt::format("{} document {} of folder {} to folder {}", move ? "moving" : "copying",
                          note, source, target));
  // JSON is tested before quiet, so with both options set the JSON result is still printed.
  if (qeldoc::Options().json)
    fmt::print(Out(), "{}\n",
               nlohmann::json({{"folderId", source}, {"noteId", note}, {"targetFolderId", target},
                               {"newNoteId", newNote}, {"moved", move}})
                   .dump(2));
  else if (!qeldoc::Options().quiet)
    fmt::print(Out(), "{} document {} of folder {} to folder {} as document {}\n",
               move ? "moved" : "copied", note, source, target, newNote);
}

// Deletes at once, without asking. The confirmation comes after Check, so it is not printed ahead
// of a failure.
void DeleteDocument(const DocArgs& a) {
  const int32_t folder = qeldoc::ParseFolderId(a.folder);
  const int32_t note = qeldoc::ParseNoteId(a.note);
  qeldoc::Session session;
  Check(qelDfDeleteDoc(&folder, note), fmt::format("deleting document {} of folder {}", note, folder));
  if (qeldoc::Options().json)
    fmt::print(Out(), "{}\n", nlohmann::json({{"folderId", folder}, {"noteId", note}, {"deleted", true}}).dump(2));
  else if (!qeldoc::Options().quiet)
    fmt::print(Out(), "deleted document {} of folder {}\n", note, folder);
}

// Changes the owner, the comment or both. The two flags come from the option counts, because the
// strings alone cannot tell --comment "" from no --comment at all.
void ChangeDocument(const DocArgs& a, bool ownerGiven, bool commentGiven) {
  const int32_t folder = qeldoc::ParseFolderId(a.folder);
  const int32_t note = qeldoc::ParseNoteId(a.note);
  if (!ownerGiven && !commentGiven) qeldoc::Usage("give --owner, --comment or both");
  // Checked before the sizes are cast to int32_t for the call, so the casts cannot lose anything.
  if (a.owner.size() > 32767 || a.comment.size() > 32767)
    qeldoc::Usage("owner and comment have at most 32767 bytes");
  qeldoc::Session session;
  // A field that was not given goes in as a null pointer with length 0. One given as "" also has
  // length 0 but a non-null pointer, and that pointer is all that sets "empty it" apart from
  // "leave it".
  Check(qelDfChangeDocDesc(&folder, note, ownerGiven ? a.owner.c_str() : nullptr,
                           ownerGiven ? static_cast<int32_t>(a.owner.size()) : 0,
                           commentGiven ? a.comment.c_str() : nullptr,
                           commentGiven ? static_cast<int32_t>(a.comment.size()) : 0),
        fmt::format("changing document {} of folder {}", note, folder));
  if (qeldoc::Options().json) {
    // The object names just the fields that were changed, so a script can tell an emptied comment
    // from one left alone.
    nlohmann::json j = {{"folderId", folder}, {"noteId", note}};
    if (ownerGiven) j["owner"] = a.owner;
    if (commentGiven) j["comment"] = a.comment;
    fmt::print(Out(), "{}\n", j.dump(2));
  } else if (!qeldoc::Options().quiet) {
    fmt::print(Out(), "changed document {} of folder {}\n", note, folder);
  }
}

// Prints a fixed table and needs no Session. PDF is not among the pairs from KnownFormats, so it
// is added by hand: as an extra entry with a "files" key in JSON, and as a sentence below the
// table in text.
void ListFormats() {
  if (qeldoc::Options().json) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [code, name] : qeldoc::KnownFormats()) list.push_back({{"code", code}, {"name", name}});
    list.push_back({{"code", qeldoc::kPdfFormat}, {"name", "DAT"}, {"files", "PDF"}});
    fmt::print(Out(), "{}\n", list.dump(2));
    return;
  }
  qeldoc::Table table({"CODE", "NAME"}, {true, false});
  for (const auto& [code, name] : qeldoc::KnownFormats()) table.Add({std::to_string(code), name});
  table.Print(Out());
  fmt::print(Out(), "PDF files (.pdf, or starting %PDF-) are stored under code {}: the archive has no name for "
                    "it, so the block is kept as DAT and comes back with code 0.\n",
             qeldoc::kPdfFormat);
}

}  // namespace

// Only declares the commands; the work happens in the callbacks once the command line is parsed.
// By then this function has returned, so the argument structs are held by shared_ptr and each
// callback captures its pointer by value, which keeps the bound fields alive.
void qeldoc::RegisterDocumentCommands(CLI::App& app) {
  CLI::App* group = app.add_subcommand("doc", "Store, list, retrieve, copy, move, delete and change documents");
  group->require_subcommand(1);

  auto s = std::make_shared<qeldoc::StoreArgs>();
  CLI::App* store = group->add_subcommand("store", "Store one or more files as one document");
  store->add_option("FOLDER", s->folder, "folder ID")->required();
  store->add_option("FILES", s->files, "the files, one block each (type 1); '-': standard input");
  store->add_flag("--pages", s->pages,
                  "store each page of a multi-page TIFF as a block of its own (pages copied as stored)");
  store->add_option("--each", s->eachDir,
                    "store every file of this folder (by name, hidden files left out) as a document of "
                    "its own, reporting each; files that fail are reported and the rest go on")
      ->type_name("DIR");
  store->add_option("--type", s->type, "1: one block per file, 2: the document is one file")
      ->default_str("1");
  // allow_extra_args(false) lets each --format take one value, so that the words after it remain
  // free for FOLDER and FILES; take_all then collects the values of all repeats.
  store->add_option("--format", s->formats,
                    "descriptor code or name (TIF, BMP, TXT, ...): once for every file or once per "
                    "file (repeat the option: --format TIF --format BMP); default: from each "
                    "file's first bytes or extension")
      ->allow_extra_args(false)
      ->take_all();
  store->add_option("--description", s->description,
                    "description bytes of the descriptor, as hex (raw images); default ffffffff");
  // The option's pointer is kept so that the callback can ask whether --owner appeared. Its count
  // is known only after parsing, hence the assignment inside the callback.
  CLI::Option* storeOwner =
      store->add_option("--owner", s->owner, "owner of the document (default: the environment's user)");
  store->add_option("--comment", s->comment, "comment of the document");
  store->add_option("--segment", s->segment, "bytes handed over per call")->default_str("65536");
  store->callback([s, storeOwner] {
    s->ownerGiven = storeOwner->count() > 0;
    qeldoc::RunStore(*s);
  });

  auto r = std::make_shared<qeldoc::RetrieveArgs>();
  CLI::App* get = group->add_subcommand("get", "Retrieve a document's blocks into files QELDnnn.<format>");
  get->add_option("FOLDER", r->folder, "folder ID")->required();
  get->add_option("NOTE", r->note, "note ID of the document")->required();
  get->add_option("--out", r->outDir,
                  "folder for the block files (made when missing); '-': one block's data on standard "
                  "output (with --block N)")
      ->default_str(".");
  get->add_option("--first", r->first, "first block, from 1")->default_str("1");
  // A function rather than a bound field, because this one option sets two: --block 3 makes both
  // first and last 3.
  get->add_option_function<int32_t>(
         "--block", [r](const int32_t& n) { r->first = r->last = n; }, "only this block (--first N --last N)")
      ->type_name("N");
  get->add_option("--last", r->last, "last block; 0: the document's last")->default_str("0");
  get->add_option("--segment", r->segment, "bytes asked for per call")->default_str("65536");
  get->add_flag("--descriptors", r->descriptors, "also write each block's descriptor as <file>.ddd");
  get->add_flag("--overwrite", r->overwrite, "replace block files that exist");
  get->add_option("--tiff", r->tiff,
                  "write the document's TIFF (fax) blocks, in order, as one multi-page TIFF file (pages "
                  "copied as stored; replaced only when complete)")
      ->type_name("FILE");
  get->add_option("--pdf", r->pdf,
                  "write the document's TIFF (fax) blocks as one PDF, a page per TIFF page, fax data "
                  "put in as stored (replaced only when complete)")
      ->type_name("FILE");
  get->callback([r] { qeldoc::RunRetrieve(*r); });

  // A struct of its own, since --owner and --comment are filters here and not new values as in
  // `change`.
  auto l = std::make_shared<ListArgs>();
  CLI::App* list = group->add_subcommand(
      "list", "List a folder's documents (SIZE is the note's size in bytes, ATTACHED the bytes of its attached files)");
  list->add_option("FOLDER", l->folder, "folder ID")->required();
  list->add_option("--owner", l->owner, "only the documents of this owner (case does not matter)");
  list->add_option("--comment", l->comment, "only the documents whose comment contains this text (case does not matter)");
  list->add_option("--since", l->since, "only the documents created at or after: YYYY-MM-DD or 'YYYY-MM-DD hh:mm:ss'");
  list->add_option("--until", l->until, "only the documents created at or before (a date alone: up to its end)");
  list->add_option("--sort", l->sort, "order: note (note ID), created, size or owner")->default_str("note");
  list->add_flag("--reverse", l->reverse, "the other way round");
  list->add_option("--limit", l->limit, "at most this many documents (after sorting)");
  list->callback([l] { ListDocuments(*l); });

  // Shared by info, copy, move, delete and change. This works because require_subcommand(1) lets
  // one subcommand of the group run per call, so they never fill it together.
  auto a = std::make_shared<DocArgs>();

  CLI::App* info = group->add_subcommand(
      "info", "List a document's blocks without retrieving them: number, kind, format, size, name, descriptor "
              "(SIZE of a text or picture block: its rich-text bytes; its data are made when retrieved)");
  info->add_option("FOLDER", a->folder, "folder ID")->required();
  info->add_option("NOTE", a->note, "note ID of the document")->required();
  info->callback([a] { DocumentInfo(*a); });

  for (bool move : {false, true}) {
    CLI::App* cmd = group->add_subcommand(move ? "move" : "copy",
                                          move ? "Move a document into another folder"
                                               : "Copy a document into another folder");
    cmd->add_option("FOLDER", a->folder, "folder ID of the document")->required();
    cmd->add_option("NOTE", a->note, "note ID of the document")->required();
    cmd->add_option("TARGET", a->target, "folder ID to put it in (not 0)")->required();
    cmd->add_flag("--new-time", a->newTime, "give the new document the time of the copy");
    // The loop variable is captured by value; the callback runs long after the loop has ended.
    cmd->callback([a, move] { CopyOrMove(*a, move); });
  }

  CLI::App* del = group->add_subcommand("delete", "Delete a document");
  del->add_option("FOLDER", a->folder, "folder ID")->required();
  del->add_option("NOTE", a->note, "note ID")->required();
  del->callback([a] { DeleteDocument(*a); });

  CLI::App* change = group->add_subcommand("change", "Change a document's owner or comment");
  change->add_option("FOLDER", a->folder, "folder ID")->required();
  change->add_option("NOTE", a->note, "note ID")->required();
  CLI::Option* owner = change->add_option("--owner", a->owner, "new owner (\"\" empties it)");
  CLI::Option* comment = change->add_option("--comment", a->comment, "new comment (\"\" empties it)");
  // The counts are read when the callback runs, not here, where nothing has been parsed yet.
  change->callback([a, owner, comment] { ChangeDocument(*a, owner->count() > 0, comment->count() > 0); });

  // A consume folder: the documents come as files.
  auto w = std::make_shared<qeldoc::StoreArgs>();
  // These three settings have no place in StoreArgs, so each gets its own shared storage, which
  // must outlive this function just like w.
  auto watchDir = std::make_shared<std::string>();
  auto once = std::make_shared<bool>(false);
  auto interval = std::make_shared<int>(2);
  CLI::App* watch = app.add_subcommand(
      "watch", "Store every file that arrives in DIR as a document of its own, moving it to DIR/stored once "
               "saved (DIR/failed with NAME.reason when it fails)");
  watch->add_option("DIR", *watchDir, "the folder to watch")->required();
  watch->add_option("FOLDER", w->folder, "folder ID to store into")->required();
  watch->add_option("--format", w->formats, "descriptor code or name for every file (default: from each file)")
      ->allow_extra_args(false);
  CLI::Option* watchOwner = watch->add_option("--owner", w->owner, "owner of the documents (default: the environment's user)");
  watch->add_option("--comment", w->comment, "comment of the documents");
  watch->add_flag("--pages", w->pages, "a multi-page TIFF gives one block per page");
  watch->add_flag("--once", *once, "store the files there now, then end");
  watch->add_option("--interval", *interval, "seconds between looks at DIR")->default_str("2");
  // As for store, ownerGiven is settled after parsing, so that an explicit empty --owner differs
  // from a missing one.
  watch->callback([w, watchDir, once, interval, watchOwner] {
    w->ownerGiven = watchOwner->count() > 0;
    qeldoc::RunWatch(*w, *watchDir, *once, *interval);
  });

  CLI::App* formats = group->add_subcommand("formats", "List the descriptor codes and their names");
  formats->callback([] { ListFormats(); });
}
