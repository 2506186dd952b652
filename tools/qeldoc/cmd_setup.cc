// `qeldoc setup DIR`: makes a ready environment. NOTES.INI comes from the filters' template
// (so it carries their EDITIMP lines); the databases are made through the Notes stand-in,
// the settings through the profile service, and the public default folder 0 through the
// archive library itself, so that the folders a user creates start at 1.
//
// With --folder-server NAME CONNINFO the folders live on a PostgreSQL server: NAME becomes the
// mail server, NOTES.INI maps it to the connection string, and the folder ID table, the mail
// box, the address book and every new folder are databases of that server. A second
// environment set up with the same server joins what the first made (one folder ID table, so
// both see the same folders) instead of making it again.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "environment.h"
#include "inotes.h"
#include "libpq_library.h"
#include "library.h"
#include "notes_ini_template.h"
#include "qelhost_prf.h"
#include "run.h"
#include "storage_state.h"

namespace qeldoc {
namespace fs = std::filesystem;
namespace {

struct SetupOptions {
  std::string dir;
  std::string user;
  std::string mailServer = "CN=Mail/O=Qel";
  std::string defaultAccess = "none";
  bool mailServerGiven = false;
  std::vector<std::string> folderServer;  // empty, or the server's name and connection string
};

// The NOTES.INI key that maps a server to a PostgreSQL server: "PostgresServer_" and the
// server's directory name (every byte outside A-Z a-z 0-9 . _ - as %XX, docs/servers.md).
std::string PostgresServerKey(const std::string& server) {
  std::string key = "PostgresServer_";
  for (unsigned char c : server) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    key += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return key;
}

// A connection string goes into NOTES.INI as it is, so it must parse and must not carry a
// password: libpq's service file, password file, peer or certificate authentication hold that.
void CheckConninfo(const std::string& conninfo) {
  if (std::string why; !LoadLibpqLibrary(&why)) Fail("--folder-server: cannot check the connection string: " + why);
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    std::string why = error ? error : "out of memory";
    PQfreemem(error);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    Usage("--folder-server: the connection string does not parse: " + why);
  }
  bool password = false;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) password = true;
  PQconninfoFree(options);
  if (password)
    Usage("--folder-server: the connection string holds a password, which NOTES.INI must not; "
          "put it in the password file (~/.pgpass) or use a service file (docs/servers.md)");
}

// The login name of the user running the tool, the default Notes user of a new environment.
std::string LoginName() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  if (const char* u = std::getenv("USER"); u && *u) return u;
  return "qeldoc user";
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

uint16_t AccessLevel(const std::string& name) {
  static const char* const kNames[] = {"none", "depositor", "reader", "author",
                                       "editor", "designer", "manager"};
  for (uint16_t i = 0; i < 7; ++i)
    if (name == kNames[i]) return i;
  Usage("unknown access level '" + name +
        "' (none, depositor, reader, author, editor, designer, manager)");
}

// NOTES.INI values are single lines; a line break would add a key of its own.
void CheckLine(const std::string& value, const char* what) {
  if (value.empty() || value.find_first_of("\r\n") != std::string::npos)
    Usage(std::string(what) + " must be one non-empty line");
}

void NotesCheck(NotesStatus status, const std::string& what) {
  if (status == NOTES_OK) return;
  char text[256] = "";
  OSLoadString(status, text, sizeof text);
  Fail(fmt::format("{} failed: {} (status {})", what, text, status & NOTES_ERR_MASK));
}

// Creates a database of the server unless it is there already; whether it was made.
bool CreateUnlessThere(const std::string& path, uint16_t dbClass, const std::string& what) {
  const NotesStatus status = NSFDbCreate(path.c_str(), dbClass);
  if ((status & NOTES_ERR_MASK) == NOTES_ERR_DB_EXISTS) return false;
  NotesCheck(status, "creating " + what);
  return true;
}

// Whether the address book of the server knows the user already.
bool KnownPerson(const std::string& server, const std::string& user) {
  NotesMemHandle result = 0;
  const NotesStatus status = NAMELookup(server.c_str(), "$Users", user.c_str(), "FullName", &result);
  if ((status & NOTES_ERR_MASK) == NOTES_ERR_NO_ADDRESS_BOOK) return false;
  NotesCheck(status, "looking the user up in the address book");
  const bool known = NAMELookupMatches(result) > 0;
  NotesMemFree(result);
  return known;
}

// Notes for the databases of the set-up, ended on every path.
class NotesRun {
 public:
  NotesRun() { NotesCheck(NotesInit(), "starting the Notes stand-in"); }
  ~NotesRun() { NotesTerm(); }
  NotesRun(const NotesRun&) = delete;
  NotesRun& operator=(const NotesRun&) = delete;
};

class Db {
 public:
  explicit Db(const std::string& path) { NotesCheck(NSFDbOpen(path.c_str(), &db_), "opening " + path); }
  ~Db() { NSFDbClose(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  NotesDbHandle get() const { return db_; }

 private:
  NotesDbHandle db_ = 0;
};

// The environment is private to its user (docs/environment.md): its folders are made 0700 and
// its files 0600 whatever the umask, and nothing is written through an existing name.
void WriteText(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot create " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<size_t>(n);
  }
  const int writeError = done < text.size() ? errno : 0;
  if (::close(fd) != 0 || writeError != 0)
    Fail("cannot write " + path + ": " + std::strerror(writeError ? writeError : errno));
}

// Makes a folder and any missing folders above it, each 0700; folders already there are kept
// as they are.
void MakePrivateDirectories(const std::string& dir) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = fs::path(dir); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) == 0) ::chmod(it->c_str(), 0700);  // the umask may take owner bits
    else if (errno != EEXIST) Fail("cannot create " + it->string() + ": " + std::strerror(errno));
  }
  if (!fs::is_directory(dir, ec)) Fail("cannot create " + dir + ": not a folder");
}

void Setting(const char* app, const char* key, const std::string& value) {
  QelHostStatus s = PrfWriteProfileString(QEL_HINI_USERPROFILE, app, key, value.c_str());
  if (s != QEL_HOST_OK)
    Fail(fmt::format("writing setting {} {} failed: {}", app, key, ProfileFailure(QEL_HINI_USERPROFILE, s)));
}

// What a set-up made, removed again unless the set-up completes: a failed set-up leaves no
// half environment behind (which a second attempt would take for a whole one). Only paths
// that did not exist before are removed.
class Rollback {
 public:
  ~Rollback() {
    if (done_) return;
    std::error_code ec;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove_all(*it, ec);
  }
  void Note(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) made_.push_back(path);
  }
  void Done() { done_ = true; }

 private:
  std::vector<std::string> made_;
  bool done_ = false;
};

// Databases a set-up made on a server, deleted again unless the set-up completes: a failed
// first set-up must not leave the server half made, which the next one would join as whole.
// Destroyed before the Rollback of the environment's files, while its NOTES.INI still leads
// to the server.
class ServerRollback {
 public:
  ~ServerRollback() {
    if (done_ || made_.empty() || NotesInit() != NOTES_OK) return;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) NSFDbDelete(it->c_str());
    NotesTerm();
  }
  void Made(const std::string& path) { made_.push_back(path); }
  void Done() { done_ = true; }

 private:
  std::vector<std::string> made_;
  bool done_ = false;
};

// Whether a database opens (a server's address book, before a Person is added to it).
bool Opens(const std::string& path) {
  NotesDbHandle db = 0;
  if (NSFDbOpen(path.c_str(), &db) != NOTES_OK) return false;
  NSFDbClose(db);
  return true;
}

void RunSetup(const SetupOptions& o) {
  if (o.dir.empty()) Usage("the environment folder must not be empty");
  const std::string user = o.user.empty() ? LoginName() : o.user;
  CheckLine(user, "--user");
  const bool onServer = !o.folderServer.empty();
  std::string mailServer = o.mailServer;
  std::string conninfo;
  if (onServer) {
    // Folders on a server are made on the mail server, so the two are one.
    if (o.mailServerGiven && o.mailServer != o.folderServer.at(0))
      Usage("--folder-server names the mail server: leave out --mail-server or give the same name");
    mailServer = o.folderServer.at(0);
    conninfo = o.folderServer.at(1);
    CheckLine(conninfo, "--folder-server's connection string");
    CheckConninfo(conninfo);
  }
  CheckLine(mailServer, "--mail-server");
  const uint16_t defaultLevel = AccessLevel(o.defaultAccess);

  std::error_code ec;
  Layout l{fs::absolute(o.dir, ec).lexically_normal().string()};
  if (!l.root.empty() && l.root.size() > 1 && l.root.back() == '/') l.root.pop_back();
  if (fs::exists(l.notesIni(), ec) || fs::exists(l.profile(), ec))
    Fail(l.root + " already holds an environment; choose an empty folder");
  Rollback rollback;
  ServerRollback serverRollback;
  for (const std::string& p : {l.root, l.notesIni(), l.profile(), l.profile() + ".lock"})
    rollback.Note(p);
  for (const std::string& d : {l.dataDir(), l.serversDir(), l.storeDir(), l.retrieveDir(),
                               l.exportDir()}) {
    rollback.Note(d);
  }
  for (const std::string& d : {l.root, l.dataDir(), l.serversDir(), l.storeDir(), l.retrieveDir(),
                               l.exportDir()}) {
    MakePrivateDirectories(d);
  }

  std::string ini = kNotesIniTemplate;
  ini = ReplaceAll(ini, "@DIRECTORY@", l.dataDir());
  ini = ReplaceAll(ini, "@MAILSERVER@", mailServer);
  ini = ReplaceAll(ini, "@SERVERS_DIRECTORY@", l.serversDir());
  ini = ReplaceAll(ini, "@USER_NAME@", user);
  if (onServer) {
    if (!ini.empty() && ini.back() != '\n') ini += '\n';
    ini += PostgresServerKey(mailServer) + "=" + conninfo + "\n";
  }
  WriteText(l.notesIni(), ini);

  // The rest is made in the new environment itself.
  const char* path = std::getenv("PATH");
  setenv("PATH", (l.root + (path && *path ? std::string(":") + path : "")).c_str(), 1);
  setenv("QEL_USER_PROFILE", l.profile().c_str(), 1);

  // Every setting the library reads, written out so that each can be seen and changed.
  Setting("QELDOC", "ExportHandleDir", l.exportDir());
  Setting("QELDOC", "NumOfExHandle", "8");
  Setting("QELDNOTES", "MaxDocInFolder", "1024");
  Setting("QELDNOTES", "ImageMode", "0");
  Setting("QELDNOTES", "DataCompress", "0");
  Setting("QELDNOTES", "ICONFile", "");
  Setting("QELDNOTES", "DirForStoreDoc", l.storeDir());
  Setting("QELDNOTES", "DirForRetrieveDoc", l.retrieveDir());
  // On a server the folder ID table is shared too, so that every environment of the server
  // sees the same folders.
  const std::string table = onServer ? mailServer + "!!QELDFLD.NSF" : l.dataDir() + "/QELDFLD.NSF";
  Setting("QELDNOTES", "CreateFolderLocation", onServer ? "1" : "0");
  Setting("QELDNOTES", "FolderIDTable", onServer ? table : "QELDFLD.NSF");
  Setting("QELDNOTES", "MaxAttached", "199");
  Setting("QELDNOTES", "FolderTemplate", "QELDNORG.NSF");
  Setting("QELDNOTES", "NumImageField", "qelNumOfImages");

  std::string mailDir;
  bool joined = false;  // the server's folders were there already
  {
    NotesRun notes;
    char dir[NOTES_MAXPATH] = "";
    NotesCheck(NotesServerDirectory(mailServer.c_str(), dir, sizeof dir),
               "finding the mail server's directory");
    mailDir = dir;
    if (!onServer) MakePrivateDirectories(mailDir);
    const std::string templ = l.dataDir() + "/QELDNORG.NSF";
    const std::string mailBox = onServer ? mailServer + "!!mail.box" : mailDir + "/mail.box";
    // The template stays with the environment: folders are made from the one of the machine
    // that creates them. Files the set-up makes go again if it fails.
    if (onServer) {
      joined = !CreateUnlessThere(table, NOTES_DBCLASS_NOTEFILE, "the folder ID table " + table);
      if (!joined) serverRollback.Made(table);
      const bool newBox = CreateUnlessThere(mailBox, NOTES_DBCLASS_NOTEFILE, "the mail box");
      if (newBox) serverRollback.Made(mailBox);
      joined = joined && !newBox;
    } else {
      rollback.Note(table);
      NotesCheck(NSFDbCreate(table.c_str(), NOTES_DBCLASS_NOTEFILE), "creating " + table);
    }
    rollback.Note(templ);
    NotesCheck(NSFDbCreate(templ.c_str(), NOTES_DBCLASS_TEMPLATE), "creating " + templ);
    if (!onServer) {
      rollback.Note(mailBox);
      NotesCheck(NSFDbCreate(mailBox.c_str(), NOTES_DBCLASS_NOTEFILE), "creating the mail box");
    }
    if (joined) {
      // Every later environment lists the server's folders: a user the folder ID table lets
      // read nothing would see none, and could make none.
      Db d(table);
      uint16_t level = 0, flags = 0;
      NotesCheck(NSFDbAccessGet(d.get(), &level, &flags), "reading the access to " + table);
      if (level < NOTES_ACCESS_READER)
        Fail(fmt::format("the server's folder ID table {} gives {} no access to its folders; its manager "
                         "gives it with `notesdb acl set '{}' '{}' author` (or a -Default- entry)",
                         table, user, table, user));
    }
    const char* names[] = {user.c_str()};
    const std::string book = mailServer + "!!names.nsf";
    bool newBook = false;
    if (!onServer || !KnownPerson(mailServer, user)) {
      newBook = onServer && !Opens(book);
      if (newBook) serverRollback.Made(book);  // the Person makes it
      NotesCheck(NAMEAddPerson(mailServer.c_str(), names, 1), "adding the user to the address book");
    }
    // New folders copy this access list: the user manages them, everybody else gets the
    // chosen default level.
    Db t(templ);
    NotesCheck(NSFDbACLSet(t.get(), user.c_str(), NOTES_ACCESS_MANAGER, 0),
               "setting the template's access list");
    NotesCheck(NSFDbACLSet(t.get(), NOTES_ACL_DEFAULT_ENTRY, defaultLevel, 0),
               "setting the template's access list");
    // The access lists of a server's shared databases are the business of whoever made them:
    // an environment that joins leaves them as they are.
    // An address book made here gets an access list of its own too (a new database's lets
    // everybody manage it): everybody may add a Person of its own and read the others, which
    // every later environment does.
    std::vector<std::pair<std::string, uint16_t>> shared;
    if (!joined) shared = {{table, defaultLevel}, {mailBox, defaultLevel}};
    if (newBook) shared.emplace_back(book, std::max<uint16_t>(defaultLevel, NOTES_ACCESS_AUTHOR));
    for (const auto& [db, level] : shared) {
      Db d(db);
      NotesCheck(NSFDbACLSet(d.get(), user.c_str(), NOTES_ACCESS_MANAGER, 0),
                 "setting the access list of " + db);
      NotesCheck(NSFDbACLSet(d.get(), NOTES_ACL_DEFAULT_ENTRY, level, 0),
                 "setting the access list of " + db);
    }
  }

  int32_t folder = -1;
  if (!joined) {
    Options().home = l.root;
    Session session;
    const std::string title = "Public default folder";
    Check(qelDfCreateFolder(0, 0, user.data(), static_cast<int32_t>(user.size()), title.data(),
                            static_cast<int32_t>(title.size()), &folder, 0),
          "creating the public default folder");
  }

  serverRollback.Done();
  rollback.Done();
  if (Options().json) {
    nlohmann::json j = {{"home", l.root},         {"notesIni", l.notesIni()},
                        {"dataDirectory", l.dataDir()}, {"mailServer", mailServer},
                        {"mailServerDirectory", mailDir}, {"userName", user},
                        {"profile", l.profile()},  {"defaultFolder", folder}};
    if (onServer) {
      j["mailServerDirectory"] = nullptr;
      j["folderServer"] = {{"name", mailServer}, {"conninfo", conninfo}, {"joined", joined}};
      if (joined) j["defaultFolder"] = nullptr;
    }
    fmt::print(Out(), "{}\n", j.dump(2));
    return;
  }
  const std::string where =
      onServer ? fmt::format("on the PostgreSQL server of '{}'", conninfo) : "in " + mailDir;
  const std::string tableNote =
      onServer ? "template QELDNORG.NSF; folder ID table " + table : "folder ID table QELDFLD.NSF, template QELDNORG.NSF";
  const std::string publicFolder =
      joined ? "0 (already there: this environment joined the server's folders)" : std::to_string(folder);
  fmt::print(Out(),
             "Made an archive environment in {}\n"
             "  NOTES.INI      {}\n"
             "  data           {} ({})\n"
             "  mail server    {} {}\n"
             "  user           {}\n"
             "  settings       {}\n"
             "  public folder  {}\n"
             "Use it with\n"
             "  qeldoc --home {} folder list\n"
             "or set QELDOC_HOME={}, or point a shell at it with\n"
             "  eval \"$(qeldoc env {})\"\n",
             l.root, l.notesIni(), l.dataDir(), tableNote, mailServer, where, user, l.profile(),
             publicFolder, l.root, l.root, l.root);
}

}  // namespace
}  // namespace qeldoc

void qeldoc::RegisterSetupCommand(CLI::App& app) {
  auto o = std::make_shared<qeldoc::SetupOptions>();
  CLI::App* cmd = app.add_subcommand(
      "setup", "Make a ready archive environment in DIR (NOTES.INI, data directory, mail "
               "server with address book and mail box, folder template and ID table, settings)");
  cmd->add_option("DIR", o->dir, "the folder to make it in (new or empty)")->required();
  cmd->add_option("--user", o->user, "the Notes user name (default: your login name)");
  CLI::Option* mail = cmd->add_option("--mail-server", o->mailServer, "the mail server's name")
      ->default_str(o->mailServer);
  cmd->add_option("--folder-server", o->folderServer,
                  "keep the folders on a PostgreSQL server: the server's name (the mail server) "
                  "and a libpq connection string without a password, e.g. service=archive")
      ->expected(2)
      ->type_name("NAME CONNINFO");
  cmd->add_option("--default-access", o->defaultAccess,
                  "access of everybody but the user to new folders (none ... manager)")
      ->default_str(o->defaultAccess);
  cmd->callback([o, mail] {
    o->mailServerGiven = mail->count() > 0;
    qeldoc::RunSetup(*o);
  });
}
