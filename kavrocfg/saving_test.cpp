// The line the overwrite question adds about what a yes would write to.

#include "kavrocfg/saving.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrocfg {
namespace {

using filereplace::EntryId;
using filereplace::FileSeen;

// Checks the exact wording of OverwriteNotice on FileSeen values built in memory, so no file or
// link has to exist. Entry describes what stands at the end of a path, Linked puts one link in
// front of it, and each table row pairs what was said yes to, if anything, with what is there now.
// The number 47002 is expected in the text because an owner without an account has no name to
// show.
constexpr uid_t kStranger = 47002;  // a user with no account here

// What a look finds at the end of the links: an entry of |owner|, |mode| and |names|.
FileSeen Entry(uid_t owner, mode_t mode, nlink_t names = 1, ino_t inode = 10) {
  FileSeen seen;
  seen.exists = true;
  // Only the inode varies in the identity, so 10 against 11 stands for a file that was replaced.
  seen.entry = EntryId{1, inode, 100, 0};
  seen.owner = owner;
  seen.mode = mode;
  seen.names = names;
  return seen;
}

// |end| reached through one link to |leadsTo|.
FileSeen Linked(FileSeen end, std::string leadsTo) {
  // A non-empty links list is what makes EntryDescription speak of a link; the link's own id does
  // not enter the text.
  end.links = {EntryId{1, 99, 100, 0}};
  end.leadsTo = std::move(leadsTo);
  return end;
}

TEST(OverwriteNotice, SaysWhatAYesWouldWriteToAndWhatChangedSinceTheLastYes) {
  const uid_t me = geteuid();
  const FileSeen mine = Entry(me, S_IFREG | 0644);
  FileSeen dangling = Linked(FileSeen{}, "/cfg/new.cfg");
  FileSeen refused = Linked(FileSeen{}, "");
  refused.error = EACCES;
  // Rows keep pointers to mine and dangling, so both must outlive the table.
  struct Case {
    const char* what;
    const FileSeen* asked;  // null: the first question about this name
    FileSeen now;
    std::string notice;
  } cases[] = {
      {"own file", nullptr, mine, ""},
      {"own file again, replaced by another own file", &mine, Entry(me, S_IFREG | 0600, 1, 11), ""},
      {"another user's file", nullptr, Entry(kStranger, S_IFREG | 0666),
       "JOY1.CFG is a file of user 47002."},
      {"a link", nullptr, Linked(mine, "/etc/secret"),
       "JOY1.CFG is a link to '/etc/secret', a file of yours."},
      {"a link to nothing yet", nullptr, dangling,
       "JOY1.CFG is a link to '/cfg/new.cfg', where no file is yet."},
      {"a link not followed", nullptr, refused, "JOY1.CFG is a link that cannot be followed."},
      {"a link whose target holds control bytes", nullptr, Linked(mine, "/x/\x1b[2J"),
       "JOY1.CFG is a link to '/x/\\e[2J', a file of yours."},
      {"a FIFO", nullptr, Entry(kStranger, S_IFIFO | 0666),
       "JOY1.CFG is a named pipe of user 47002."},
      {"a folder", nullptr, Entry(me, S_IFDIR | 0755), "JOY1.CFG is a folder of yours."},
      {"own file with other names", nullptr, Entry(me, S_IFREG | 0644, 3),
       "JOY1.CFG is a file of yours with 2 other names."},
      {"own file swapped for a link", &mine, Linked(mine, "/etc/secret"),
       "JOY1.CFG has changed since you said yes: it is now a link to '/etc/secret', a file of "
       "yours."},
      {"own file swapped for another user's", &mine, Entry(kStranger, S_IFREG | 0666),
       "JOY1.CFG has changed since you said yes: it is now a file of user 47002."},
      {"a link said yes to, now a plain file", &dangling, mine,
       "JOY1.CFG has changed since you said yes: it is now a file of yours."},
      {"the same link asked about again", &dangling, dangling,
       "JOY1.CFG is a link to '/cfg/new.cfg', where no file is yet."},
  };
  for (const Case& c : cases) {
    // A change is judged by the descriptions, not the identities: inode 11 in place of 10 still
    // reads "a file of yours" and gives no line. A link replaced by a plain file does give one,
    // since the change is tested before plainness.
    EXPECT_EQ(OverwriteNotice("JOY1", c.asked, c.now), c.notice) << c.what;
  }
}

}  // namespace
}  // namespace kavrocfg
