// Who may be trusted with an entry of a directory that others may share: the rule
// the kernel applies to links and files in sticky directories, for our own opens.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

// True when |entry| belongs to the effective user, or to the owner of |directory|
// that holds it: anyone else could have planted it there, or may change it under us.
inline bool OwnedHere(const struct stat& entry, const struct stat& directory) {
  return entry.st_uid == geteuid() || entry.st_uid == directory.st_uid;
}
