// qeldoc folder commands: create, list, change and delete folders.
#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "commands.h"
#include "library.h"
#include "listings.h"
#include "run.h"
#include "table.h"

namespace {

using qeldoc::Check;
using qeldoc::Out;

// Creates, lists, changes and deletes folders through the library. The registered callbacks pass
// one shared FolderArgs to the function for their subcommand, which constructs a Session before
// its library calls and prints JSON or text afterwards. Folder 0 gets special care throughout:
// creating it needs --public and deleting it needs --force. CreateFolder reads the folder list
// twice, before the call to see whether 0 is free and after it to learn which title was kept.
struct FolderArgs {
  std::string folder;
  std::string owner;
  std::string title;
  bool force = false;   // delete: also the public folder 0
  bool publicFolder = false;  // create: it may become the public folder 0
  bool ownerGiven = false;
};

using qeldoc::AllFolders;

// Takes its arguments by value because it fills in a missing owner. The test is on ownerGiven and
// not on an empty text, so --owner "" really asks for an empty owner.
void CreateFolder(FolderArgs a) {
  qeldoc::Session session;
  if (!a.ownerGiven) a.owner = qeldoc::EnvironmentUser();
  if (a.owner.size() > 1024) qeldoc::Usage("an owner has at most 1024 bytes");
  // A new folder takes the lowest free ID; with folder 0 gone that is 0, the public folder
  // that mail goes to. Nobody is given that by surprise.
  bool publicFree = true;
  // With folders 0, 1 and 3 present, 0 is taken and creation goes ahead; with just 1 and 2, the
  // new folder would become 0 and is refused unless --public was given.
  for (const QelDfFolderDesc& f : AllFolders())
    if (f.folderId == 0) publicFree = false;
  if (publicFree && !a.publicFolder)
    qeldoc::Usage("the lowest free folder ID is 0, the public folder that mail goes to; create it "
                  "on purpose with --public");
  // Filled in by the library with the new folder's ID, which the second listing below is searched
  // for.
  int32_t id = -1;
  Check(qelDfCreateFolder(0, 0, a.owner.data(), static_cast<int32_t>(a.owner.size()), a.title.data(),
                          static_cast<int32_t>(a.title.size()), &id, 0),
        "creating the folder");
  // The library cuts a long title; what is shown is what was kept, and the cut is said.
  std::string title = a.title;
  // Should the new folder not be in the list, the title as given is shown and no cut is reported.
  for (const QelDfFolderDesc& f : AllFolders())
    if (f.folderId == id) title = qeldoc::FieldText(f.title, sizeof f.title);
  const bool cut = title != a.title;
  if (qeldoc::Options().json) {
    nlohmann::json j = {{"folderId", id}, {"owner", a.owner}, {"title", title}};
    if (cut) j["titleCut"] = true;
    fmt::print(Out(), "{}\n", j.dump(2));
    return;
  }
  // Goes to stderr, and regardless of quiet, so that the loss is noticed while standard output
  // keeps its usual form. JSON output says it with titleCut instead.
  if (cut)
    fmt::print(stderr, "qeldoc: the title was cut to {} bytes (of {}): \"{}\"\n", title.size(),
               a.title.size(), title);
  if (!qeldoc::Options().quiet) fmt::print(Out(), "created folder {} \"{}\"\n", id, title);
}

void ListFolders() {
  qeldoc::Session session;
  std::vector<QelDfFolderDesc> folders = AllFolders();
  if (qeldoc::Options().json) {
    nlohmann::json list = nlohmann::json::array();
    for (const QelDfFolderDesc& f : folders) list.push_back(qeldoc::FolderJson(f));
    fmt::print(Out(), "{}\n", list.dump(2));
    return;
  }
  qeldoc::Table table({"ID", "OWNER", "CREATED", "SIZE", "DOCUMENTS", "TITLE"},
                      {true, false, false, true, true, false});
  for (const QelDfFolderDesc& f : folders)
    table.Add({std::to_string(f.folderId), qeldoc::FieldText(f.ownerName, sizeof f.ownerName),
               qeldoc::FormatCreated(f.created), std::to_string(f.allocatedBytes),
               std::to_string(f.documentCount), qeldoc::FieldText(f.title, sizeof f.title)});
  table.Print(Out());
}

// The flags come from the option counts and tell an empty new text from one not given. As in
// CreateFolder, the owner is limited to 1024 bytes; the title has no check here.
void ChangeFolder(const FolderArgs& a, bool ownerGiven, bool titleGiven) {
  const int32_t id = qeldoc::ParseFolderId(a.folder);
  if (!ownerGiven && !titleGiven) qeldoc::Usage("give --owner, --title or both");
  if (a.owner.size() > 1024) qeldoc::Usage("an owner has at most 1024 bytes");
  qeldoc::Session session;
  // An empty text with a non-null pointer empties the field; null leaves it.
  Check(qelDfChangeFolderDesc(&id, ownerGiven ? a.owner.c_str() : nullptr,
                              static_cast<int32_t>(a.owner.size()),
                              titleGiven ? a.title.c_str() : nullptr,
                              static_cast<int32_t>(a.title.size())),
        fmt::format("changing folder {}", id));
  if (qeldoc::Options().json) {
    nlohmann::json j = {{"folderId", id}};
    if (ownerGiven) j["owner"] = a.owner;
    if (titleGiven) j["title"] = a.title;
    fmt::print(Out(), "{}\n", j.dump(2));
  } else if (!qeldoc::Options().quiet) {
    fmt::print(Out(), "changed folder {}\n", id);
  }
}

void DeleteFolder(const FolderArgs& a) {
  const int32_t id = qeldoc::ParseFolderId(a.folder);
  // Refused before a Session is constructed, so nothing has been touched when --force is missing.
  if (id == 0 && !a.force)
    qeldoc::Usage("folder 0 is the public folder that mail goes to; delete it with --force");
  qeldoc::Session session;
  Check(qelDfDeleteFolder(&id), fmt::format("deleting folder {}", id));
  if (qeldoc::Options().json)
    fmt::print(Out(), "{}\n", nlohmann::json({{"folderId", id}, {"deleted", true}}).dump(2));
  else if (!qeldoc::Options().quiet)
    fmt::print(Out(), "deleted folder {}\n", id);
}

}  // namespace

void qeldoc::RegisterFolderCommands(CLI::App& app) {
  CLI::App* group = app.add_subcommand("folder", "Create, list, change and delete folders");
  group->require_subcommand(1);
  // One struct serves create, change and delete, as a single subcommand runs per call. The
  // callbacks hold it by shared_ptr because they run after this function has returned.
  auto a = std::make_shared<FolderArgs>();

  CLI::App* create = group->add_subcommand("create", "Create a folder under the lowest free ID");
  CLI::Option* createOwner =
      create->add_option("--owner", a->owner, "owner of the folder (default: the environment's user)");
  create->add_option("--title", a->title, "title (up to 128 bytes are kept whole, a longer one is cut to 127)");
  create->add_flag("--public", a->publicFolder,
                   "allow the new folder to be folder 0, the public folder mail goes to, when that "
                   "is the lowest free ID");
  // The option's count is valid only after parsing, so ownerGiven is set here, just before
  // CreateFolder copies the struct.
  create->callback([a, createOwner] {
    a->ownerGiven = createOwner->count() > 0;
    CreateFolder(*a);
  });

  CLI::App* list = group->add_subcommand("list", "List every folder");
  list->callback([] { ListFolders(); });

  CLI::App* change = group->add_subcommand("change", "Change a folder's owner or title");
  change->add_option("FOLDER", a->folder, "folder ID")->required();
  CLI::Option* owner = change->add_option("--owner", a->owner, "new owner (\"\" empties it)");
  CLI::Option* title = change->add_option("--title", a->title, "new title (\"\" empties it)");
  change->callback([a, owner, title] { ChangeFolder(*a, owner->count() > 0, title->count() > 0); });

  CLI::App* del = group->add_subcommand("delete", "Delete an empty folder with its database");
  del->add_option("FOLDER", a->folder, "folder ID")->required();
  del->add_flag("--force", a->force, "also delete folder 0, the public folder mail goes to");
  del->callback([a] { DeleteFolder(*a); });
}
