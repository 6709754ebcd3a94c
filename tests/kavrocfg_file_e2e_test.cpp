// kavrocfg's configuration file end to end: the naming dialogue, the overwrite
// question, the file's place, what a save over a file keeps, and real create and
// write failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "tests/kavrocfg_run.h"

namespace {

using ConfigFile = KavrocfgRun;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(ConfigFile, RejectedNamesAreReadAgainWithoutAMessage) {
  Start();
  RunDialogue(configformat::ExampleControlMap());
  for (const char* typed : {"ab.c", "", ".cfg", "a/b"}) {
    SendKeys(&session, std::string(typed) + "\r");
  }
  ASSERT_TRUE(WaitForRow(&session, 5, "a/b"));
  EXPECT_EQ(RowText(&session, 1), "Name of config file:");
  EXPECT_EQ(RowText(&session, 2), "ab.c");
  EXPECT_EQ(RowText(&session, 3), "");
  EXPECT_EQ(RowText(&session, 4), ".cfg");
  int col, row;
  CursorPosition(&session, &col, &row);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(col, 1);
  // Only the first eight characters count; the '.' after them is dropped unseen.
  SendKeys(&session, "abcdefgh.txt\r");
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(RowText(&session, 6), "abcdefgh.txt");
  EXPECT_EQ(RowText(&session, 7), "ABCDEFGH.CFG written successfully");
  EXPECT_EQ(DirectoryNames(configDir), std::vector<std::string>{"ABCDEFGH.cfg"});
  EXPECT_EQ(FileBytes(configDir + "/ABCDEFGH.cfg"), kWorkedExampleFile);
}

TEST_F(ConfigFile, ExistingFileIsKeptOnNoAndReplacedOnYes) {
  WriteFile(configDir + "/JOY1.cfg", "old");
  Start();
  RunDialogue(configformat::ExampleControlMap());
  SendKeys(&session, "joy1\r");
  ASSERT_TRUE(WaitForRow(&session, 4, "JOY1.CFG already exists. Overwrite?"));
  EXPECT_EQ(RowText(&session, 3), "");
  // Any other key, a cursor key and Enter included, is ignored.
  SendKeys(&session, "xq \x1b[A\r");
  Pump(&session, 300);
  EXPECT_EQ(RowText(&session, 4), "JOY1.CFG already exists. Overwrite?");
  EXPECT_FALSE(session.exited);
  // n: the screen is cleared and a name asked for again; the file is untouched.
  SendKeys(&session, "n");
  for (int waited = 0; !RowText(&session, 4).empty() && waited < 5000; waited += 20) {
    Pump(&session, 20);
  }
  EXPECT_EQ(RowText(&session, 1), "Name of config file:");
  EXPECT_EQ(RowText(&session, 2), "");
  EXPECT_EQ(RowText(&session, 4), "");
  EXPECT_EQ(FileBytes(configDir + "/JOY1.cfg"), "old");

  SendKeys(&session, "JOY1\r");
  ASSERT_TRUE(WaitForRow(&session, 4, "JOY1.CFG already exists. Overwrite?"));
  SendKeys(&session, "Y");
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(RowText(&session, 5), "JOY1.CFG written successfully");
  EXPECT_EQ(FileBytes(configDir + "/JOY1.cfg"), kWorkedExampleFile);
  EXPECT_EQ(DirectoryNames(configDir), std::vector<std::string>{"JOY1.cfg"});
}

class ConfigDirectoryForm : public KavrocfgRun, public testing::WithParamInterface<const char*> {};

TEST_P(ConfigDirectoryForm, FileLandsInTheDirectory) {
  Start({"KAVROPATH=" + configDir + GetParam()});
  RunDialogue(configformat::ExampleControlMap());
  SendKeys(&session, "Joy 1\r");
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(DirectoryNames(configDir), std::vector<std::string>{"JOY 1.cfg"});
  EXPECT_EQ(FileBytes(configDir + "/JOY 1.cfg"), kWorkedExampleFile);
}

INSTANTIATE_TEST_SUITE_P(TrailingSlash, ConfigDirectoryForm, testing::Values("", "/"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == '/' ? "With" : "Without");
                         });

// Runs the dialogue, types |name| (and y when |asked| to overwrite) and expects the
// create failure report with |code| and exit status 4.
void ExpectCreateFailure(KavrocfgRun* run, const char* name, bool asked, int code) {
  run->RunDialogue(configformat::ExampleControlMap());
  SendKeys(&run->session, std::string(name) + "\r");
  if (asked) {
    ASSERT_TRUE(WaitForText(&run->session, "already exists. Overwrite?"));
    SendKeys(&run->session, "y");
  }
  ASSERT_TRUE(WaitExit(&run->session)) << ScreenText(&run->session);
  std::string screen = ScreenText(&run->session);
  EXPECT_NE(screen.find("KAVROCFG error message:\nConfig file write error #" +
                        std::to_string(code) + "\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(run->session.status, static_cast<int>(kavrocfg::ErrorKind::kConfigWriteError));
}

TEST_F(ConfigFile, MissingDirectoryIsError3) {
  configDir += "/absent";
  Start();
  ExpectCreateFailure(this, "joy1", false, 3);
}

TEST_F(ConfigFile, DirectoryOfTheFilesNameIsError5) {
  ASSERT_EQ(mkdir((configDir + "/JOY1.cfg").c_str(), 0755), 0);
  Start();
  // A directory is an entry of that name: the question comes first.
  ExpectCreateFailure(this, "joy1", true, 5);
  EXPECT_EQ(DirectoryNames(configDir), std::vector<std::string>{"JOY1.cfg"});
}

TEST_F(ConfigFile, ReadOnlyDirectoryIsError5) {
  std::vector<std::string> wrapper;
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(configDir.c_str(), 0555), 0);
  } else {
    // Root writes through permission bits: make the directory a read-only mount
    // in a mount namespace of the program's own.
    std::string remount = "mount --bind '" + configDir + "' '" + configDir +
                          "' && mount -o remount,bind,ro '" + configDir + "'";
    if (system(("unshare -m sh -c \"" + remount + "\" 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "running as root, and no read-only bind mount can be made here";
    }
    wrapper = {"unshare", "-m", "sh", "-c", remount + " && exec \"$0\""};
  }
  Start({}, wrapper);
  ExpectCreateFailure(this, "joy1", false, 5);
  EXPECT_TRUE(DirectoryNames(configDir).empty());
}

TEST_F(ConfigFile, FullDiskEndsWithRuntimeError101AndKeepsTheOldFile) {
  WriteFile(configDir + "/JOY1.cfg", "old file");
  Start();
  RunDialogue(configformat::ExampleControlMap());
  // A file size limit below the file's 190 bytes: the write fails partway.
  struct rlimit limit = {100, 100};
  ASSERT_EQ(prlimit(session.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
  SendKeys(&session, "joy1\r");
  ASSERT_TRUE(WaitForRow(&session, 4, "Overwrite?"));
  SendKeys(&session, "y");
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_EQ(session.status, 101);
  EXPECT_NE(ScreenText(&session).find("Runtime error 101 at WriteConfigFile.\n"), std::string::npos)
      << ScreenText(&session);
  EXPECT_EQ(ScreenText(&session).find("written successfully"), std::string::npos);
  EXPECT_EQ(FileBytes(configDir + "/JOY1.cfg"), "old file");
  EXPECT_EQ(DirectoryNames(configDir), std::vector<std::string>{"JOY1.cfg"});
}

// Files as users have them, saved over through the whole program: another user's
// file in a sticky folder, the user's own file in a folder only root may write, and
// a user's link into a dotfiles folder saved over by root.
struct SavedOver {
  const char* name;
  bool asNobody;      // kavrocfg runs as nobody, else as root
  uid_t folderOwner;  // of the configuration folder; kNobody for nobody's
  mode_t folderMode;
  uid_t fileOwner;  // of JOY1.cfg, or of the file its link names
  bool link;        // JOY1.cfg is nobody's link to dotfiles/joy1
  int code;         // the create error's code; 0: written
};

constexpr uid_t kNobody = static_cast<uid_t>(-2);  // stands for nobody's uid
constexpr uid_t kThirdUser = 4242;

// |uid|, or nobody's for kNobody.
uid_t OwnerUid(uid_t uid, uid_t nobodyUid) { return uid == kNobody ? nobodyUid : uid; }

void PrintTo(const SavedOver& saved, std::ostream* out) { *out << saved.name; }

// Has Start run kavrocfg as nobody: the rig is root's, so its folder, interface and
// tone log are opened to nobody.
void OpenRigToNobody(KavrocfgRun* run, uid_t nobodyUid, gid_t nobodyGid) {
  ASSERT_EQ(chmod(run->dir.c_str(), 0755), 0);
  ASSERT_EQ(chown(run->rig.sim.path.c_str(), nobodyUid, nobodyGid), 0);
  WriteFile(run->toneLog, "");
  ASSERT_EQ(chown(run->toneLog.c_str(), nobodyUid, nobodyGid), 0);
  run->asNobody = true;
}

// Runs the dialogue, saves as joy1 over the file there and expects success.
void SaveOverJoy1(KavrocfgRun* run) {
  run->RunDialogue(configformat::ExampleControlMap());
  SendKeys(&run->session, "joy1\r");
  ASSERT_TRUE(WaitForText(&run->session, "already exists. Overwrite?"));
  SendKeys(&run->session, "y");
  ASSERT_TRUE(WaitExit(&run->session)) << ScreenText(&run->session);
  EXPECT_EQ(run->session.status, 0) << ScreenText(&run->session);
}

class SavingOver : public KavrocfgRun, public testing::WithParamInterface<SavedOver> {};

TEST_P(SavingOver, KeepsWhatTheUserHas) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user (nobody)";
  const SavedOver& saved = GetParam();
  const passwd* nobody = getpwnam("nobody");
  uid_t nobodyUid = nobody != nullptr ? nobody->pw_uid : 65534;
  gid_t nobodyGid = nobody != nullptr ? nobody->pw_gid : 65534;

  std::string file = configDir + "/JOY1.cfg";
  if (saved.link) {
    std::string dotfiles = dir + "/dotfiles";
    ASSERT_EQ(mkdir(dotfiles.c_str(), 0755), 0);
    file = dotfiles + "/joy1";
    ASSERT_EQ(symlink("../dotfiles/joy1", (configDir + "/JOY1.cfg").c_str()), 0);
    ASSERT_EQ(lchown((configDir + "/JOY1.cfg").c_str(), nobodyUid, nobodyGid), 0);
  }
  WriteFile(file, "old");
  ASSERT_EQ(chown(file.c_str(), OwnerUid(saved.fileOwner, nobodyUid), nobodyGid), 0);
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(chown(configDir.c_str(), OwnerUid(saved.folderOwner, nobodyUid), nobodyGid), 0);
  ASSERT_EQ(chmod(configDir.c_str(), saved.folderMode), 0);
  if (saved.asNobody) OpenRigToNobody(this, nobodyUid, nobodyGid);
  Start();
  if (saved.code != 0) {
    ExpectCreateFailure(this, "joy1", true, saved.code);
    EXPECT_EQ(FileBytes(file), "old");
  } else {
    SaveOverJoy1(this);
    EXPECT_EQ(FileBytes(file), kWorkedExampleFile);
  }
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, OwnerUid(saved.fileOwner, nobodyUid));
  EXPECT_EQ(after.st_gid, nobodyGid);
  EXPECT_EQ(after.st_mode & 07777, 0666u);
  EXPECT_EQ(DirectoryNames(configDir), std::vector<std::string>{"JOY1.cfg"});
  struct stat link;
  ASSERT_EQ(lstat((configDir + "/JOY1.cfg").c_str(), &link), 0);
  EXPECT_EQ(S_ISLNK(link.st_mode), saved.link);
}

INSTANTIATE_TEST_SUITE_P(
    , SavingOver,
    testing::Values(SavedOver{"AnotherUsersFileInAStickyFolder", true, kThirdUser, 01777, 0, false,
                              5},
                    SavedOver{"OwnFileInAFolderOnlyRootWrites", true, 0, 0755, kNobody, false, 0},
                    SavedOver{"UsersLinkSavedOverByRoot", false, kNobody, 0755, kNobody, true, 0}),
    [](const testing::TestParamInfo<SavedOver>& info) { return std::string(info.param.name); });

// What |command| prints on its standard output and error, and its exit status.
std::string CommandOutput(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char block[256];
  for (size_t got; (got = fread(block, 1, sizeof block, pipe)) > 0;) out.append(block, got);
  *status = pclose(pipe);
  return out;
}

// |path|'s access ACL as getfacl shows it, numeric and without the header; a
// message with the output where getfacl fails.
std::string AccessAcl(const std::string& path) {
  int status;
  std::string shown = CommandOutput("getfacl -n -p --omit-header '" + path + "'", &status);
  return status == 0 ? shown : "getfacl failed (" + std::to_string(status) + "): " + shown;
}

// Runs |command| and expects it to succeed.
void RunCommand(const std::string& command) {
  int status;
  std::string out = CommandOutput(command, &status);
  ASSERT_EQ(status, 0) << command << ": " << out;
}

// A file with what a user may have given it beyond owner and mode, saved over through
// the whole program: the save keeps its ACL, its extended attributes and the group's
// access as they were, and gives it no ACL its folder's default would.
struct Annotated {
  const char* name;
  bool asNobody;          // kavrocfg runs as nobody on nobody's file in nobody's folder
  const char* folderAcl;  // setfacl -d's entries for the folder, or nullptr
  const char* fileAcl;    // setfacl -m's entries for JOY1.cfg, or nullptr (none: setfacl -b)
  const char* note;       // an attribute that root gives JOY1.cfg, or nullptr
  const char* shownAcl;   // getfacl's lines for JOY1.cfg, before the save and after
};

void PrintTo(const Annotated& annotated, std::ostream* out) { *out << annotated.name; }

class SavingAnnotated : public KavrocfgRun, public testing::WithParamInterface<Annotated> {};

TEST_P(SavingAnnotated, KeepsTheAclAndAttributes) {
  ASSERT_EQ(geteuid(), 0u) << "needs root to set an ACL for another user and to act as nobody";
  const Annotated& annotated = GetParam();
  const passwd* nobody = getpwnam("nobody");
  uid_t nobodyUid = nobody != nullptr ? nobody->pw_uid : 65534;
  gid_t nobodyGid = nobody != nullptr ? nobody->pw_gid : 65534;
  std::string file = configDir + "/JOY1.cfg";
  if (annotated.folderAcl != nullptr) {
    RunCommand("setfacl -d -m " + std::string(annotated.folderAcl) + " '" + configDir + "'");
  }
  WriteFile(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  if (annotated.asNobody) {
    ASSERT_EQ(chown(configDir.c_str(), nobodyUid, nobodyGid), 0);
    ASSERT_EQ(chown(file.c_str(), nobodyUid, nobodyGid), 0);
    OpenRigToNobody(this, nobodyUid, nobodyGid);
  }
  RunCommand(annotated.fileAcl != nullptr
                 ? "setfacl -m " + std::string(annotated.fileAcl) + " '" + file + "'"
                 : "setfacl -b '" + file + "'");
  if (annotated.note != nullptr) {
    ASSERT_EQ(setxattr(file.c_str(), annotated.note, "kept", 4, 0), 0) << strerror(errno);
  }
  ASSERT_EQ(AccessAcl(file), annotated.shownAcl);
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  Start();
  SaveOverJoy1(this);
  EXPECT_EQ(FileBytes(file), kWorkedExampleFile);
  EXPECT_EQ(AccessAcl(file), annotated.shownAcl);
  std::string names(256, '\0');
  names.resize(std::max<ssize_t>(listxattr(file.c_str(), names.data(), names.size()), 0));
  if (annotated.note != nullptr) {
    char note[16] = {};
    ssize_t noteLength = getxattr(file.c_str(), annotated.note, note, sizeof note);
    EXPECT_EQ(std::string(note, std::max<ssize_t>(noteLength, 0)), "kept") << names;
  } else {
    EXPECT_EQ(names.find("user."), std::string::npos) << names;
  }
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(DirectoryNames(configDir), std::vector<std::string>{"JOY1.cfg"});
}

// The user 1234 needs no account: an ACL names users by number. Only root may set
// a security attribute, so nobody's new file could not have one: nobody's old file
// is rewritten in place, and keeps it.
INSTANTIATE_TEST_SUITE_P(
    , SavingAnnotated,
    testing::Values(Annotated{"RootSavesAFileWithAnAclAndANote", false, nullptr,
                              "u:1234:rw-,g::r--,m::rw-", "user.kavro.note",
                              "user::rw-\nuser:1234:rw-\ngroup::r--\nmask::rw-\nother::---\n\n"},
                    Annotated{"NobodySavesItsOwnFileWithAnAcl", true, nullptr, "u:1234:r--,g::---",
                              "user.kavro.note",
                              "user::rw-\nuser:1234:r--\ngroup::---\nmask::r--\nother::---\n\n"},
                    Annotated{"NobodySavesItsOwnFileWithASecurityAttribute", true, nullptr, nullptr,
                              "security.kavro.note", "user::rw-\ngroup::r--\nother::---\n\n"},
                    Annotated{"APlainFileInAFolderWithADefaultAcl", false, "u:1234:rwx", nullptr,
                              nullptr, "user::rw-\ngroup::r--\nother::---\n\n"}),
    [](const testing::TestParamInfo<Annotated>& info) { return std::string(info.param.name); });

}  // namespace

// The entry the user was asked about is swapped while the question waits for its
// answer, by the owner of the folder: for a link to a file only root may read, or
// for a file of that user's. The answer then applies to nothing: the question is
// asked again about what stands there now, saying what that is, and nothing of
// anyone's is written.
class SwappedAtTheQuestion : public KavrocfgRun, public testing::WithParamInterface<bool> {};

TEST_P(SwappedAtTheQuestion, IsAskedAgainAndNothingIsWritten) {
  ASSERT_EQ(geteuid(), 0u) << "needs root to act as a second user (nobody)";
  bool toLink = GetParam();
  const passwd* nobody = getpwnam("nobody");
  uid_t nobodyUid = nobody != nullptr ? nobody->pw_uid : 65534;
  gid_t nobodyGid = nobody != nullptr ? nobody->pw_gid : 65534;
  std::string secret = dir + "/secret";
  WriteFile(secret, "root's alone");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  std::string file = configDir + "/JOY1.cfg";
  WriteFile(file, "old");
  ASSERT_EQ(chown(configDir.c_str(), nobodyUid, nobodyGid), 0);

  Start();
  RunDialogue(configformat::ExampleControlMap());
  SendKeys(&session, "joy1\r");
  ASSERT_TRUE(WaitForRow(&session, 4, "JOY1.CFG already exists. Overwrite?"));
  ASSERT_EQ(unlink(file.c_str()), 0);
  if (toLink) {
    ASSERT_EQ(symlink(secret.c_str(), file.c_str()), 0);
    ASSERT_EQ(lchown(file.c_str(), nobodyUid, nobodyGid), 0);
  } else {
    WriteFile(file, "nobody's");
    ASSERT_EQ(chown(file.c_str(), nobodyUid, nobodyGid), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  }
  SendKeys(&session, "y");
  // The question comes again below a line, wrapped as the screen's width needs, that
  // says what a second yes would write to.
  const std::string question = "JOY1.CFG already exists. Overwrite?";
  int questionRow = 0;
  for (int waited = 0; questionRow == 0 && waited < 5000; waited += 20) {
    Pump(&session, 20);
    for (int row = 7; row <= 25 && questionRow == 0; ++row) {
      if (RowText(&session, row) == question) questionRow = row;
    }
  }
  bool askedAgain = questionRow != 0;
  EXPECT_TRUE(askedAgain) << ScreenText(&session);
  EXPECT_EQ(FileBytes(secret), "root's alone");
  EXPECT_EQ(FileBytes(file), toLink ? "root's alone" : "nobody's");
  if (!askedAgain) return;
  EXPECT_EQ(
      WrappedText(&session, 6, questionRow - 1),
      "JOY1.CFG has changed since you said yes: it is now " +
          (toLink ? "a link to '" + secret + "', a file of yours." : "a file of user nobody."));
  SendKeys(&session, "n");
  ASSERT_TRUE(WaitForRow(&session, 1, "Name of config file:"));
  SendKeys(&session, "joy2\r");
  ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
  EXPECT_EQ(session.status, 0) << ScreenText(&session);
  EXPECT_EQ(FileBytes(secret), "root's alone");
  EXPECT_EQ(FileBytes(configDir + "/JOY2.cfg"), kWorkedExampleFile);
  struct stat made;
  ASSERT_EQ(stat((configDir + "/JOY2.cfg").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 0u);
  EXPECT_EQ(DirectoryNames(configDir), (std::vector<std::string>{"JOY1.cfg", "JOY2.cfg"}));
}

INSTANTIATE_TEST_SUITE_P(, SwappedAtTheQuestion, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ForALinkToRootsFile"
                                                         : "ForAnotherUsersFile");
                         });
