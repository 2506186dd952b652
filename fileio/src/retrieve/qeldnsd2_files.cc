// qeldnsd2_files.cc - the files of an exported retrieve, found without trusting their names:
// the export directory is opened once its name has been checked, and every recorded file is
// opened and deleted relative to that descriptor, never following a symbolic link, and only
// when it is the very file that was recorded (device and inode).
//
// Why: the export directory may be shared with other local users, and the recorded names are
// used long after they were checked. A name swapped for a link (to a file outside, or a
// directory link swapped after the check) would otherwise deliver another file as document
// data and then delete it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "retrieve/qeldnsd2.h"

namespace qeldf {
namespace {

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace

bool OpenFileDirectory(RetrieveState& s, const std::string& checked) {
    if (s.fileDirectory >= 0) return true;
    const int fd = open(checked.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    s.fileDirectory = fd;
    return true;
}

FileIdentity FoundIdentity(const RetrieveState& s, const char* name) {
    struct stat info {};
    if (s.fileDirectory < 0 || !name || name[0] == '\0' ||
        fstatat(s.fileDirectory, BaseName(name), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return {};
    }
    return IdentityOf(info);
}

FileIdentity DescriptorIdentity(int fd) {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) return {};
    return IdentityOf(info);
}

int OpenRecordedFile(const RetrieveState& s, const char* name, const FileIdentity& recorded) {
    if (s.fileDirectory < 0 || !name || recorded == FileIdentity{}) return -1;
    const int fd = openat(s.fileDirectory, BaseName(name),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || IdentityOf(info) != recorded) {
        close(fd);
        return -1;
    }
    return fd;
}

bool DeleteRecordedFile(const RetrieveState& s, const char* name, const FileIdentity& recorded) {
    if (s.fileDirectory < 0 || !name || recorded == FileIdentity{}) return false;
    struct stat info {};
    const char* base = BaseName(name);
    if (fstatat(s.fileDirectory, base, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || IdentityOf(info) != recorded) {
        return false;
    }
    return unlinkat(s.fileDirectory, base, 0) == 0;
}

void CloseFileDirectory(RetrieveState& s) {
    if (s.fileDirectory >= 0) close(s.fileDirectory);
    s.fileDirectory = -1;
}

}  // namespace qeldf
