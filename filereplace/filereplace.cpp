// Replacing a file whole or not at all: links written through, owners kept, a
// rewrite in place with its old bytes put back on failure, and the kernel's rules
// for shared directories applied to our own opens.

#include "filereplace/filereplace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/files.h"

namespace filereplace {

namespace {

bool Fail(FileFailure* failure, FileStep step, int error) {
  failure->step = step;
  failure->error = error;
  return false;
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

// Where a save at |path| goes: a link there is followed to the file it names, as
// far as every link on the way belongs to this user or to its directory's owner;
// anyone else's link is refused (EACCES), as the kernel refuses them in shared
// directories. Returns 0 and the final directory ("" or ending in '/') and name,
// or the errno that refuses the path.
int FollowLinks(const std::string& path, std::string* directory, std::string* name) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit before ELOOP
  std::string current = path;
  for (int links = 0;; ++links) {
    // Without a '/' the entry is in the working directory: npos + 1 is 0.
    size_t slash = current.rfind('/');
    *directory = current.substr(0, slash + 1);
    *name = current.substr(slash + 1);
    struct stat entry;
    if (lstat(current.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return 0;
    if (links == kMaxLinks) return ELOOP;
    struct stat holder;
    if (stat(directory->empty() ? "." : directory->c_str(), &holder) != 0) return errno;
    if (!util::OwnedHere(entry, holder)) return EACCES;
    char target[PATH_MAX];
    ssize_t length = readlink(current.c_str(), target, sizeof target);
    if (length < 0) return errno;
    if (static_cast<size_t>(length) == sizeof target) return ENAMETOOLONG;
    std::string next(target, static_cast<size_t>(length));
    current = next.starts_with('/') ? next : *directory + next;
  }
}

// Makes a new file of a name of its own in |dirFd|, readable and writable by its
// owner only, and returns its descriptor and name; -1 and errno when it cannot.
// The name is short, so that it fits wherever the file it stands in for does.
int CreateTemporary(int dirFd, std::string* tempName) {
  for (uint32_t attempt = 0; attempt < 100; ++attempt) {
    uint32_t random;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
      random = static_cast<uint32_t>(getpid()) * 2654435761u + attempt;
    }
    char name[32];
    snprintf(name, sizeof name, ".kavrocfg.%08x", random);
    int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      *tempName = name;
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

// Rewrites the file |name| of |dirFd| in place with |bytes|: the way to keep its
// other names, and the only way in a directory this user may not write. Any
// failure puts the old bytes back, so the file is never left short or mixed.
bool RewriteInPlace(int dirFd, const std::string& name, std::string_view bytes,
                    FileFailure* failure) {
  int fd = openat(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(failure, FileStep::kCreate, errno);
  std::string old;
  if (!ReadAll(fd, &old)) {
    int error = errno;
    close(fd);
    return Fail(failure, FileStep::kCreate, error);
  }
  if (!WriteAllAt(fd, bytes, 0) || ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 ||
      fsync(fd) != 0) {
    int error = errno;
    // The old bytes fit where they were, so putting them back cannot meet a full
    // disk or a file size limit.
    (void)WriteAllAt(fd, old, 0);
    (void)ftruncate(fd, static_cast<off_t>(old.size()));
    (void)fsync(fd);
    close(fd);
    return Fail(failure, FileStep::kWrite, error);
  }
  if (close(fd) != 0) return Fail(failure, FileStep::kClose, errno);
  return true;
}

// ReplaceFile's work on the entry |name| of the directory |dirFd|, links followed.
bool ReplaceIn(int dirFd, const std::string& name, std::string_view bytes, FileFailure* failure) {
  struct stat holder;
  if (fstat(dirFd, &holder) != 0) return Fail(failure, FileStep::kCreate, errno);
  struct stat old;
  bool exists = fstatat(dirFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  bool regular = exists && S_ISREG(old.st_mode);
  mode_t mode;
  if (exists) {
    // What creating over the old entry would meet: a directory, another user's
    // file in a sticky directory, or a file that may not be written. The rename
    // below would otherwise replace them.
    if (S_ISDIR(old.st_mode)) return Fail(failure, FileStep::kCreate, EISDIR);
    // The sticky bit leaves the directory's owner free.
    if ((holder.st_mode & S_ISVTX) && holder.st_uid != geteuid() && !util::OwnedHere(old, holder)) {
      return Fail(failure, FileStep::kCreate, EPERM);
    }
    if (faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS) != 0) {
      return Fail(failure, FileStep::kCreate, errno);
    }
    mode = old.st_mode & 0777;
    // A rename would leave the file's other names with the old bytes.
    if (regular && old.st_nlink > 1) return RewriteInPlace(dirFd, name, bytes, failure);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  std::string tempName;
  int fd = CreateTemporary(dirFd, &tempName);
  if (fd < 0) {
    // A directory this user may not write can hold a file the user may.
    if (regular && (errno == EACCES || errno == EPERM)) {
      return RewriteInPlace(dirFd, name, bytes, failure);
    }
    return Fail(failure, FileStep::kCreate, errno);
  }
  struct stat made;
  bool ownerKept =
      !exists ||
      (fstat(fd, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
      fchown(fd, old.st_uid, old.st_gid) == 0;
  if (!ownerKept && regular) {
    // The new file cannot be given the old one's owner and group: the old file,
    // rewritten, keeps them.
    close(fd);
    unlinkat(dirFd, tempName.c_str(), 0);
    return RewriteInPlace(dirFd, name, bytes, failure);
  }
  // After fchown, which may clear mode bits. A file system without permission bits
  // refuses this; the file is written all the same.
  (void)fchmod(fd, mode);

  if (!WriteAllAt(fd, bytes, 0) || fsync(fd) != 0) {
    return Abandon(dirFd, fd, tempName, failure, FileStep::kWrite, errno);
  }
  // close releases the descriptor even when it reports an error.
  if (close(fd) != 0) return Abandon(dirFd, -1, tempName, failure, FileStep::kClose, errno);
  if (renameat(dirFd, tempName.c_str(), dirFd, name.c_str()) != 0) {
    // A refused rename is access denied, as a refused create is.
    FileStep step = errno == EACCES || errno == EPERM ? FileStep::kCreate : FileStep::kClose;
    return Abandon(dirFd, -1, tempName, failure, step, errno);
  }
  // The new name outlives a crash only once the directory is flushed; the file is
  // in place either way, so a failure here is no failure of the save.
  int syncFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (syncFd >= 0) {
    (void)fsync(syncFd);
    close(syncFd);
  }
  return true;
}

}  // namespace

bool ReplaceFile(const std::string& path, std::string_view bytes, FileFailure* failure) {
  *failure = FileFailure{};
  std::string directory;
  std::string name;
  int error = FollowLinks(path, &directory, &name);
  if (error != 0) return Fail(failure, FileStep::kCreate, error);
  // Everything below is relative to the directory, so that no name built here can
  // be longer than the path the user gave.
  int dirFd = open(directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return Fail(failure, FileStep::kCreate, errno);
  bool replaced = ReplaceIn(dirFd, name, bytes, failure);
  close(dirFd);
  return replaced;
}

}  // namespace filereplace
