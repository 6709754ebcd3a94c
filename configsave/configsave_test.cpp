// The codes a failed save is reported with, as the README's table lists them: the
// numbers users look up, whatever errno the file system gave.

#include "configsave/configsave.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace configsave {
namespace {

TEST(CreateErrorCode, EachErrnoGivesItsDocumentedCode) {
  struct Case {
    int error;
    int code;
  } cases[] = {
      {ENOENT, 3},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},     {EMFILE, 4},    {ENFILE, 4},
      {EACCES, 5},   {EPERM, 5},    {EROFS, 5},        {EISDIR, 5},    {ETXTBSY, 5},   {ENOMEM, 8},
      {ENOSPC, 101}, {EDQUOT, 101}, {EIO, 1005},       {EEXIST, 1017}, {EINVAL, 1022},
  };
  for (const Case& c : cases) EXPECT_EQ(CreateErrorCode(c.error), c.code) << "errno " << c.error;
}

}  // namespace
}  // namespace configsave
