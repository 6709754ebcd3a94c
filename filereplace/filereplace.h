// Replacing a file whole or not at all, keeping what its user has: its owner,
// group and mode, the links that lead to it, and its other hard links.
#pragma once

#include <string>
#include <string_view>

namespace filereplace {

// Where writing a file failed, and the errno.
enum class FileStep { kNone, kCreate, kWrite, kClose };
struct FileFailure {
  FileStep step = FileStep::kNone;
  int error = 0;
};

// Puts |bytes| at |path| so that readers see the old file or the whole new one:
// written to a temporary file in the same directory, flushed and renamed over the
// old one, which keeps its owner, group and permission bits. A link at |path| is
// written through (its target replaced, the link kept) when it belongs to this user
// or to its directory's owner, and refused with EACCES otherwise. Where a rename
// would lose what the old file has (its other hard links, its owner, or a directory
// this user may not write), the file is rewritten in place and its old bytes are
// put back on any failure. A directory at |path|, a file there that may not be
// written, or another user's file in a sticky directory fails the create step. On
// failure returns false and the step and errno; the old file is as it was and no
// temporary file is left.
bool ReplaceFile(const std::string& path, std::string_view bytes, FileFailure* failure);

}  // namespace filereplace
