// The codes of a failed save, and their causes.

#include "configsave/configsave.h"

#include <cerrno>

namespace configsave {

// Groups errno values under a few reported codes and words each code's cause; errnos sharing a
// code can't be told apart afterwards, so its words must cover them all.
int CreateErrorCode(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return 5;
    case ENOMEM: return 8;
    case ENOSPC:
    case EDQUOT: return kDiskWriteError;
    // The offset keeps other errnos clear of the fixed codes: EIO, 5, becomes 1005 rather than
    // access denied's 5.
    default: return 1000 + error;
  }
}

std::string CodeCause(int code) {
  switch (code) {
    case 3: return "the folder is not there";
    case 4: return "too many open files";
    case 5:
      return "access denied: a read-only file, folder or file system, or another user's file "
             "or link";
    case 8: return "out of memory";
    case kDiskWriteError: return "the disk is full";
    // Takes off the offset CreateErrorCode added, so 1005 reads "errno 5".
    default: return "errno " + std::to_string(code - 1000);
  }
}

}  // namespace configsave
