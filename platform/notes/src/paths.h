// paths.h - database paths: local paths against NOTES.INI Directory, "server!!file" paths
// against the server's directory under ServersDirectory.
#pragma once

#include <optional>
#include <string>

#include "inotes.h"

namespace notes {

// Directory name of a server: bytes outside A-Z a-z 0-9 . _ - written as %XX (upper hex),
// and the dots of "." and ".." too (%2E), so that no server name leaves the servers directory.
std::string EncodeServerName(const std::string& server);

// Directory standing for a server ("" = the local data directory).
NotesStatus ServerDirectory(const std::string& server, std::string* dir);

// Splits "server!!file"; a path without "!!" is local (server empty).
NotesStatus SplitNetPath(const std::string& path, std::string* server, std::string* file);

// The libpq connection string of a server whose databases live on a PostgreSQL server: the
// NOTES.INI setting "PostgresServer_" followed by the server's directory name (see
// EncodeServerName); nullopt when the server has none (its databases are local files).
std::optional<std::string> ServerConnection(const std::string& server);

// The local data directory: NOTES.INI Directory, else the current directory.
std::string LocalDataDirectory();

// The location of a database path: the absolute local file, or for a server with a
// connection string "server!!file" as given (a location that does not begin with '/').
NotesStatus ResolveDbPath(const char* path, std::string* full);

// Whether a location from ResolveDbPath is a database on a PostgreSQL server.
inline bool IsServerLocation(const std::string& location) {
    return !location.empty() && location[0] != '/';
}

}  // namespace notes
