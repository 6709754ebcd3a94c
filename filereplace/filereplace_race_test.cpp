// ReplaceFile against another user who swaps the file's entry in a tight loop
// between the look the user is asked about and the replacement: thousands of saves
// as root and as an ordinary user, in a sticky directory anyone may write and in a
// directory the racer owns. The saver answers as a person at the overwrite question
// would: yes to the question about a file of their own, no where the question says
// more (a link and where it leads, a file of another user). The saver and the racer
// are children of their own users, so the test needs root: run as anyone else, it
// fails and says so.

#include "filereplace/filereplace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filereplace {

namespace {

constexpr uid_t kSaverUid = 47001;  // the ordinary saver; no account needed
constexpr uid_t kRacerUid = 47002;
constexpr int kSaves = 3000;
constexpr auto kTimeLimit = std::chrono::seconds(20);  // for each case's saves

constexpr std::string_view kNewBytes = "the new configuration\n";
constexpr std::string_view kSecret = "the saver's secret\n";
constexpr std::string_view kRacersBytes = "the racer's bytes\n";
constexpr std::string_view kTempPrefix = ".race.";

// What the racer puts at the name, between spells of nothing there.
enum class Planted { kLinkToVictim, kFifo, kRacersFile, kRacersHardLink };

struct Race {
  const char* name;
  bool saverIsRoot;
  bool racersDirectory;  // the racer owns the directory (0777), else root's 01777
  Planted planted;
  bool confirmed;  // the saver's own file stands there and the saver wants it replaced;
                   // the racer moves it aside and back around what it plants
};

void PrintTo(const Race& race, std::ostream* out) { *out << race.name; }

// What one case saw. The saves are the calls of ReplaceFile, after a look that found
// nothing or a question the saver answered yes; the last three counts are the faults.
struct Counts {
  int saves = 0;
  int written = 0;
  int declined = 0;        // questions that said more than that the file exists: answered no
  int changed = 0;         // ReplaceFile found the entry changed since the look
  int refused = 0;         // any other failure
  int foreignOwned = 0;    // a file with the new bytes owned by anyone but the saver
  int outsideWritten = 0;  // the victim, the racer's file or FIFO took bytes of the save
  int leftOver = 0;        // entries under the temporary files' names at the end
  int lostLooks = 0;       // looks that took an entry changing under them for an error
};

std::string ReadFd(int fd) {
  std::string bytes;
  char block[256];
  for (ssize_t got; (got = pread(fd, block, sizeof block, static_cast<off_t>(bytes.size()))) > 0;) {
    bytes.append(block, static_cast<size_t>(got));
  }
  return bytes;
}

std::string ReadPath(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  std::string bytes = ReadFd(fd);
  close(fd);
  return bytes;
}

void WritePath(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!write(fd, bytes.data(), bytes.size());
    close(fd);
  }
}

// The entries of |directory| under the temporary files' names.
int LeftOver(const std::string& directory) {
  int found = 0;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return -1;
  while (const dirent* entry = readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with(kTempPrefix)) ++found;
  }
  closedir(dir);
  return found;
}

bool BecomeUser(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
         setresuid(uid, uid, uid) == 0;
}

// The racer: swaps |path| until killed; every file or FIFO of its own that it finds
// holding other bytes than its own is a write that went outside the target, and is
// counted in |found| (a file the parent reads at the end).
[[noreturn]] void RunRacer(const Race& race, const std::string& path, const std::string& victim,
                           const std::string& racersFile, const std::string& found) {
  if (!BecomeUser(kRacerUid)) _exit(2);
  umask(0);
  std::string aside = path + ".aside";
  int writes = 0;
  for (uint64_t round = 0;; ++round) {
    if (race.confirmed) (void)rename(path.c_str(), aside.c_str());
    switch (race.planted) {
      case Planted::kLinkToVictim: (void)symlink(victim.c_str(), path.c_str()); break;
      case Planted::kFifo: (void)mkfifo(path.c_str(), 0666); break;
      case Planted::kRacersFile: {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) break;
        (void)!write(fd, kRacersBytes.data(), kRacersBytes.size());
        (void)unlink(path.c_str());
        if (ReadFd(fd) != kRacersBytes) ++writes;
        close(fd);
        break;
      }
      case Planted::kRacersHardLink: (void)link(racersFile.c_str(), path.c_str()); break;
    }
    if (race.planted == Planted::kFifo) {
      // What a save wrote into the FIFO waits in it for a reader.
      int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      char byte;
      if (fd >= 0 && read(fd, &byte, 1) > 0) ++writes;
      if (fd >= 0) close(fd);
    }
    if (race.planted != Planted::kRacersFile) (void)unlink(path.c_str());
    if (race.confirmed) (void)rename(aside.c_str(), path.c_str());
    if (round % 64 == 0) {
      std::string text = std::to_string(writes);
      int fd = open(found.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd >= 0) {
        (void)!write(fd, text.data(), text.size());
        close(fd);
      }
    }
  }
}

// The saver: looks, answers the question as a person would, saves, and counts what
// each save left.
Counts RunSaver(const Race& race, const std::string& path, const std::string& victim,
                const std::string& racersFile) {
  Counts counts;
  auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  while (counts.saves < kSaves && std::chrono::steady_clock::now() < deadline) {
    FileSeen seen;
    LookAt(path, &seen);
    // The racer's links lead to files that are there, and its entries are never
    // anything that cannot be read: an entry gone, or no longer a link, when the
    // look came to read it must be looked at again, not reported.
    if (seen.error == ENOENT || seen.error == EINVAL) ++counts.lostLooks;
    // The question about a plain file of the saver's own says only that it exists,
    // and the saver, who means to replace it, says yes; anything else is told on the
    // screen, and the saver, who has no reason to want it, says no.
    if (Present(seen) && !Plain(seen)) {
      ++counts.declined;
      continue;
    }
    ++counts.saves;
    FileFailure failure;
    if (ReplaceFile(path, seen, kNewBytes, kTempPrefix, &failure)) {
      ++counts.written;
    } else if (failure.step == FileStep::kChanged) {
      ++counts.changed;
    } else {
      ++counts.refused;
    }
    // A file with the new bytes at the name, of anyone but the saver, was given away.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat left;
    if (fd >= 0 && fstat(fd, &left) == 0 && S_ISREG(left.st_mode) && ReadFd(fd) == kNewBytes &&
        left.st_uid != geteuid()) {
      ++counts.foreignOwned;
    }
    if (fd >= 0) close(fd);
    if (ReadPath(victim) != kSecret) {
      ++counts.outsideWritten;
      WritePath(victim, kSecret);
    }
    if (ReadPath(racersFile) != kRacersBytes) {
      ++counts.outsideWritten;
      int fd = open(racersFile.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        (void)!write(fd, kRacersBytes.data(), kRacersBytes.size());
        close(fd);
      }
    }
    // Back to nothing there, unless the saver's own file is the point of the case.
    if (!race.confirmed) {
      fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 && fstat(fd, &left) == 0 && S_ISREG(left.st_mode) && left.st_uid == geteuid() &&
          ReadFd(fd) == kNewBytes) {
        (void)unlink(path.c_str());
      }
      if (fd >= 0) close(fd);
    }
  }
  return counts;
}

class RacedSave : public testing::TestWithParam<Race> {
 protected:
  std::string base;

  void SetUp() override {
    // tmpfs, so that thousands of flushes take seconds.
    char path[] = "/dev/shm/kavro-race-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    base = path;
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  }

  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + base + "'").c_str()), 0); }
};

TEST_P(RacedSave, NothingIsGivenAwayOrWrittenOutside) {
  ASSERT_EQ(geteuid(), 0u) << "needs root to run the saver and the racer as users of their own";
  const Race& race = GetParam();
  uid_t saver = race.saverIsRoot ? 0 : kSaverUid;

  std::string directory = base + "/shared";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  if (race.racersDirectory) {
    ASSERT_EQ(chown(directory.c_str(), kRacerUid, kRacerUid), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
  } else {
    ASSERT_EQ(chmod(directory.c_str(), 01777), 0);
  }
  // The saver's secret outside the directory, and the racer's own file.
  std::string victim = base + "/victim";
  WritePath(victim, kSecret);
  ASSERT_EQ(chown(victim.c_str(), saver, saver), 0);
  std::string racersFile = directory + "/racers";
  WritePath(racersFile, kRacersBytes);
  ASSERT_EQ(chown(racersFile.c_str(), kRacerUid, kRacerUid), 0);
  ASSERT_EQ(chmod(racersFile.c_str(), 0666), 0);
  std::string found = base + "/found";
  std::string path = directory + "/JOY1.cfg";
  if (race.confirmed) {
    WritePath(path, "the saver's old configuration\n");
    ASSERT_EQ(chown(path.c_str(), saver, saver), 0);
  }

  pid_t racer = fork();
  ASSERT_GE(racer, 0);
  if (racer == 0) RunRacer(race, path, victim, racersFile, found);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t saverPid = fork();
  ASSERT_GE(saverPid, 0);
  if (saverPid == 0) {
    close(pipeFds[0]);
    if (!race.saverIsRoot && !BecomeUser(kSaverUid)) _exit(2);
    umask(022);
    Counts counts = RunSaver(race, path, victim, racersFile);
    _exit(write(pipeFds[1], &counts, sizeof counts) == sizeof counts ? 0 : 2);
  }
  close(pipeFds[1]);
  Counts counts;
  ssize_t got = read(pipeFds[0], &counts, sizeof counts);
  close(pipeFds[0]);
  int status = -1;
  waitpid(saverPid, &status, 0);
  kill(racer, SIGKILL);
  waitpid(racer, nullptr, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof counts));
  ASSERT_EQ(status, 0) << "the saver could not run";

  counts.outsideWritten += atoi(ReadPath(found).c_str());
  counts.leftOver = LeftOver(directory);
  printf(
      "%s: %d saves (%d questions declined), %d written, %d changed, %d refused; "
      "%d foreign-owned, %d outside written, %d left under our names, %d looks lost\n",
      race.name, counts.saves, counts.declined, counts.written, counts.changed, counts.refused,
      counts.foreignOwned, counts.outsideWritten, counts.leftOver, counts.lostLooks);
  EXPECT_GE(counts.saves, 1000) << "too few saves to race";
  // A save the racer disturbed is looked at again and asked about, never failed:
  // a failure would end the dialogue and lose the learned map.
  EXPECT_EQ(counts.refused, 0);
  EXPECT_EQ(counts.foreignOwned, 0);
  EXPECT_EQ(counts.outsideWritten, 0);
  EXPECT_EQ(counts.leftOver, 0);
  EXPECT_EQ(counts.lostLooks, 0);
}

constexpr bool kRoot = true;
constexpr bool kUser = false;
constexpr bool kRacers = true;
constexpr bool kSticky = false;

INSTANTIATE_TEST_SUITE_P(
    , RacedSave,
    testing::Values(Race{"RootStickyLink", kRoot, kSticky, Planted::kLinkToVictim, false},
                    Race{"RootStickyFifo", kRoot, kSticky, Planted::kFifo, false},
                    Race{"RootStickyFile", kRoot, kSticky, Planted::kRacersFile, false},
                    Race{"RootStickyHardLink", kRoot, kSticky, Planted::kRacersHardLink, false},
                    Race{"RootRacersLink", kRoot, kRacers, Planted::kLinkToVictim, false},
                    Race{"RootRacersFifo", kRoot, kRacers, Planted::kFifo, false},
                    Race{"RootRacersFile", kRoot, kRacers, Planted::kRacersFile, false},
                    Race{"RootRacersHardLink", kRoot, kRacers, Planted::kRacersHardLink, false},
                    Race{"UserStickyLink", kUser, kSticky, Planted::kLinkToVictim, false},
                    Race{"UserStickyFifo", kUser, kSticky, Planted::kFifo, false},
                    Race{"UserStickyFile", kUser, kSticky, Planted::kRacersFile, false},
                    Race{"UserStickyHardLink", kUser, kSticky, Planted::kRacersHardLink, false},
                    Race{"UserRacersLink", kUser, kRacers, Planted::kLinkToVictim, false},
                    Race{"UserRacersFifo", kUser, kRacers, Planted::kFifo, false},
                    Race{"UserRacersFile", kUser, kRacers, Planted::kRacersFile, false},
                    Race{"UserRacersHardLink", kUser, kRacers, Planted::kRacersHardLink, false},
                    Race{"RootConfirmedRacersLink", kRoot, kRacers, Planted::kLinkToVictim, true},
                    Race{"UserConfirmedRacersLink", kUser, kRacers, Planted::kLinkToVictim, true},
                    Race{"RootConfirmedRacersFile", kRoot, kRacers, Planted::kRacersFile, true},
                    Race{"RootConfirmedRacersFifo", kRoot, kRacers, Planted::kFifo, true},
                    Race{"RootConfirmedRacersHardLink", kRoot, kRacers, Planted::kRacersHardLink,
                         true},
                    Race{"UserConfirmedRacersFile", kUser, kRacers, Planted::kRacersFile, true}),
    [](const testing::TestParamInfo<Race>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace filereplace
