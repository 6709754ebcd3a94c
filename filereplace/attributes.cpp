// Copying a file's extended attributes, and with them its POSIX ACL, to the file
// that replaces it: what a rename would otherwise leave behind with the old inode.

#include "filereplace/attributes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "filereplace/resolve.h"

namespace filereplace {

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// Fills |out| by |call|(buffer, size), a list or get of attributes: asked for the
// size first, and again where the attribute grew in between. False with errno.
template <typename Call>
bool Fetch(Call call, std::string* out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = call(nullptr, 0);
    if (size < 0) return false;
    out->resize(static_cast<size_t>(size));
    ssize_t got = call(out->data(), out->size());
    if (got >= 0) {
      out->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  errno = ERANGE;
  return false;
}

// The names in |list|, a list call's NUL-terminated names one after another.
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('\0', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) names.emplace_back(list, at, end - at);
    at = end + 1;
  }
  return names;
}

// The attribute names of |from| (a path) and of |toFd|; a file system without
// extended attributes has none.
bool ListBoth(const std::string& from, int toFd, std::vector<std::string>* fromNames,
              std::vector<std::string>* toNames) {
  std::string list;
  if (!Fetch([&](char* buffer, size_t size) { return listxattr(from.c_str(), buffer, size); },
             &list)) {
    if (errno != ENOTSUP) return false;
    list.clear();
  }
  *fromNames = Names(list);
  if (!Fetch([&](char* buffer, size_t size) { return flistxattr(toFd, buffer, size); }, &list)) {
    if (errno != ENOTSUP) return false;
    list.clear();
  }
  *toNames = Names(list);
  return true;
}

// Gives |toFd| the attributes of the file at |from|; false with errno.
bool CopyFrom(const std::string& from, int toFd) {
  std::vector<std::string> fromNames;
  std::vector<std::string> toNames;
  if (!ListBoth(from, toFd, &fromNames, &toNames)) return false;
  // An ACL inherited from the folder would give access the old file never gave.
  bool oldHasAcl = std::find(fromNames.begin(), fromNames.end(), kAccessAcl) != fromNames.end();
  bool newHasAcl = std::find(toNames.begin(), toNames.end(), kAccessAcl) != toNames.end();
  if (newHasAcl && !oldHasAcl && fremovexattr(toFd, kAccessAcl) != 0) return false;
  for (const std::string& name : fromNames) {
    std::string value;
    if (!Fetch([&](char* buffer,
                   size_t size) { return getxattr(from.c_str(), name.c_str(), buffer, size); },
               &value) ||
        fsetxattr(toFd, name.c_str(), value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

AttributesCopy CopyAttributes(int dirFd, const std::string& name, EntryId seen, int toFd) {
  // The old file is held by a descriptor, so that what is read is its own even when
  // the name is swapped meanwhile. O_PATH needs no permission to read the file; the
  // attribute calls reach it through its link in /proc, as they do not take an
  // O_PATH descriptor.
  int fromFd = openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fromFd < 0) return errno == ENOENT ? AttributesCopy::kChanged : AttributesCopy::kRefused;
  struct stat held;
  AttributesCopy result = AttributesCopy::kChanged;
  if (fstat(fromFd, &held) != 0) {
    result = AttributesCopy::kRefused;
  } else if (IdOf(held) == seen) {
    result = CopyFrom("/proc/self/fd/" + std::to_string(fromFd), toFd) ? AttributesCopy::kCopied
                                                                       : AttributesCopy::kRefused;
  }
  int error = errno;
  close(fromFd);
  errno = error;
  return result;
}

}  // namespace filereplace
