// paths.h - database paths: local paths against NOTES.INI Directory, "server!!file" paths
// against the server's directory under ServersDirectory.
#pragma once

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

// The absolute local file of a database path.
NotesStatus ResolveDbPath(const char* path, std::string* full);

}  // namespace notes
