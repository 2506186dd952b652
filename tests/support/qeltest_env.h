// qeltest_env.h - throw-away environments for tests of the archive library and its tools.
//
// An Environment is one temporary folder that holds everything the library needs to start:
//   <root>/NOTES.INI        Directory, MAILSERVER, ServersDirectory, UserName
//   <root>/data/            the Notes data directory, with the folder ID table database
//                           (QELDFLD.NSF) and the folder template database (QELDNORG.NSF),
//                           which holds one agent, kTemplateAgent (new folders copy it)
//   <root>/servers/<mail server>/  the mail server's directory: names.nsf (a Person for the
//                           current user) and an empty mail.box
//   <root>/store/ retrieve/ export/   temporary-file and exported-handle directories
//   <root>/user.ini         the settings profile (QEL_USER_PROFILE) naming those directories
// While it lives, PATH starts with <root> (so NOTES.INI is found), QEL_USER_PROFILE names the
// profile and LIBPATH the build's library folder; the old values come back on destruction,
// and the folder is removed.
//
//     qeltest::Environment env;                      // defaults
//     env.setSetting("QELDNOTES", "MaxAttached", "5");
//     ASSERT_EQ(qelDfInitFIO(), 0);
//
// Threading: one Environment at a time per process (it changes the process environment).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qeltest {

// A formula agent as a design note of class 0x0200: "$TITLE" name, "$Type" type, "$Formula"
// compiled from formula (stored with formulaType; an empty text gives an empty value), and,
// when formula2 is given, "$Formula2" the same way.
struct AgentSpec {
    std::string name;
    std::string type = "3";
    std::string formula;
    std::optional<std::string> formula2;
    uint16_t formulaType = 0x0600;   // another type stores the text bytes themselves
    uint16_t formula2Type = 0x0600;
};

// The agent every environment's template holds: "$Formula" only, setting the item
// kTemplateAgentItem to "1".
inline constexpr const char* kTemplateAgent = "QelMark";
inline constexpr const char* kTemplateAgentItem = "QelMarked";

// Adds the agent to the database at path; returns its note ID. Throws std::runtime_error
// when the formula does not compile or Notes fails.
uint32_t AddAgent(const std::string& databasePath, const AgentSpec& agent);

class ServerDatabase;

// Where the environment's folders live: database files in the data directory, or databases of
// the mail server, which NOTES.INI maps to a PostgreSQL database of the environment's own on
// the cluster of QEL_TEST_PG ("CreateFolderLocation" 1; the mail server's address book and
// mail box are then on the server too). The default comes from QELTEST_FOLDERS ("server" for
// the server, anything else local), so that one test program runs both ways.
enum class FolderPlace { kLocal, kServer };
FolderPlace DefaultFolderPlace();

struct EnvironmentOptions {
    std::string userName = "Test User/O=Qel";   // NOTES.INI UserName
    std::string mailServer = "CN=Mail/O=Qel";   // NOTES.INI MAILSERVER ("" leaves it out)
    bool userInAddressBook = true;              // a Person with the user's full name
    bool writeSettings = true;                  // the directory settings in user.ini
    std::string libPath;                        // LIBPATH; empty: the build's library folder
    FolderPlace folders = DefaultFolderPlace();
};

class Environment {
public:
    explicit Environment(EnvironmentOptions options = {});
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    const std::string& root() const { return root_; }
    std::string notesIni() const { return root_ + "/NOTES.INI"; }
    std::string dataDir() const { return root_ + "/data"; }
    std::string serversDir() const { return root_ + "/servers"; }
    std::string mailServerDir() const { return mailServerDir_; }
    std::string storeDir() const { return root_ + "/store"; }
    std::string retrieveDir() const { return root_ + "/retrieve"; }
    std::string exportDir() const { return root_ + "/export"; }
    std::string profile() const { return root_ + "/user.ini"; }
    std::string folderIdTable() const { return dataDir() + "/QELDFLD.NSF"; }
    std::string folderTemplate() const { return dataDir() + "/QELDNORG.NSF"; }
    // The address book and mail box: files in the mail server's directory, or Notes paths
    // "server!!names.nsf" and "server!!mail.box" when the folders are on the server.
    std::string addressBook() const { return mailServerDatabase("names.nsf"); }
    std::string mailBox() const { return mailServerDatabase("mail.box"); }
    bool foldersOnServer() const { return options_.folders == FolderPlace::kServer; }
    // The path a folder database of this file name has: in the data directory, or on the
    // mail server when the folders are there.
    std::string folderDb(const std::string& fileName) const;
    // Whether the database at path is there: its file, or on the server a database that opens
    // (Notes is started for that).
    bool databaseExists(const std::string& path) const;
    // The libpq connection string of the environment's server database ("" when local).
    std::string serverConninfo() const;
    // The NOTES.INI lines the environment wrote (for tests that rewrite it with more lines).
    const std::vector<std::string>& notesIniLines() const { return notesIniLines_; }
    const EnvironmentOptions& options() const { return options_; }

    // Settings profile: write a string value (null: delete the key), or drop an application.
    void setSetting(const std::string& app, const std::string& key, const char* value);
    void clearApplication(const std::string& app);
    // Rewrites NOTES.INI with exactly these lines.
    void writeNotesIni(const std::vector<std::string>& lines);
    // Adds a Person with these full names to the mail server's address book.
    void addPerson(const std::vector<std::string>& fullNames);

private:
    struct SavedVariable {
        std::string name;
        std::optional<std::string> value;
    };
    std::string mailServerDatabase(const std::string& fileName) const;
    void setVariable(const std::string& name, const std::string& value);
    void fail(const std::string& what);
    void cleanup();

    EnvironmentOptions options_;
    std::string root_;
    std::string mailServerDir_;
    std::vector<SavedVariable> saved_;
    std::vector<std::string> notesIniLines_;
    std::unique_ptr<ServerDatabase> server_;
};

// Captures what the process writes to standard output (file descriptor 1) while it lives.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Ends the capture (if still running) and returns everything written.
    std::string finish();

private:
    int saved_ = -1;
    std::string file_;
    std::string text_;
    bool done_ = false;
};

// Sets (value) or removes (nullopt) an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const std::string& name, std::optional<std::string> value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Whole content of a file ("" when it cannot be read); writes a file.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);

}  // namespace qeltest
