// status.cc - names of the host status codes and the mapping from errno values.
#include "status.h"

#include <cerrno>

#include "qelhost_types.h"

namespace qelhost {

// Translates errno values into host status codes, and status codes into an identifier for logs or
// a phrase for people. The three functions are independent switches without shared state. The
// strings are literals, so callers must not free them and may keep the pointers. A new status code
// needs a line in both string switches, or it is reported as unknown. An errno without a case
// gives the caller's fallback, which names the operation that failed: a write that ends in EIO
// becomes WRITE_FAULT in prf_store.cc.
uint32_t StatusFromErrno(int err, uint32_t fallback) {
  switch (err) {
    // The system also reports ENOENT when a folder in the middle of the path is missing, so that
    // case arrives as FILE_NOT_FOUND; ENOTDIR means that a part of the path is not a folder.
    case ENOENT: return QEL_HOST_ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return QEL_HOST_ERROR_PATH_NOT_FOUND;
    // A read-only file system, a folder opened for writing and a program file in use are folded
    // into the same answer as missing permission.
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return QEL_HOST_ERROR_ACCESS_DENIED;
    case EEXIST: return QEL_HOST_ERROR_FILE_EXISTS;
    // EMFILE is the limit of this process, ENFILE that of the whole system; the caller cannot tell
    // them apart.
    case EMFILE:
    case ENFILE: return QEL_HOST_ERROR_TOO_MANY_OPEN;
    case ENAMETOOLONG: return QEL_HOST_ERROR_NAME_TOO_LONG;
    // A used-up quota and a file over the size limit are reported as a full disk too, even if the
    // disk has room.
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return QEL_HOST_ERROR_DISK_FULL;
    case ENOMEM: return QEL_HOST_ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return QEL_HOST_ERROR_INVALID_HANDLE;
    case EINVAL: return QEL_HOST_ERROR_INVALID_PARAMETER;
    // ELOOP ends up here as well, which is why LoadFrom and UpdateProfile test for it before they
    // call.
    default: return fallback;
  }
}

}  // namespace qelhost

// The result is the code's own spelling, and a value without a case gives a fixed string rather
// than null.
extern "C" const char* QelHostStatusName(QelHostStatus status) {
  switch (status) {
// #code turns the argument into text as it is spelled, so case and string cannot drift apart:
// QEL_HOST_OK returns "QEL_HOST_OK". Two codes with the same value would be a duplicate case and
// fail to compile.
#define QELHOST_NAME(code) \
  case code: return #code;
    QELHOST_NAME(QEL_HOST_OK)
    QELHOST_NAME(QEL_HOST_ERROR_FILE_NOT_FOUND)
    QELHOST_NAME(QEL_HOST_ERROR_PATH_NOT_FOUND)
    QELHOST_NAME(QEL_HOST_ERROR_TOO_MANY_OPEN)
    QELHOST_NAME(QEL_HOST_ERROR_ACCESS_DENIED)
    QELHOST_NAME(QEL_HOST_ERROR_INVALID_HANDLE)
    QELHOST_NAME(QEL_HOST_ERROR_NOT_ENOUGH_MEMORY)
    QELHOST_NAME(QEL_HOST_ERROR_NO_MORE_FILES)
    QELHOST_NAME(QEL_HOST_ERROR_WRITE_FAULT)
    QELHOST_NAME(QEL_HOST_ERROR_READ_FAULT)
    QELHOST_NAME(QEL_HOST_ERROR_FILE_EXISTS)
    QELHOST_NAME(QEL_HOST_ERROR_INVALID_PARAMETER)
    QELHOST_NAME(QEL_HOST_ERROR_OPEN_FAILED)
    QELHOST_NAME(QEL_HOST_ERROR_BUFFER_OVERFLOW)
    QELHOST_NAME(QEL_HOST_ERROR_DISK_FULL)
    QELHOST_NAME(QEL_HOST_ERROR_INVALID_NAME)
    QELHOST_NAME(QEL_HOST_ERROR_MOD_NOT_FOUND)
    QELHOST_NAME(QEL_HOST_ERROR_PROC_NOT_FOUND)
    QELHOST_NAME(QEL_HOST_ERROR_NEGATIVE_SEEK)
    QELHOST_NAME(QEL_HOST_ERROR_BAD_MODULE)
    QELHOST_NAME(QEL_HOST_ERROR_ENVVAR_NOT_FOUND)
    QELHOST_NAME(QEL_HOST_ERROR_NAME_TOO_LONG)
    QELHOST_NAME(QEL_HOST_ERROR_INVALID_ADDRESS)
    QELHOST_NAME(QEL_HOST_ERROR_PROFILE_DAMAGED)
    QELHOST_NAME(QEL_HOST_ERROR_PROFILE_NOT_FOUND)
    QELHOST_NAME(QEL_HOST_ERROR_PROFILE_LOCK)
    QELHOST_NAME(QEL_HOST_ERROR_IO)
    QELHOST_NAME(QEL_HOST_ERROR_PROFILE_CHANGED)
#undef QELHOST_NAME
    default: return "QEL_HOST_UNKNOWN";
  }
}

// Unlike the names above, these phrases are tied to their codes by hand, so a changed meaning has
// to be carried over here.
extern "C" const char* QelHostStatusText(QelHostStatus status) {
  switch (status) {
    case QEL_HOST_OK: return "no error";
    case QEL_HOST_ERROR_FILE_NOT_FOUND: return "the file does not exist";
    case QEL_HOST_ERROR_PATH_NOT_FOUND: return "a folder of the path does not exist";
    case QEL_HOST_ERROR_TOO_MANY_OPEN: return "too many files are open";
    // The addition in brackets is needed because LoadFrom gives this code for a FIFO, device or
    // folder, whatever its permissions.
    case QEL_HOST_ERROR_ACCESS_DENIED: return "permission denied (or not a regular file)";
    case QEL_HOST_ERROR_INVALID_HANDLE: return "the handle is not open";
    case QEL_HOST_ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
    case QEL_HOST_ERROR_NO_MORE_FILES: return "no (further) file matches";
    case QEL_HOST_ERROR_WRITE_FAULT: return "the system refused a write";
    case QEL_HOST_ERROR_READ_FAULT: return "the system refused a read";
    case QEL_HOST_ERROR_FILE_EXISTS: return "the file exists already";
    case QEL_HOST_ERROR_INVALID_PARAMETER: return "a bad argument";
    case QEL_HOST_ERROR_OPEN_FAILED: return "the file could not be opened";
    case QEL_HOST_ERROR_BUFFER_OVERFLOW: return "the result does not fit the buffer";
    case QEL_HOST_ERROR_DISK_FULL: return "the disk is full";
    case QEL_HOST_ERROR_INVALID_NAME: return "an empty or malformed name";
    case QEL_HOST_ERROR_MOD_NOT_FOUND: return "the module file was not found";
    case QEL_HOST_ERROR_PROC_NOT_FOUND: return "the module has no such entry point";
    case QEL_HOST_ERROR_NEGATIVE_SEEK: return "a position before the start of the file";
    case QEL_HOST_ERROR_BAD_MODULE: return "the module cannot be loaded";
    case QEL_HOST_ERROR_ENVVAR_NOT_FOUND: return "the environment variable is not set";
    case QEL_HOST_ERROR_NAME_TOO_LONG: return "a path or name is too long";
    case QEL_HOST_ERROR_INVALID_ADDRESS: return "memory not allocated here";
    // Says only that parsing failed; the line and the reason come through the problem argument of
    // LoadProfile.
    case QEL_HOST_ERROR_PROFILE_DAMAGED: return "the profile file is damaged or not understood";
    case QEL_HOST_ERROR_PROFILE_NOT_FOUND: return "no such application or key in the profile";
    case QEL_HOST_ERROR_PROFILE_LOCK: return "the profile's lock could not be taken";
    case QEL_HOST_ERROR_IO: return "the system reported an input/output error";
    case QEL_HOST_ERROR_PROFILE_CHANGED: return "the value was changed by someone else meanwhile";
    default: return "unknown host status";
  }
}
