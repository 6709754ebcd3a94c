// ReplaceFile on real files as users have them: links, other owners, directories
// the user cannot write, sticky directories, hard links, long paths and file size
// limits. Cases that need a second user run as nobody in a child and need root: run
// as anyone else, they fail and say so.

#include "filereplace/filereplace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <grp.h>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filereplace {

namespace {

constexpr const char* kNewBytes = "the new configuration";
constexpr const char* kNeedsRoot = "needs root to act as a second user (nobody)";
constexpr std::string_view kTempPrefix = ".test.";

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// ReplaceFile of what stands at |path| now, as when the user is asked at once.
bool Save(const std::string& path, std::string_view bytes, FileFailure* failure) {
  FileSeen seen;
  LookAt(path, &seen);
  return ReplaceFile(path, seen, bytes, kTempPrefix, failure);
}

struct Nobody {
  uid_t uid = 65534;
  gid_t gid = 65534;
};

Nobody FindNobody() {
  Nobody nobody;
  if (const passwd* entry = getpwnam("nobody")) {
    nobody.uid = entry->pw_uid;
    nobody.gid = entry->pw_gid;
  }
  return nobody;
}

struct Outcome {
  bool replaced = false;
  FileFailure failure;
};

// Calls Save(|path|, |bytes|) in a child process, as nobody when |asNobody|,
// under a file size limit of |sizeLimit| bytes when not 0.
Outcome ReplaceInChild(const std::string& path, std::string_view bytes, bool asNobody,
                       rlim_t sizeLimit = 0) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    Nobody nobody = FindNobody();
    if (asNobody &&
        (setgroups(0, nullptr) != 0 || setresgid(nobody.gid, nobody.gid, nobody.gid) != 0 ||
         setresuid(nobody.uid, nobody.uid, nobody.uid) != 0)) {
      _exit(2);
    }
    if (sizeLimit != 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {sizeLimit, sizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    }
    Outcome outcome;
    outcome.replaced = Save(path, bytes, &outcome.failure);
    _exit(write(pipeFds[1], &outcome, sizeof outcome) == sizeof outcome ? 0 : 2);
  }
  close(pipeFds[1]);
  Outcome outcome;
  EXPECT_EQ(read(pipeFds[0], &outcome, sizeof outcome), static_cast<ssize_t>(sizeof outcome));
  close(pipeFds[0]);
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0) << "the child could not run";
  return outcome;
}

class ReplaceFileTest : public testing::Test {
 protected:
  std::string dir;
  Nobody nobody = FindNobody();

  void SetUp() override {
    char path[] = "/tmp/kavro-saving-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    dir = path;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }

  void TearDown() override {
    // A test's tmpfs, if it mounted one, goes first.
    (void)!system(("umount '" + dir + "/disk' 2>/dev/null").c_str());
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
  }

  // A directory |name| in the test's folder, of |owner| and |mode|.
  std::string MakeDirectory(const std::string& name, uid_t owner, mode_t mode) {
    std::string path = dir + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(chown(path.c_str(), owner, owner == 0 ? 0 : nobody.gid), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
};

TEST_F(ReplaceFileTest, LinksAreWrittenThroughAndKept) {
  std::string dotfiles = dir + "/dotfiles";
  ASSERT_EQ(mkdir(dotfiles.c_str(), 0755), 0);
  Write(dotfiles + "/joy1", "old");
  // A relative link, to a relative link, to the file; and a dangling link.
  ASSERT_EQ(symlink("joy1", (dotfiles + "/current").c_str()), 0);
  ASSERT_EQ(symlink("dotfiles/current", (dir + "/JOY1.cfg").c_str()), 0);
  ASSERT_EQ(symlink((dotfiles + "/joy2").c_str(), (dir + "/JOY2.cfg").c_str()), 0);

  FileFailure failure;
  ASSERT_TRUE(Save(dir + "/JOY1.cfg", kNewBytes, &failure)) << failure.error;
  ASSERT_TRUE(Save(dir + "/JOY2.cfg", kNewBytes, &failure)) << failure.error;
  EXPECT_EQ(Read(dotfiles + "/joy1"), kNewBytes);
  EXPECT_EQ(Read(dotfiles + "/joy2"), kNewBytes);
  struct stat link;
  ASSERT_EQ(lstat((dir + "/JOY1.cfg").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(lstat((dotfiles + "/current").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(Names(dotfiles), (std::vector<std::string>{"current", "joy1", "joy2"}));
}

// What a look tells of the entries a user may meet, for the question to name: only
// a plain file of the user's own, under one name and through no link, is plain.
TEST_F(ReplaceFileTest, LookTellsWhereLinksLeadAndWhoseTheEntryIs) {
  ASSERT_EQ(geteuid(), 0u) << kNeedsRoot;
  Write(dir + "/own", "old");
  Write(dir + "/twice", "old");
  ASSERT_EQ(link((dir + "/twice").c_str(), (dir + "/twice2").c_str()), 0);
  Write(dir + "/theirs", "old");
  ASSERT_EQ(chown((dir + "/theirs").c_str(), nobody.uid, nobody.gid), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("own", (dir + "/link").c_str()), 0);
  ASSERT_EQ(symlink("absent", (dir + "/dangling").c_str()), 0);
  struct Case {
    const char* name;
    bool present;
    bool plain;
    bool exists;
    std::string leadsTo;
    uid_t owner;
    nlink_t names;
    bool fifo;
  } cases[] = {
      {"own", true, true, true, "", 0, 1, false},
      {"twice", true, false, true, "", 0, 2, false},
      {"theirs", true, false, true, "", nobody.uid, 1, false},
      {"fifo", true, false, true, "", 0, 1, true},
      {"link", true, false, true, dir + "/own", 0, 1, false},
      {"dangling", true, false, false, dir + "/absent", 0, 0, false},
      {"nothing", false, false, false, "", 0, 0, false},
  };
  for (const Case& c : cases) {
    FileSeen seen;
    LookAt(dir + "/" + c.name, &seen);
    EXPECT_EQ(seen.error, 0) << c.name;
    EXPECT_EQ(Present(seen), c.present) << c.name;
    EXPECT_EQ(Plain(seen), c.plain) << c.name;
    EXPECT_EQ(seen.exists, c.exists) << c.name;
    EXPECT_EQ(seen.leadsTo, c.leadsTo) << c.name;
    EXPECT_EQ(seen.owner, c.owner) << c.name;
    EXPECT_EQ(seen.names, c.names) << c.name;
    EXPECT_EQ(S_ISFIFO(seen.mode), c.fifo) << c.name;
  }
}

TEST_F(ReplaceFileTest, LinksOfOthersAreFollowedOnlyInTheirOwnersDirectory) {
  ASSERT_EQ(geteuid(), 0u) << kNeedsRoot;
  Write(dir + "/target", "old");
  // nobody's link in nobody's directory: nobody put it there for themselves.
  std::string theirs = MakeDirectory("theirs", nobody.uid, 0755);
  ASSERT_EQ(symlink((dir + "/target").c_str(), (theirs + "/JOY1.cfg").c_str()), 0);
  ASSERT_EQ(lchown((theirs + "/JOY1.cfg").c_str(), nobody.uid, nobody.gid), 0);
  // nobody's link in a shared directory of root's: planted there.
  std::string shared = MakeDirectory("shared", 0, 01777);
  ASSERT_EQ(symlink((dir + "/target").c_str(), (shared + "/JOY1.cfg").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/JOY1.cfg").c_str(), nobody.uid, nobody.gid), 0);

  FileFailure failure;
  EXPECT_FALSE(Save(shared + "/JOY1.cfg", kNewBytes, &failure));
  EXPECT_EQ(failure.step, FileStep::kCreate);
  EXPECT_EQ(failure.error, EACCES);
  EXPECT_EQ(Read(dir + "/target"), "old");
  EXPECT_EQ(Names(shared), std::vector<std::string>{"JOY1.cfg"});

  ASSERT_TRUE(Save(theirs + "/JOY1.cfg", kNewBytes, &failure)) << failure.error;
  EXPECT_EQ(Read(dir + "/target"), kNewBytes);
}

TEST_F(ReplaceFileTest, RootKeepsTheOwnerGroupAndMode) {
  ASSERT_EQ(geteuid(), 0u) << kNeedsRoot;
  std::string path = dir + "/JOY1.cfg";
  Write(path, "old");
  ASSERT_EQ(chown(path.c_str(), nobody.uid, nobody.gid), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  FileFailure failure;
  ASSERT_TRUE(Save(path, kNewBytes, &failure)) << failure.error;
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, nobody.uid);
  EXPECT_EQ(after.st_gid, nobody.gid);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // The owner can still read and replace it.
  EXPECT_TRUE(ReplaceInChild(path, "again", true).replaced);
  EXPECT_EQ(Read(path), "again");
}

TEST_F(ReplaceFileTest, HardLinkedFileIsRewrittenUnderEveryName) {
  std::string path = dir + "/JOY1.cfg";
  Write(path, "an older and longer configuration than the new one");
  ASSERT_EQ(link(path.c_str(), (dir + "/other").c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  FileFailure failure;
  ASSERT_TRUE(Save(path, kNewBytes, &failure)) << failure.error;
  EXPECT_EQ(Read(path), kNewBytes);
  EXPECT_EQ(Read(dir + "/other"), kNewBytes);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
}

TEST_F(ReplaceFileTest, UnwritableDirectoryRewritesTheUsersFileInPlace) {
  ASSERT_EQ(geteuid(), 0u) << kNeedsRoot;
  std::string locked = MakeDirectory("locked", 0, 0755);
  std::string path = locked + "/JOY1.cfg";
  Write(path, "old");
  ASSERT_EQ(chown(path.c_str(), nobody.uid, nobody.gid), 0);
  Outcome outcome = ReplaceInChild(path, kNewBytes, true);
  EXPECT_TRUE(outcome.replaced) << outcome.failure.error;
  EXPECT_EQ(Read(path), kNewBytes);
  // A new file there still cannot be made.
  outcome = ReplaceInChild(locked + "/JOY2.cfg", kNewBytes, true);
  EXPECT_FALSE(outcome.replaced);
  EXPECT_EQ(outcome.failure.error, EACCES);
  EXPECT_EQ(Names(locked), std::vector<std::string>{"JOY1.cfg"});
}

// A rewrite in place that fails partway puts every old byte back: old files
// shorter and longer than the file size limit, both shorter than the new bytes.
TEST_F(ReplaceFileTest, FailedRewriteInPlacePutsTheOldBytesBack) {
  std::string newBytes(190, 'n');
  for (size_t oldSize : {8, 150}) {
    SCOPED_TRACE(oldSize);
    std::string path = dir + "/JOY1.cfg";
    std::string old(oldSize, 'o');
    old.front() = 'A';
    Write(path, old);
    ASSERT_EQ(link(path.c_str(), (dir + "/other").c_str()), 0);
    Outcome outcome = ReplaceInChild(path, newBytes, false, 160);
    EXPECT_FALSE(outcome.replaced);
    EXPECT_EQ(outcome.failure.step, FileStep::kWrite);
    EXPECT_EQ(outcome.failure.error, EFBIG);
    EXPECT_EQ(Read(path), old);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"JOY1.cfg", "other"}));
    ASSERT_EQ(unlink((dir + "/other").c_str()), 0);
  }
}

// A full disk (a tmpfs of four pages, three taken) meets both ways of saving: the
// temporary file gets no room, and a rewrite in place runs out of it partway.
TEST_F(ReplaceFileTest, FullDiskKeepsTheOldFileEitherWay) {
  ASSERT_EQ(geteuid(), 0u) << kNeedsRoot;
  std::string disk = dir + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (system(("mount -t tmpfs -o size=16k kavro-full '" + disk + "' 2>/dev/null").c_str()) != 0) {
    FAIL() << "no tmpfs can be mounted here";
  }
  std::string old(4096, 'o');
  std::string path = disk + "/JOY1.cfg";
  Write(path, old);
  Write(disk + "/filler", std::string(2 * 4096, 'f'));
  // The last page, taken byte by byte until the disk refuses one more.
  int spare = open((disk + "/spare").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  while (write(spare, "s", 1) == 1) {
  }
  close(spare);
  std::string bigger(5000, 'n');
  for (bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "rewritten in place" : "renamed over");
    if (hardLinked) {
      ASSERT_EQ(link(path.c_str(), (disk + "/other").c_str()), 0);
    }
    FileFailure failure;
    EXPECT_FALSE(Save(path, bigger, &failure));
    EXPECT_EQ(failure.step, FileStep::kWrite);
    EXPECT_EQ(failure.error, ENOSPC);
    EXPECT_EQ(Read(path), old);
  }
  EXPECT_EQ(Names(disk), (std::vector<std::string>{"JOY1.cfg", "filler", "other", "spare"}));
}

TEST_F(ReplaceFileTest, AnotherUsersFileInAStickyDirectoryIsAccessDenied) {
  ASSERT_EQ(geteuid(), 0u) << kNeedsRoot;
  // A shared directory of a third user's, a file of root's that anyone may write.
  std::string shared = MakeDirectory("shared", 0, 01777);
  ASSERT_EQ(chown(shared.c_str(), 4242, 4242), 0);
  std::string path = shared + "/JOY1.cfg";
  Write(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  Outcome outcome = ReplaceInChild(path, kNewBytes, true);
  EXPECT_FALSE(outcome.replaced);
  EXPECT_EQ(outcome.failure.step, FileStep::kCreate);
  EXPECT_EQ(outcome.failure.error, EPERM);
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Names(shared), std::vector<std::string>{"JOY1.cfg"});
}

// The temporary file is named by the caller, so that one left by a crash says
// whose it is; a prefix that would name another folder is refused.
TEST_F(ReplaceFileTest, TemporaryFileIsNamedWithTheCallersPrefix) {
  std::string path = dir + "/JOY1.cfg";
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
  FileFailure failure;
  ASSERT_TRUE(Save(path, kNewBytes, &failure)) << failure.error;  // made
  ASSERT_TRUE(Save(path, "second", &failure)) << failure.error;   // replaced
  alignas(inotify_event) char events[4096];
  ssize_t got = read(watch, events, sizeof events);
  close(watch);
  std::vector<std::string> created;
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    created.push_back(event->name);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  ASSERT_EQ(created.size(), 2u);
  for (const std::string& name : created) {
    EXPECT_TRUE(name.starts_with(kTempPrefix) && name.size() == kTempPrefix.size() + 8) << name;
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{"JOY1.cfg"});

  for (std::string prefix : {std::string(), std::string("../."), std::string(33, 'p')}) {
    FileSeen seen;
    LookAt(path, &seen);
    EXPECT_FALSE(ReplaceFile(path, seen, "third", prefix, &failure)) << prefix;
    EXPECT_EQ(failure.step, FileStep::kCreate) << prefix;
    EXPECT_EQ(failure.error, EINVAL) << prefix;
  }
  EXPECT_EQ(Read(path), "second");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"JOY1.cfg"});
}

TEST_F(ReplaceFileTest, PathNearTheLimitNeedsNoLongerTemporaryName) {
  // Folders until the file's path is as long as a path may be.
  std::string name = "JOY1.cfg";
  size_t folderLength = PATH_MAX - 1 - 1 - name.size();
  std::string path = dir;
  while (path.size() < folderLength) {
    size_t left = folderLength - path.size();
    path += "/" + std::string(left > 201 ? 150 : left - 1, 'd');
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path.size();
  }
  path += "/" + name;
  ASSERT_EQ(path.size(), PATH_MAX - 1u);
  FileFailure failure;
  ASSERT_TRUE(Save(path, kNewBytes, &failure)) << failure.error;
  ASSERT_TRUE(Save(path, "second", &failure)) << failure.error;
  EXPECT_EQ(Read(path), "second");
}

// What changes at the name between the look and ReplaceFile.
enum class Change {
  kLinkToSecret,      // a link to a file outside the directory appears
  kAnotherFile,       // another file appears, or takes the old one's place
  kFifo,              // a FIFO appears, or takes the old one's place
  kRemoved,           // the old file goes
  kRelinked,          // the link there is made again to lead to another file
  kDirectoryReplaced  // the directory is moved aside and another put in its place
};

struct Transition {
  const char* name;
  const char* before;  // "": nothing at the name; "file": the user's file; "linked": the
                       // user's file with a second name; "link": the user's link to it
  Change change;
};

void PrintTo(const Transition& transition, std::ostream* out) { *out << transition.name; }

class ChangedSinceTheLook : public ReplaceFileTest,
                            public testing::WithParamInterface<Transition> {};

// Whatever changed, nothing is written: no file gains the new bytes, none is made,
// and no temporary file is left; ReplaceFile says the entry changed.
TEST_P(ChangedSinceTheLook, WritesNothing) {
  const Transition& transition = GetParam();
  std::string folder = dir + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string path = folder + "/JOY1.cfg";
  std::string secret = dir + "/secret";
  Write(secret, "secret");
  std::string before = transition.before;
  if (before == "file" || before == "linked") Write(path, "old");
  if (before == "linked") {
    ASSERT_EQ(link(path.c_str(), (folder + "/other").c_str()), 0);
  }
  if (before == "link") {
    Write(folder + "/target", "old");
    ASSERT_EQ(symlink("target", path.c_str()), 0);
  }
  FileSeen seen;
  LookAt(path, &seen);
  ASSERT_EQ(Present(seen), !before.empty());

  switch (transition.change) {
    case Change::kLinkToSecret:
      (void)unlink(path.c_str());
      ASSERT_EQ(symlink(secret.c_str(), path.c_str()), 0);
      break;
    case Change::kAnotherFile:
      // Made after the old file goes, so that it may be given the old one's inode.
      (void)unlink(path.c_str());
      Write(path, "another");
      break;
    case Change::kFifo:
      (void)unlink(path.c_str());
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      break;
    case Change::kRemoved: ASSERT_EQ(unlink(path.c_str()), 0); break;
    case Change::kRelinked:
      Write(folder + "/elsewhere", "elsewhere");
      ASSERT_EQ(unlink(path.c_str()), 0);
      ASSERT_EQ(symlink("elsewhere", path.c_str()), 0);
      break;
    case Change::kDirectoryReplaced:
      ASSERT_EQ(rename(folder.c_str(), (dir + "/aside").c_str()), 0);
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
      break;
  }
  std::vector<std::string> names = Names(folder);

  FileFailure failure;
  EXPECT_FALSE(ReplaceFile(path, seen, kNewBytes, kTempPrefix, &failure));
  EXPECT_EQ(failure.step, FileStep::kChanged);
  EXPECT_EQ(Names(folder), names);
  EXPECT_EQ(Read(secret), "secret");
  for (const std::string& name : names) {
    struct stat entry;
    ASSERT_EQ(lstat((folder + "/" + name).c_str(), &entry), 0);
    if (S_ISREG(entry.st_mode)) {
      EXPECT_NE(Read(folder + "/" + name), kNewBytes) << name;
    }
  }
  if (transition.change == Change::kDirectoryReplaced) {
    EXPECT_EQ(Read(dir + "/aside/JOY1.cfg"), before.empty() ? "" : "old");
  }
}

INSTANTIATE_TEST_SUITE_P(
    , ChangedSinceTheLook,
    testing::Values(Transition{"NothingThenALink", "", Change::kLinkToSecret},
                    Transition{"NothingThenAFile", "", Change::kAnotherFile},
                    Transition{"NothingThenAFifo", "", Change::kFifo},
                    Transition{"NothingThenAnotherDirectory", "", Change::kDirectoryReplaced},
                    Transition{"FileThenALink", "file", Change::kLinkToSecret},
                    Transition{"FileThenAnotherFile", "file", Change::kAnotherFile},
                    Transition{"FileThenAFifo", "file", Change::kFifo},
                    Transition{"FileThenNothing", "file", Change::kRemoved},
                    Transition{"FileThenAnotherDirectory", "file", Change::kDirectoryReplaced},
                    Transition{"LinkedFileThenAnotherFile", "linked", Change::kAnotherFile},
                    Transition{"LinkThenALinkElsewhere", "link", Change::kRelinked}),
    [](const testing::TestParamInfo<Transition>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace filereplace
