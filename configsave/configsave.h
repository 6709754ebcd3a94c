// What a failed save of a configuration file is called, for every program that
// saves one (kavrocfg, kavroview's mending): the codes users look up and their
// causes in words, whatever errno the file system gave. The save itself is
// filereplace::ReplaceFile.
#pragma once

#include <string>
#include <string_view>

namespace configsave {

// A failed write, flush, close or rename of the file, and the code of a full disk.
constexpr int kDiskWriteError = 101;

// The words before the code of a file that cannot be created: "Config file write
// error #" and the code.
constexpr std::string_view kWriteErrorWords = "Config file write error #";

// The code a failed create (or write) is reported with: 3 when the directory is not
// there, 5 when access is denied, and the others the README lists.
int CreateErrorCode(int error);

// The cause of |code| (CreateErrorCode's) in words, as the README's table gives it:
// "access denied: a read-only file or folder, or another user's" and the like.
std::string CodeCause(int code);

}  // namespace configsave
