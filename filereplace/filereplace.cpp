// Replacing a file whole or not at all: links written through, owners kept, a
// rewrite in place with its old bytes put back on failure, the kernel's rules for
// shared directories applied to our own opens, and nothing done to an entry other
// than the one looked at.

#include "filereplace/filereplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filereplace/attributes.h"
#include "filereplace/resolve.h"
#include "util/files.h"

namespace filereplace {

namespace {

bool Fail(FileFailure* failure, FileStep step, int error) {
  failure->step = step;
  failure->error = error;
  return false;
}

// Fails on |error| from a look at or an open of the file the user was asked about:
// the create step, or kChanged where the file is gone (ENOENT) or a link stands in
// its place (ELOOP, as O_NOFOLLOW reports it).
bool FailOnEntry(FileFailure* failure, int error) {
  if (error == ENOENT || error == ELOOP) return Fail(failure, FileStep::kChanged, 0);
  return Fail(failure, FileStep::kCreate, error);
}

// Removes the temporary file |tempName| of |dirFd| after a failure; |fd| is closed
// unless negative.
bool Abandon(int dirFd, int fd, const std::string& tempName, FileFailure* failure, FileStep step,
             int error) {
  if (fd >= 0) close(fd);
  unlinkat(dirFd, tempName.c_str(), 0);
  return Fail(failure, step, error);
}

// Writes all of |bytes| at |offset| of |fd|; false with errno set (ENOSPC when
// nothing more could be written) when it cannot.
bool WriteAllAt(int fd, std::string_view bytes, off_t offset) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t written =
        pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

// Reads the whole of |fd| from its start into |bytes|; false with errno set.
bool ReadAll(int fd, std::string* bytes) {
  bytes->clear();
  char block[4096];
  for (;;) {
    ssize_t got = pread(fd, block, sizeof block, static_cast<off_t>(bytes->size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(block, static_cast<size_t>(got));
  }
}

// Makes a new file of a name of its own in |dirFd|, |prefix| and eight hex digits,
// readable and writable by its owner only, and returns its descriptor and name; -1
// and errno when it cannot. The name is short, so that it fits wherever the file
// it stands in for does.
int CreateTemporary(int dirFd, std::string_view prefix, std::string* tempName) {
  for (uint32_t attempt = 0; attempt < 100; ++attempt) {
    uint32_t random;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
      random = static_cast<uint32_t>(getpid()) * 2654435761u + attempt;
    }
    char digits[9];
    snprintf(digits, sizeof digits, "%08x", random);
    std::string name = std::string(prefix) + digits;
    int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      *tempName = name;
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

// Takes the exclusive lock (flock) that a reader's shared one waits for, for the
// moments |fd|'s bytes are part old, part new. A reader of ours holds its lock for
// one reading, so a second is long enough: a lock held longer is not one of ours,
// and is not waited for. A file system without locks is written all the same.
void LockForRewrite(int fd) {
  for (int waited = 0; waited < 10000; ++waited) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) return;
    usleep(100);
  }
}

// Rewrites the file |name| of |dirFd|, which must be the file |seen|, in place with
// |bytes|: the way to keep its other names, and the only way in a directory this
// user may not write. Any failure puts the old bytes back, so the file is never
// left short or mixed; while the bytes are mixed, the file is locked.
bool RewriteInPlace(int dirFd, const std::string& name, EntryId seen, std::string_view bytes,
                    FileFailure* failure) {
  // Not blocking, and not through a link: what is opened is looked at before a
  // byte is read or written, and a FIFO or a link put there since is left alone.
  int fd = openat(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FailOnEntry(failure, errno);
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || IdOf(opened) != seen) {
    close(fd);
    return Fail(failure, FileStep::kChanged, 0);
  }
  LockForRewrite(fd);
  std::string old;
  if (!ReadAll(fd, &old)) {
    int error = errno;
    close(fd);
    return Fail(failure, FileStep::kCreate, error);
  }
  bool written = WriteAllAt(fd, bytes, 0) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  int error = errno;
  if (written) {
    // Whole again: readers need not wait for the flush.
    (void)flock(fd, LOCK_UN);
    written = fsync(fd) == 0;
    error = errno;
    if (!written) LockForRewrite(fd);
  }
  if (!written) {
    // The old bytes fit where they were, so putting them back cannot meet a full
    // disk or a file size limit.
    (void)WriteAllAt(fd, old, 0);
    (void)ftruncate(fd, static_cast<off_t>(old.size()));
    (void)flock(fd, LOCK_UN);
    (void)fsync(fd);
    close(fd);
    return Fail(failure, FileStep::kWrite, error);
  }
  if (close(fd) != 0) return Fail(failure, FileStep::kClose, errno);
  return true;
}

// Writes |bytes| to the new temporary file |fd| of |dirFd| and closes it, setting
// |made| to the file's identity; on failure the file is gone.
bool FinishTemporary(int dirFd, int fd, const std::string& tempName, std::string_view bytes,
                     EntryId* made, FileFailure* failure) {
  struct stat written;
  if (!WriteAllAt(fd, bytes, 0) || fsync(fd) != 0 || fstat(fd, &written) != 0) {
    return Abandon(dirFd, fd, tempName, failure, FileStep::kWrite, errno);
  }
  *made = IdOf(written);
  // close releases the descriptor even when it reports an error.
  if (close(fd) != 0) return Abandon(dirFd, -1, tempName, failure, FileStep::kClose, errno);
  return true;
}

// Abandons the finished temporary file after a rename of it failed with |error|.
bool RenameFailed(int dirFd, const std::string& tempName, int error, FileFailure* failure) {
  // A refused rename is access denied, as a refused create is.
  FileStep step = error == EACCES || error == EPERM ? FileStep::kCreate : FileStep::kClose;
  return Abandon(dirFd, -1, tempName, failure, step, error);
}

// The new name outlives a crash only once the directory is flushed; the file is in
// place either way, so a failure here is no failure of the save.
void SyncDirectory(int dirFd) {
  int syncFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (syncFd >= 0) {
    (void)fsync(syncFd);
    close(syncFd);
  }
}

// Makes the file |name| of |dirFd|, where nothing stood when it was looked at, of
// this user and with the permission bits the umask leaves, by way of a temporary
// file named with |tempPrefix|. Only ever a new name: an entry that appeared there
// since stays as it is, unfollowed (kChanged).
bool CreateIn(int dirFd, const std::string& name, std::string_view tempPrefix,
              std::string_view bytes, FileFailure* failure) {
  mode_t mask = umask(0);
  umask(mask);
  std::string tempName;
  int fd = CreateTemporary(dirFd, tempPrefix, &tempName);
  if (fd < 0) return Fail(failure, FileStep::kCreate, errno);
  // A file system without permission bits refuses this; the file is written all
  // the same.
  (void)fchmod(fd, 0666 & ~mask);
  EntryId made;
  if (!FinishTemporary(dirFd, fd, tempName, bytes, &made, failure)) return false;
  if (renameat2(dirFd, tempName.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    // A file system whose rename cannot refuse to replace: a second name can.
    if ((error == EINVAL || error == ENOSYS) &&
        linkat(dirFd, tempName.c_str(), dirFd, name.c_str(), 0) == 0) {
      unlinkat(dirFd, tempName.c_str(), 0);
      SyncDirectory(dirFd);
      return true;
    }
    if (error == EINVAL || error == ENOSYS) error = errno;
    if (error == EEXIST) return Abandon(dirFd, -1, tempName, failure, FileStep::kChanged, 0);
    return RenameFailed(dirFd, tempName, error, failure);
  }
  SyncDirectory(dirFd);
  return true;
}

// After |made| under |tempName| of |dirFd| was swapped with an entry of |name| that
// is not the file the user was asked about: puts that entry back at |name| and
// removes the new file, so that nothing of anyone's is left under the temporary
// name. Only whoever may rename entries of this directory can move either name
// meanwhile, so each step looks at what stands under both names first.
void PutBack(int dirFd, const std::string& tempName, EntryId made, const std::string& name) {
  constexpr int kMaxSteps = 16;
  struct stat out;
  for (int step = 0; step < kMaxSteps; ++step) {
    if (fstatat(dirFd, tempName.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (SameInode(out, made)) {
      unlinkat(dirFd, tempName.c_str(), 0);
      return;
    }
    // Another entry under the temporary name: back to |name|, swapped with the new
    // file where that stands there, and only into an empty place otherwise.
    struct stat at;
    bool madeAtName =
        fstatat(dirFd, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(at, made);
    if (renameat2(dirFd, tempName.c_str(), dirFd, name.c_str(),
                  madeAtName ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0 &&
        errno != EEXIST && errno != ENOENT) {
      break;
    }
  }
  // The directory's writer keeps moving entries under this name: whatever stands
  // there now is no file of the user's to keep, and the name is ours.
  unlinkat(dirFd, tempName.c_str(), 0);
}

// Puts the finished temporary file |made| in the place of |name| of |dirFd|, which
// must still be the file |seen|; the old file goes. Another entry found there is
// put back (kChanged).
bool PutInPlace(int dirFd, const std::string& tempName, EntryId made, const std::string& name,
                EntryId seen, FileFailure* failure) {
  if (renameat2(dirFd, tempName.c_str(), dirFd, name.c_str(), RENAME_EXCHANGE) == 0) {
    // The two names swapped at once: what left |name| is now under the temporary
    // name, to be looked at before it goes.
    struct stat out;
    if (fstatat(dirFd, tempName.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(out, seen)) {
      unlinkat(dirFd, tempName.c_str(), 0);
      SyncDirectory(dirFd);
      return true;
    }
    PutBack(dirFd, tempName, made, name);
    return Fail(failure, FileStep::kChanged, 0);
  }
  if (errno == ENOENT) return Abandon(dirFd, -1, tempName, failure, FileStep::kChanged, 0);
  if (errno != EINVAL && errno != ENOSYS) return RenameFailed(dirFd, tempName, errno, failure);
  // A file system that cannot swap two names: the entry is looked at once more
  // just before it is renamed over.
  struct stat now;
  if (fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || IdOf(now) != seen) {
    return Abandon(dirFd, -1, tempName, failure, FileStep::kChanged, 0);
  }
  if (renameat(dirFd, tempName.c_str(), dirFd, name.c_str()) != 0) {
    return RenameFailed(dirFd, tempName, errno, failure);
  }
  SyncDirectory(dirFd);
  return true;
}

// Replaces the file |name| of the directory |dirFd| (whose stat is |holder|), which
// must be the file |seen|, keeping its owner, group and mode; a temporary file
// stands in for it meanwhile, named with |tempPrefix|.
bool ReplaceIn(int dirFd, const struct stat& holder, const std::string& name, EntryId seen,
               std::string_view tempPrefix, std::string_view bytes, FileFailure* failure) {
  struct stat old;
  if (fstatat(dirFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
    return FailOnEntry(failure, errno);
  }
  // Owner and mode are taken from the file the user was asked about, never from
  // one put in its place since.
  if (IdOf(old) != seen) return Fail(failure, FileStep::kChanged, 0);
  // What creating over the old entry would meet: a directory, another user's file
  // in a sticky directory, or a file that may not be written. The rename below
  // would otherwise replace them.
  if (S_ISDIR(old.st_mode)) return Fail(failure, FileStep::kCreate, EISDIR);
  // The sticky bit leaves the directory's owner free.
  if ((holder.st_mode & S_ISVTX) && holder.st_uid != geteuid() && !util::OwnedHere(old, holder)) {
    return Fail(failure, FileStep::kCreate, EPERM);
  }
  if (faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS) != 0) return FailOnEntry(failure, errno);
  bool regular = S_ISREG(old.st_mode);
  // A rename would leave the file's other names with the old bytes.
  if (regular && old.st_nlink > 1) return RewriteInPlace(dirFd, name, seen, bytes, failure);

  std::string tempName;
  int fd = CreateTemporary(dirFd, tempPrefix, &tempName);
  if (fd < 0) {
    // A directory this user may not write can hold a file the user may.
    if (regular && (errno == EACCES || errno == EPERM)) {
      return RewriteInPlace(dirFd, name, seen, bytes, failure);
    }
    return Fail(failure, FileStep::kCreate, errno);
  }
  // The new file stays its owner's alone until it has all that the old one has:
  // its owner and group, then its ACL and other attributes (the ACL sets the
  // group's bits to its mask), then the mode, which the ACL already matches.
  struct stat created;
  bool ownerKept =
      (fstat(fd, &created) == 0 && created.st_uid == old.st_uid && created.st_gid == old.st_gid) ||
      fchown(fd, old.st_uid, old.st_gid) == 0;
  AttributesCopy copy =
      ownerKept ? CopyAttributes(dirFd, name, seen, fd) : AttributesCopy::kRefused;
  if (copy == AttributesCopy::kChanged) {
    return Abandon(dirFd, fd, tempName, failure, FileStep::kChanged, 0);
  }
  if (copy == AttributesCopy::kRefused && regular) {
    // The new file cannot be given the old one's owner, group or attributes: the
    // old file, rewritten, keeps them.
    close(fd);
    unlinkat(dirFd, tempName.c_str(), 0);
    return RewriteInPlace(dirFd, name, seen, bytes, failure);
  }
  // After fchown, which may clear mode bits. A file system without permission bits
  // refuses this; the file is written all the same.
  (void)fchmod(fd, old.st_mode & 0777);
  EntryId made;
  if (!FinishTemporary(dirFd, fd, tempName, bytes, &made, failure)) return false;
  return PutInPlace(dirFd, tempName, made, name, seen, failure);
}

}  // namespace

bool ReplaceFile(const std::string& path, const FileSeen& seen, std::string_view bytes,
                 std::string_view tempPrefix, FileFailure* failure) {
  *failure = FileFailure{};
  // A prefix that names another folder, or leaves no room for the digits.
  if (tempPrefix.empty() || tempPrefix.size() > kMaxTempPrefix ||
      tempPrefix.find('/') != std::string_view::npos) {
    return Fail(failure, FileStep::kCreate, EINVAL);
  }
  // The same links to the same place as when the user was asked; a link put in
  // the way since is neither followed nor replaced.
  FileSeen now;
  std::string directory;
  std::string name;
  if (!Resolve(path, &now, &directory, &name) || now != seen) {
    return Fail(failure, FileStep::kChanged, 0);
  }
  if (now.error != 0) return Fail(failure, FileStep::kCreate, now.error);
  // Everything below is relative to the directory, so that no name built here can
  // be longer than the path the user gave, and no directory put in its place since
  // is written.
  int dirFd = open(directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return Fail(failure, FileStep::kCreate, errno);
  struct stat holder;
  bool replaced = false;
  if (fstat(dirFd, &holder) != 0) {
    Fail(failure, FileStep::kCreate, errno);
  } else if (!SameInode(holder, seen.directory)) {
    Fail(failure, FileStep::kChanged, 0);
  } else {
    replaced = seen.exists ? ReplaceIn(dirFd, holder, name, seen.entry, tempPrefix, bytes, failure)
                           : CreateIn(dirFd, name, tempPrefix, bytes, failure);
  }
  close(dirFd);
  return replaced;
}

}  // namespace filereplace
