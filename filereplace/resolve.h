// Inside filereplace: an entry's identity from its stat, and the look at where a
// save at a path goes, which LookAt gives the caller and ReplaceFile repeats.
#pragma once

#include <sys/stat.h>

#include <string>

#include "filereplace/filereplace.h"

namespace filereplace {

inline EntryId IdOf(const struct stat& entry) {
  return EntryId{entry.st_dev, entry.st_ino, entry.st_ctim.tv_sec, entry.st_ctim.tv_nsec};
}

// True when |entry| is the file |id| once was, whatever changed its time since (a
// rename does).
inline bool SameInode(const struct stat& entry, EntryId id) {
  return entry.st_dev == id.device && entry.st_ino == id.inode;
}

// Looks at where a save at |path| goes: a link there is followed to the file it
// names, as far as every link on the way belongs to this user or to its
// directory's owner; anyone else's link is refused (EACCES), as the kernel refuses
// them in shared directories. Fills |seen|, and the last directory ("" or ending
// in '/') and name. False when a link changed between its look and its reading
// (gone, or no longer a link): what |seen| holds then stood nowhere.
bool Resolve(const std::string& path, FileSeen* seen, std::string* directory, std::string* name);

}  // namespace filereplace
