// Looking at where a save goes: the links on the way and whose they are, and what
// stands at the end of them, as the user is asked about it.

#include <cerrno>
#include <climits>
#include <unistd.h>

#include "filereplace/filereplace.h"
#include "filereplace/resolve.h"
#include "util/files.h"

namespace filereplace {

bool Resolve(const std::string& path, FileSeen* seen, std::string* directory, std::string* name) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit before ELOOP
  *seen = FileSeen{};
  std::string current = path;
  for (int links = 0;; ++links) {
    // Without a '/' the entry is in the working directory: npos + 1 is 0.
    size_t slash = current.rfind('/');
    *directory = current.substr(0, slash + 1);
    *name = current.substr(slash + 1);
    struct stat holder;
    if (stat(directory->empty() ? "." : directory->c_str(), &holder) != 0) {
      seen->error = errno;
      return true;
    }
    if (links > 0) seen->leadsTo = current;
    seen->directory = EntryId{holder.st_dev, holder.st_ino};
    struct stat entry;
    if (lstat(current.c_str(), &entry) != 0) {
      // Nothing there is a file to be made; anything else refuses the path.
      if (errno != ENOENT) seen->error = errno;
      return true;
    }
    if (!S_ISLNK(entry.st_mode)) {
      seen->exists = true;
      seen->entry = IdOf(entry);
      seen->owner = entry.st_uid;
      seen->mode = entry.st_mode;
      seen->names = entry.st_nlink;
      return true;
    }
    seen->links.push_back(IdOf(entry));
    seen->leadsTo.clear();
    if (links == kMaxLinks) {
      seen->error = ELOOP;
      return true;
    }
    if (!util::OwnedHere(entry, holder)) {
      seen->error = EACCES;
      return true;
    }
    char target[PATH_MAX];
    ssize_t length = readlink(current.c_str(), target, sizeof target);
    // The link looked at is gone, or something else stands in its place.
    if (length < 0 && (errno == ENOENT || errno == EINVAL)) return false;
    if (length < 0 || static_cast<size_t>(length) == sizeof target) {
      seen->error = length < 0 ? errno : ENAMETOOLONG;
      return true;
    }
    std::string next(target, static_cast<size_t>(length));
    current = next.starts_with('/') ? next : *directory + next;
  }
}

bool Plain(const FileSeen& seen) {
  return seen.error == 0 && seen.links.empty() && seen.exists && S_ISREG(seen.mode) &&
         seen.owner == geteuid() && seen.names == 1;
}

void LookAt(const std::string& path, FileSeen* seen) {
  // Each look again means another program changed the entry within microseconds;
  // one that keeps doing so is shown as the half look it leaves (a link that
  // cannot be followed), which the user may decline.
  constexpr int kMaxLooks = 100;
  std::string directory;
  std::string name;
  for (int look = 0; look < kMaxLooks; ++look) {
    if (Resolve(path, seen, &directory, &name)) return;
  }
  seen->error = EAGAIN;
}

}  // namespace filereplace
