// process.cc - process and thread initialisation, the current user, NOTES.INI variables and
// text translation.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "database.h"
#include "ini.h"
#include "named_lock.h"
#include "inotes.h"
#include "notes_fault.h"
#include "notes_handles.h"
#include "paths.h"
#include "server_access.h"
#include "text_util.h"

namespace {
// Holds the process-wide start and stop count and answers questions about the user, NOTES.INI and
// text conversion. NotesInit and NotesTerm calls nest: handles and idle databases are released
// only when the count returns to zero, and NotesInitThread succeeds only while it is above zero.
// The query functions do not look at the count; they share the pattern of checking arguments,
// fetching a value and reporting a buffer that is too small.
int g_initCount = 0;
}

extern "C" {

NotesStatus NotesInit(void) {
    NOTES_FAULT_POINT("NotesInit");
    // The first start of the process clears what database builders that were killed left in
    // the data directory; a creation does the same in the directory it builds in.
    if (g_initCount == 0) notes::RemoveDeadStagingFiles(notes::LocalDataDirectory());
    ++g_initCount;
    return NOTES_OK;
}

void NotesTerm(void) {
    if (NotesFaultCheck("NotesTerm") != 0 || g_initCount == 0) {
        return;
    }
    if (--g_initCount == 0) {
        notes::RemoveAllHandles();
        notes::Database::CloseAllIdle();
        notes::ReleaseAllNamedLocks();
        notes::ForgetServerUsers();
    }
}

NotesStatus NotesInitThread(void) {
    NOTES_FAULT_POINT("NotesInitThread");
    return g_initCount > 0 ? NOTES_OK : NOTES_ERR_NOT_INITIALIZED;
}

void NotesTermThread(void) { (void)NotesFaultCheck("NotesTermThread"); }

NotesStatus NotesUserNameGet(char* name, uint16_t nameSize) {
    NOTES_FAULT_POINT("NotesUserNameGet");
    if (!name || nameSize == 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    std::string user;
    // Where the home server's databases are on a server that knows who connected, the user
    // is who the server says, whatever NOTES.INI claims.
    if (NotesStatus s = notes::ServerUserName(&user); s != NOTES_ERR_ACL_NO_ENTRY) {
        if (s != NOTES_OK) return s;
    } else if (auto v = notes::IniValue("UserName"); v && !v->empty()) {
        user = *v;
    } else {
        struct passwd pw{};
        struct passwd* found = nullptr;
        char buf[4096];
        if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found &&
            found->pw_name && *found->pw_name) {
            user = found->pw_name;
        } else if (const char* env = std::getenv("USER"); env && *env) {
            user = env;
        } else {
            return NOTES_ERR_USER_NAME;
        }
    }
    bool cut = false;
    notes::CopyOut(user, name, nameSize, &cut);
    return cut ? NOTES_ERR_BUFFER_TOO_SMALL : NOTES_OK;
}

void NotesIniHold(void) { notes::HoldIni(); }

void NotesIniRelease(void) { notes::ReleaseIni(); }

NotesStatus NotesIniGet(const char* key, char* value, uint16_t valueSize) {
    NOTES_FAULT_POINT("NotesIniGet");
    if (!key || !*key || !value || valueSize == 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    value[0] = '\0';
    // Looked up separately so that a missing file and a missing variable get different statuses.
    if (!notes::FindIniFile()) {
        return NOTES_ERR_INI_NOT_FOUND;
    }
    std::optional<std::string> v = notes::IniValue(key);
    if (!v) {
        return NOTES_ERR_INI_NO_VARIABLE;
    }
    bool cut = false;
    notes::CopyOut(*v, value, valueSize, &cut);
    return cut ? NOTES_ERR_BUFFER_TOO_SMALL : NOTES_OK;
}

NotesStatus NotesIniPath(char* path, uint16_t pathSize) {
    NOTES_FAULT_POINT("NotesIniPath");
    if (!path || pathSize == 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    path[0] = '\0';
    std::optional<std::string> file = notes::FindIniFile();
    if (!file) {
        return NOTES_ERR_INI_NOT_FOUND;
    }
    // Nothing is copied when the path does not fit, since a shortened one would name a different
    // file.
    if (file->size() + 1 > pathSize) {
        return NOTES_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(path, file->c_str(), file->size() + 1);
    return NOTES_OK;
}

uint16_t OSTranslate(uint16_t mode, const char* in, uint16_t inLength, char* out,
                     uint16_t outSize) {
    NOTES_FAULT_POINT_RETURN("OSTranslate", 0);
    if ((mode != NOTES_XLATE_NATIVE_TO_NOTES && mode != NOTES_XLATE_NOTES_TO_NATIVE) || !out ||
        outSize == 0 || (!in && inLength > 0)) {
        return 0;
    }
    // Both sides are UTF-8: the bytes pass through, cut at a character boundary.
    std::string_view text(in ? in : "", inLength);
    size_t n = notes::Utf8CutLength(text, outSize);
    std::memmove(out, text.data(), n);
    if (n < outSize) {
        // Text that fills out completely gets no terminator, so callers must rely on the returned
        // length.
        out[n] = '\0';
    }
    return static_cast<uint16_t>(n);
}

}  // extern "C"
