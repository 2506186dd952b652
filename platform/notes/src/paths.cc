// paths.cc - network paths and the mapping of database paths to local files.
#include "paths.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "ini.h"
#include "notes_fault.h"
#include "text_util.h"

namespace notes {
namespace {

// Translates between "server!!file" database paths, their separate parts and local file names.
// ResolveDbPath splits a path with SplitNetPath, picks the base directory (the data directory for
// a local path, ServerDirectory for a server) and joins the file to it. The directories come from
// NOTES.INI settings looked up on each call, with nothing cached here. The extern "C" functions
// wrap the same helpers for callers with fixed buffers, whose sizes include the terminating NUL.
constexpr const char* kSeparator = "!!";

bool isKept(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
}

// getcwd fails when the directory is gone or its name exceeds the buffer; "." then still works as
// a relative base.
std::string currentDirectory() {
    char buf[NOTES_MAXPATH];
    if (::getcwd(buf, sizeof buf)) {
        return buf;
    }
    return ".";
}

// The local data directory: NOTES.INI Directory, else the current directory; relative
// settings resolve against the current directory.
std::string dataDirectory() {
    std::optional<std::string> d = IniValue("Directory");
    if (!d || d->empty()) {
        return currentDirectory();
    }
    if ((*d)[0] == '/') {
        return *d;
    }
    return currentDirectory() + "/" + *d;
}

// A file part inside a server's directory may not climb out of it.
bool staysInside(const std::string& file) {
    if (file.empty() || file[0] == '/') {
        return false;
    }
    size_t pos = 0;
    // Tests each component between slashes, so "a/../b" is refused while "a..b" passes. The <=
    // lets the last component be tested too; after a trailing slash that is an empty one, which is
    // harmless.
    while (pos <= file.size()) {
        size_t end = file.find('/', pos);
        if (end == std::string::npos) {
            end = file.size();
        }
        if (file.compare(pos, end - pos, "..") == 0 && end - pos == 2) {
            return false;
        }
        pos = end + 1;
    }
    return true;
}

// The file part of a database on a PostgreSQL server in the one spelling its catalogue
// knows: without the "." parts and the empty ones ("a//b") that a file system passes over, so
// that two spellings of one name lead to one database there as they lead to one file. A last
// empty part (a name ending in '/') stays, and a name of nothing but such parts as it is.
std::string serverFilePart(const std::string& file) {
    std::string out;
    size_t pos = 0;
    while (pos <= file.size()) {
        size_t end = file.find('/', pos);
        const bool last = end == std::string::npos;
        if (last) {
            end = file.size();
        }
        const std::string_view part(file.data() + pos, end - pos);
        if ((part != "." && !part.empty()) || (last && part.empty() && !out.empty())) {
            out += out.empty() ? "" : "/";
            out += part;
        }
        pos = end + 1;
    }
    return out.empty() ? file : out;
}

}  // namespace

std::string LocalDataDirectory() { return dataDirectory(); }

std::string EncodeServerName(const std::string& server) {
    static const char kHex[] = "0123456789ABCDEF";
    // "." and ".." would name the servers directory itself and its parent: their dots are
    // written out like any other byte, so that every server has a directory of its own.
    const bool onlyDots = server == "." || server == "..";
    std::string out;
    for (unsigned char c : server) {
        if (isKept(c) && !onlyDots) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

NotesStatus ServerDirectory(const std::string& server, std::string* dir) {
    if (server.empty()) {
        *dir = dataDirectory();
        return NOTES_OK;
    }
    // There is no default for this setting: without it server paths fail, while local paths keep
    // working. A relative value hangs below the data directory, so with Directory=/data and
    // ServersDirectory=servers the server "Hub" maps to /data/servers/Hub. Whether that directory
    // exists is not checked.
    std::optional<std::string> base = IniValue("ServersDirectory");
    if (!base || base->empty()) {
        return NOTES_ERR_NO_SERVERS_DIRECTORY;
    }
    std::string b = *base;
    if (b[0] != '/') {
        b = dataDirectory() + "/" + b;
    }
    *dir = b + "/" + EncodeServerName(server);
    return NOTES_OK;
}

std::optional<std::string> ServerConnection(const std::string& server) {
    if (server.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> conninfo = IniValue("PostgresServer_" + EncodeServerName(server));
    if (conninfo && conninfo->empty()) {
        return std::nullopt;
    }
    return conninfo;
}

NotesStatus SplitNetPath(const std::string& path, std::string* server, std::string* file) {
    size_t sep = path.find(kSeparator);
    if (sep == std::string::npos) {
        server->clear();
        *file = path;
        return file->empty() ? NOTES_ERR_NETPATH_SPLIT : NOTES_OK;
    }
    // Working on copies leaves both outputs untouched when a network path is refused. Either part
    // being empty, or a second "!!" in the file part, makes the path invalid.
    std::string s = path.substr(0, sep);
    std::string f = path.substr(sep + 2);
    if (s.empty() || f.empty() || f.find(kSeparator) != std::string::npos) {
        return NOTES_ERR_NETPATH_SPLIT;
    }
    *server = s;
    *file = f;
    return NOTES_OK;
}

NotesStatus ResolveDbPath(const char* path, std::string* full) {
    if (!path || !*path) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    if (std::strlen(path) >= NOTES_MAXPATH) {
        return NOTES_ERR_PATH_TOO_LONG;
    }
    std::string server;
    std::string file;
    if (NotesStatus s = SplitNetPath(path, &server, &file)) {
        return s;
    }
    std::string result;
    if (server.empty()) {
        result = file[0] == '/' ? file : dataDirectory() + "/" + file;
    } else {
        if (!staysInside(file)) {
            return NOTES_ERR_INVALID_ARGUMENT;
        }
        if (ServerConnection(server)) {
            *full = server + "!!" + serverFilePart(file);
            return NOTES_OK;
        }
        std::string dir;
        if (NotesStatus s = ServerDirectory(server, &dir)) {
            return s;
        }
        result = dir + "/" + file;
    }
    if (result.size() >= NOTES_MAXPATH) {
        return NOTES_ERR_PATH_TOO_LONG;
    }
    *full = result;
    return NOTES_OK;
}

}  // namespace notes

extern "C" {

NotesStatus OSPathNetConstruct(const char* port, const char* server, const char* file, char* path,
                          uint16_t pathSize) {
    NOTES_FAULT_POINT("OSPathNetConstruct");
    if (!file || !path || pathSize == 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    // Later failures thus leave an empty string. As this happens before file and server are read,
    // neither may share memory with path.
    path[0] = '\0';
    // A port name is not supported and must be null or empty. A "!!" inside either part is refused
    // because SplitNetPath could not tell it from the separator.
    if ((port && *port) || !*file || std::strstr(file, "!!") ||
        (server && std::strstr(server, "!!"))) {
        return NOTES_ERR_NETPATH_BUILD;
    }
    std::string result = (server && *server) ? std::string(server) + "!!" + file : file;
    // "hub" and "a.nsf" give 3 + 2 + 5 = 10 characters and need a pathSize of at least 11.
    if (result.size() + 1 > pathSize) {
        return NOTES_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(path, result.c_str(), result.size() + 1);
    return NOTES_OK;
}

NotesStatus OSPathNetParse(const char* path, char* port, uint16_t portSize, char* server,
                      uint16_t serverSize, char* file, uint16_t fileSize) {
    NOTES_FAULT_POINT("OSPathNetParse");
    if (!path) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    std::string s;
    std::string f;
    if (NotesStatus st = notes::SplitNetPath(path, &s, &f)) {
        return st;
    }
    // All sizes are checked before the first write, so a failed call changes no output. A null
    // output is simply skipped; a buffer too small gives the same status as a malformed path.
    if ((server && s.size() + 1 > serverSize) || (file && f.size() + 1 > fileSize) ||
        (port && portSize == 0)) {
        return NOTES_ERR_NETPATH_SPLIT;
    }
    if (port) {
        port[0] = '\0';
    }
    if (server) {
        std::memcpy(server, s.c_str(), s.size() + 1);
    }
    if (file) {
        std::memcpy(file, f.c_str(), f.size() + 1);
    }
    return NOTES_OK;
}

NotesStatus NotesServerDirectory(const char* server, char* directory, uint16_t directorySize) {
    NOTES_FAULT_POINT("NotesServerDirectory");
    if (!directory || directorySize == 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    directory[0] = '\0';
    std::string dir;
    // A null server counts as the empty name, which stands for the local data directory.
    if (NotesStatus s = notes::ServerDirectory(server ? server : "", &dir)) {
        return s;
    }
    if (dir.size() + 1 > directorySize) {
        return NOTES_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(directory, dir.c_str(), dir.size() + 1);
    return NOTES_OK;
}

}  // extern "C"
