// Replacing a file whole or not at all, keeping what its user has: its owner,
// group, mode, ACL and extended attributes, the links that lead to it, and its
// other hard links. Only the
// file that was looked at is replaced, so another user who changes the entry in
// between gains nothing.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace filereplace {

// A file's identity: the same device and inode, and the same time of its last
// change, since a file system may give a new file the inode of one just removed.
// A directory's entries change its time, so a directory has none here (0).
struct EntryId {
  dev_t device = 0;
  ino_t inode = 0;
  time_t changedSeconds = 0;
  long changedNanoseconds = 0;
  bool operator==(const EntryId&) const = default;
};

// What stood at a path when it was looked at, links followed as ReplaceFile
// follows them: what the user is asked about, and all a later ReplaceFile of that
// path may replace.
struct FileSeen {
  int error = 0;               // the errno that refuses the path (another user's link, a
                               // loop, a directory that cannot be searched); 0 when none
  std::vector<EntryId> links;  // the links followed, in order
  std::string leadsTo;         // the path the links lead to, when they were all followed
  EntryId directory;           // the directory the last link leads to (or the path's own)
  bool exists = false;         // an entry of the last name stood in that directory
  EntryId entry;               // which, when it exists
  uid_t owner = 0;             // and its owner, its kind and permission bits (st_mode) and
  mode_t mode = 0;             // how many names it has
  nlink_t names = 0;
  bool operator==(const FileSeen&) const = default;
};

// Whether an entry of any kind stood at the path itself: a file there, or a link.
inline bool Present(const FileSeen& seen) { return seen.exists || !seen.links.empty(); }

// Whether what stood there is a plain file of this user's own under that name
// alone, reached through no link: the one case where replacing it touches nothing
// but what this user has. Anything else (a link and where it leads, another user's
// file, a file with other names, a FIFO, a directory) is for the user to be told of.
bool Plain(const FileSeen& seen);

// Looks at |path| now: which links lead where, and what stands at the end. An entry
// that changes in the middle of the look (a link gone, or no longer a link, when it
// comes to be read) is looked at again.
void LookAt(const std::string& path, FileSeen* seen);

// Where writing a file failed, and the errno. kChanged: the entry is not what was
// seen (error 0), and nothing was written.
enum class FileStep { kNone, kCreate, kWrite, kClose, kChanged };
struct FileFailure {
  FileStep step = FileStep::kNone;
  int error = 0;
};

// Puts |bytes| at |path|, when the path still leads, through the same links, to
// what |seen| holds (else kChanged). Where no file was seen, a new one is made, of this user, and
// nothing that appeared since is replaced, followed or given the new file's owner. Where a file was
// seen, that file alone (the same device, inode and change time) is replaced: written to a
// temporary file in the same directory, flushed and put in its place by swapping the two names at
// once (anything else found there is put back), with its owner, group, permission bits, access ACL
// and the extended attributes this user may read; until it has them all, it is open to its owner
// alone. A link at |path| is written through (its target replaced, the link kept)
// when it belongs to this user or to its directory's owner, and refused with EACCES
// otherwise. Where a rename would lose what the old file has (its other hard links,
// an owner, group or attribute the new file cannot be given, or a directory this
// user may not write), the file is rewritten in place and its old bytes are put
// back on any failure. What readers see: through a rename, every reader sees the
// old file or the whole new one. In place, the bytes are part old, part new for
// the moment of a write (and of a putting back), and the file holds an exclusive
// flock(2) for that moment: a reader that reads under a shared lock, as the
// configuration reader does, sees the old or the whole new; any other reader may
// see a mix. A shared lock held for more than a second is not waited for. A directory at |path|, a
// file there that may not be written, or another user's file in a sticky directory fails the create
// step. On failure returns false and the step and errno; the old file is as it was and no temporary
// file is left. The temporary file's name is |tempPrefix| (1 to kMaxTempPrefix
// bytes, no '/'; any other fails the create step with EINVAL) and eight hex
// digits: the caller's, so that a file left by a crash says whose it is. A file
// size limit fails a write only where the caller ignores SIGXFSZ, which otherwise
// ends the process in the middle of it.
constexpr size_t kMaxTempPrefix = 32;
bool ReplaceFile(const std::string& path, const FileSeen& seen, std::string_view bytes,
                 std::string_view tempPrefix, FileFailure* failure);

}  // namespace filereplace
