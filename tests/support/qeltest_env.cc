// qeltest_env.cc - building and removing throw-away environments, and small test helpers.
#include "qeltest_env.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "inotes.h"
#include "qelhost_prf.h"
#include "qeltest_pg.h"

#ifndef QELTEST_LIB_DIR
#define QELTEST_LIB_DIR ""
#endif

namespace qeltest {
namespace fs = std::filesystem;

// Only the exact value "server" selects the server; an unset variable or any other text means
// local folders.
FolderPlace DefaultFolderPlace() {
    const char* place = std::getenv("QELTEST_FOLDERS");
    return place && std::string(place) == "server" ? FolderPlace::kServer : FolderPlace::kLocal;
}

// Builds in order: folders and ini file, then environment variables, then a library session that
// creates the databases, then the template agent and the settings. The session is closed before
// AddAgent, which opens its own.
Environment::Environment(EnvironmentOptions options) : options_(std::move(options)) {
    // Checked before anything is created, so a plain throw needs no cleanup here.
    if (foldersOnServer() && options_.mailServer.empty()) {
        throw std::runtime_error("qeltest::Environment: folders on the server need a mail server");
    }
    std::string base = (fs::temp_directory_path() / "qelenv.XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so base holds the real folder name afterwards.
    // root_ is set only on success, and until then cleanup() has no folder to remove.
    if (!mkdtemp(base.data())) fail("mkdtemp");
    root_ = base;
    for (const char* dir : {"data", "servers", "store", "retrieve", "export"}) {
        fs::create_directories(fs::path(root_) / dir);
    }
    std::vector<std::string> ini = {"Directory=" + dataDir(), "ServersDirectory=" + serversDir(),
                                    "UserName=" + options_.userName};
    if (!options_.mailServer.empty()) ini.push_back("MAILSERVER=" + options_.mailServer);
    if (foldersOnServer()) {
        // The exception is turned into fail() so that the temporary folder is removed as well.
        try {
            server_ = std::make_unique<ServerDatabase>();
        } catch (const std::exception& e) {
            fail(e.what());
        }
        ini.push_back(PostgresServerKey(options_.mailServer) + "=" + server_->conninfo());
    }
    notesIniLines_ = ini;
    writeNotesIni(ini);

    const char* path = std::getenv("PATH");
    // root_ goes in front of the existing search path. When PATH is unset or empty no colon is
    // added, because an empty PATH entry would mean the current directory.
    setVariable("PATH", root_ + (path && *path ? std::string(":") + path : std::string()));
    setVariable("QEL_USER_PROFILE", profile());
    setVariable("LIBPATH", options_.libPath.empty() ? QELTEST_LIB_DIR : options_.libPath);
    WriteFile(profile(), "");

    if (NotesInit() != NOTES_OK) fail("NotesInit");
    char dir[NOTES_MAXPATH] = "";
    if (NotesServerDirectory(options_.mailServer.c_str(), dir, sizeof dir) != NOTES_OK) {
        // Every way out after a successful NotesInit calls NotesTerm once, and does so before
        // fail() removes the folder the session works in.
        NotesTerm();
        fail("NotesServerDirectory");
    }
    mailServerDir_ = dir;
    fs::create_directories(mailServerDir_);
    // The chain stops at the first database that cannot be created; ok then skips the address book
    // steps and is reported only after NotesTerm.
    bool ok = NSFDbCreate(folderIdTable().c_str(), NOTES_DBCLASS_NOTEFILE) == NOTES_OK &&
              NSFDbCreate(folderTemplate().c_str(), NOTES_DBCLASS_TEMPLATE) == NOTES_OK &&
              NSFDbCreate(mailBox().c_str(), NOTES_DBCLASS_NOTEFILE) == NOTES_OK;
    if (ok && options_.userInAddressBook) {
        const char* names[] = {options_.userName.c_str()};
        ok = NAMEAddPerson(options_.mailServer.c_str(), names, 1) == NOTES_OK;
    } else if (ok) {
        // An address book that knows somebody else, so that the lookup itself works.
        const char* names[] = {"Somebody Else/O=Qel"};
        ok = NAMEAddPerson(options_.mailServer.c_str(), names, 1) == NOTES_OK;
    }
    NotesTerm();
    if (!ok) fail("creating the databases");
    try {
        AgentSpec mark;
        mark.name = kTemplateAgent;
        mark.formula = std::string("FIELD ") + kTemplateAgentItem + " := \"1\"";
        AddAgent(folderTemplate(), mark);
    } catch (const std::exception&) {
        fail("adding the template agent");
    }

    if (foldersOnServer()) setSetting("QELDNOTES", "CreateFolderLocation", "1");
    if (options_.writeSettings) {
        setSetting("QELDOC", "ExportHandleDir", exportDir().c_str());
        setSetting("QELDOC", "NumOfExHandle", "4");
        setSetting("QELDNOTES", "DirForStoreDoc", storeDir().c_str());
        setSetting("QELDNOTES", "DirForRetrieveDoc", retrieveDir().c_str());
    }
}

Environment::~Environment() { cleanup(); }

// Runs from the destructor and from fail(). It empties whatever it has dealt with, so a second
// call does nothing.
void Environment::cleanup() {
    // Newest first, because a variable set twice has two entries: going from "a" to "b" to "c"
    // saves "a" then "b", and undoing in reverse ends at "a".
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->value) {
            setenv(it->name.c_str(), it->value->c_str(), 1);
        } else {
            unsetenv(it->name.c_str());
        }
    }
    saved_.clear();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!root_.empty()) fs::remove_all(root_, ignored);
    root_.clear();
    server_.reset();
}

// With mail server "srv" and file "x.nsf" this gives "srv!!x.nsf" on the server, else the file
// inside the mail server's local directory.
std::string Environment::mailServerDatabase(const std::string& fileName) const {
    return foldersOnServer() ? options_.mailServer + "!!" + fileName
                             : mailServerDir_ + "/" + fileName;
}

// Differs from mailServerDatabase only for local folders, where the file lies in the data
// directory instead.
std::string Environment::folderDb(const std::string& fileName) const {
    return foldersOnServer() ? options_.mailServer + "!!" + fileName
                             : dataDir() + "/" + fileName;
}

std::string Environment::serverConninfo() const { return server_ ? server_->conninfo() : ""; }

bool Environment::databaseExists(const std::string& path) const {
    // A local path is its file (also one left half made); a server's database what opens.
    if (path.find("!!") == std::string::npos) return FileExists(path);
    if (NotesInit() != NOTES_OK) return false;
    NotesDbHandle db = 0;
    // A server database counts as existing only if it opens, so a failed session start or a
    // refused open also reads as false.
    const bool found = NSFDbOpen(path.c_str(), &db) == NOTES_OK;
    if (found) NSFDbClose(db);
    NotesTerm();
    return found;
}

void Environment::setVariable(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv, which may invalidate the pointer from getenv. nullopt
    // records that the variable was unset, so that cleanup() unsets it rather than leaving it
    // empty.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    setenv(name.c_str(), value.c_str(), 1);
}

// For errors during construction: the destructor does not run when a constructor throws, so
// cleanup happens here. root_ is copied first because cleanup() clears it and the message still
// names the folder.
void Environment::fail(const std::string& what) {
    std::string root = root_;
    cleanup();
    throw std::runtime_error("qeltest::Environment: " + what + " failed in " + root);
}

void Environment::setSetting(const std::string& app, const std::string& key, const char* value) {
    if (PrfWriteProfileString(QEL_HINI_USERPROFILE, app.c_str(), key.c_str(), value) !=
        QEL_HOST_OK) {
        throw std::runtime_error("qeltest::Environment: cannot write setting " + app + " " +
                                 key);
    }
}

void Environment::clearApplication(const std::string& app) {
    PrfWriteProfileString(QEL_HINI_USERPROFILE, app.c_str(), nullptr, nullptr);
}

// Replaces the whole file, so a caller that wants to add one line must pass the earlier ones too.
void Environment::writeNotesIni(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    WriteFile(notesIni(), text);
}

void Environment::addPerson(const std::vector<std::string>& fullNames) {
    std::vector<const char*> names;
    // These pointers borrow from fullNames, which must stay unchanged until NAMEAddPerson returns.
    for (const auto& n : fullNames) names.push_back(n.c_str());
    NotesInit();
    NotesStatus s = NAMEAddPerson(options_.mailServer.c_str(), names.data(),
                             static_cast<uint16_t>(names.size()));
    // The session is ended before the status is examined, so the exception leaves none open.
    NotesTerm();
    if (s != NOTES_OK) throw std::runtime_error("qeltest::Environment: NAMEAddPerson failed");
}

namespace {

// The value of a formula item: compiled bytes for the formula type, else the text itself.
std::string FormulaValue(const std::string& text, uint16_t type) {
    // An empty formula is passed through uncompiled and gives an item without bytes.
    if (type != NOTES_TYPE_FORMULA || text.empty()) return text;
    NotesMemHandle formula = 0;
    uint16_t length = 0;
    if (NSFFormulaCompile(text.c_str(), static_cast<uint16_t>(text.size()), &formula, &length,
                          nullptr, nullptr) != NOTES_OK) {
        throw std::runtime_error("qeltest::AddAgent: formula does not compile: " + text);
    }
    const char* bytes = static_cast<const char*>(NotesMemLock(formula));
    // Copied with its explicit length, since compiled bytes may contain zeros, and before the
    // handle's memory is unlocked and freed.
    std::string value(bytes, length);
    NotesMemUnlock(formula);
    NotesMemFree(formula);
    return value;
}

}  // namespace

// Any runtime_error in the steps below, including one from FormulaValue, is kept as text in
// problem. The note, the database and the session are then closed in that order before a new
// exception reports it with the agent's name.
uint32_t AddAgent(const std::string& databasePath, const AgentSpec& agent) {
    NotesInit();
    NotesDbHandle db = 0;
    NotesNoteHandle note = 0;
    NotesNoteId id = 0;
    std::string problem;
    try {
        if (NSFDbOpen(databasePath.c_str(), &db) != NOTES_OK) throw std::runtime_error("open");
        if (NSFNoteCreate(db, &note) != NOTES_OK) throw std::runtime_error("create");
        std::string main = FormulaValue(agent.formula, agent.formulaType);
        bool ok = NSFNoteSetClass(note, NOTES_CLASS_AGENT) == NOTES_OK &&
                  NSFItemSetText(note, "$TITLE", agent.name.c_str(), NOTES_NUL_TERMINATED) ==
                      NOTES_OK &&
                  NSFItemSetText(note, "$Type", agent.type.c_str(), NOTES_NUL_TERMINATED) ==
                      NOTES_OK &&
                  NSFItemAppend(note, 0, "$Formula", NOTES_NAME_NUL_TERMINATED, agent.formulaType,
                                main.data(), static_cast<uint32_t>(main.size())) == NOTES_OK;
        // The second formula is written only when the optional is set; a set but empty one still
        // adds the item.
        if (ok && agent.formula2) {
            std::string extra = FormulaValue(*agent.formula2, agent.formula2Type);
            ok = NSFItemAppend(note, 0, "$Formula2", NOTES_NAME_NUL_TERMINATED,
                               agent.formula2Type, extra.data(),
                               static_cast<uint32_t>(extra.size())) == NOTES_OK;
        }
        if (!ok || NSFNoteUpdate(note, 0) != NOTES_OK) throw std::runtime_error("write");
        NSFNoteGetId(note, &id);
    } catch (const std::runtime_error& e) {
        problem = e.what();
    }
    // A handle still 0 was never opened, so only what was reached is closed.
    if (note) NSFNoteClose(note);
    if (db) NSFDbClose(db);
    NotesTerm();
    if (!problem.empty()) {
        throw std::runtime_error("qeltest::AddAgent: " + problem + " failed for " + agent.name);
    }
    return id;
}

// Redirects at descriptor level, so output written straight to descriptor 1 or by child processes
// is captured too, not just stdio's.
StdoutCapture::StdoutCapture() {
    // Text buffered before the capture must reach the real output now, or it would end up in the
    // file.
    std::fflush(stdout);
    std::string name = (fs::temp_directory_path() / "qelout.XXXXXX").string();
    int fd = mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("StdoutCapture: mkstemp failed");
    file_ = name;
    // saved_ keeps the real output reachable for finish(). After dup2, descriptor 1 itself refers
    // to the file, so fd can be closed.
    saved_ = dup(1);
    dup2(fd, 1);
    close(fd);
}

StdoutCapture::~StdoutCapture() { finish(); }

// The first call restores the output, reads the file and deletes it; later ones, including the
// destructor's, return the text already kept.
std::string StdoutCapture::finish() {
    if (!done_) {
        // Flushed while descriptor 1 is still the file, so the last buffered text is captured and
        // not sent to the real output.
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        text_ = ReadFile(file_);
        std::remove(file_.c_str());
        done_ = true;
    }
    return text_;
}

// A value of nullopt unsets the variable for the scope, which differs from setting it to "".
ScopedVariable::ScopedVariable(const std::string& name, std::optional<std::string> value)
    : name_(name) {
    if (const char* old = std::getenv(name.c_str())) old_ = old;
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

ScopedVariable::~ScopedVariable() {
    // A variable that did not exist before is removed again, not left empty.
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

// A file that cannot be opened gives "", the same as an empty one; use FileExists to tell them
// apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Existing content is replaced, and binary mode writes the bytes unchanged.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// An error while looking, such as a folder that may not be searched, gives false instead of an
// exception.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace qeltest
