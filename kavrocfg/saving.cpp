// Saving the configuration: the naming dialogue and the file's atomic replacement.

#include "kavrocfg/saving.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kavrocfg/startup.h"
#include "util/ascii.h"

namespace {

// The code of a failed write, flush, close or rename; also the exit status then.
constexpr int kDiskWriteError = 101;

bool Fail(FileFailure* failure, FileStep step, int error) {
  failure->step = step;
  failure->error = error;
  return false;
}

// Removes the temporary file after a failure; |fd| is closed unless negative.
bool Abandon(int fd, const std::string& tempPath, FileFailure* failure, FileStep step,
             int error) {
  if (fd >= 0) close(fd);
  unlink(tempPath.c_str());
  return Fail(failure, step, error);
}

// Reads key bytes, ignoring all but n, N, y and Y; true for yes.
bool AskOverwrite(Console* console) {
  for (;;) {
    uint8_t answer = AsciiUpper(ReadKey(console));
    if (answer == 'Y') return true;
    if (answer == 'N') return false;
  }
}

}  // namespace

int CreateErrorCode(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP:
      return 3;
    case EMFILE: case ENFILE:
      return 4;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY:
      return 5;
    case ENOMEM:
      return 8;
    case ENOSPC: case EDQUOT:
      return kDiskWriteError;
    default:
      return 1000 + error;
  }
}

bool ReplaceFile(const std::string& path, std::string_view bytes, FileFailure* failure) {
  *failure = FileFailure{};
  // What creating over the old entry would meet: a directory, or a file that may
  // not be written. The rename below would otherwise replace the latter.
  mode_t mode;
  struct stat old;
  if (stat(path.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) return Fail(failure, FileStep::kCreate, EISDIR);
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      return Fail(failure, FileStep::kCreate, errno);
    }
    mode = old.st_mode & 0777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  // Without a '/' the file is in the working directory: npos + 1 is 0.
  size_t slash = path.rfind('/');
  std::string directory = path.substr(0, slash + 1);
  std::string tempPath = directory + "." + path.substr(slash + 1) + ".XXXXXX";
  int fd = mkostemp(tempPath.data(), O_CLOEXEC);
  if (fd < 0) return Fail(failure, FileStep::kCreate, errno);
  // A file system without permission bits refuses this; the file is written all the same.
  (void)fchmod(fd, mode);

  for (size_t done = 0; done < bytes.size();) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      return Abandon(fd, tempPath, failure, FileStep::kWrite, written < 0 ? errno : ENOSPC);
    }
    done += static_cast<size_t>(written);
  }
  if (fsync(fd) != 0) return Abandon(fd, tempPath, failure, FileStep::kWrite, errno);
  // close releases the descriptor even when it reports an error.
  if (close(fd) != 0) return Abandon(-1, tempPath, failure, FileStep::kClose, errno);
  if (rename(tempPath.c_str(), path.c_str()) != 0) {
    return Abandon(-1, tempPath, failure, FileStep::kClose, errno);
  }
  // The new name outlives a crash only once the directory is flushed; the file is
  // in place either way, so a failure here is no failure of the save.
  int dirFd = open(directory.empty() ? "." : directory.c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)fsync(dirFd);
    close(dirFd);
  }
  return true;
}

void SaveConfiguration(ConfigProgram* program) {
  Console* console = &program->console;
  std::string name;
  std::string path;
  for (;;) {
    ConsoleClear(console);
    ConsoleWrite(console, "Name of config file: ");
    ConsoleLineEnd(console);
    // A rejected name stays on the screen and the next line is read below it.
    while (!ConfigNameFromLine(ReadLine(console), &name)) {
    }
    path = ConfigPathFor(program->configDirectory, name);
    // Any entry counts, not only a file that can be opened: a directory or a
    // dangling link of that name must be asked about or reported, not passed over.
    struct stat entry;
    if (lstat(path.c_str(), &entry) != 0) break;
    ConsoleLineEnd(console);
    ConsoleWrite(console, name);
    ConsoleWrite(console, ".CFG already exists. Overwrite?");
    ConsoleLineEnd(console);
    if (AskOverwrite(console)) break;
  }

  // A file size limit must fail the write, not kill the program and leave the
  // temporary file behind.
  signal(SIGXFSZ, SIG_IGN);
  FileFailure failure;
  if (!ReplaceFile(path, FormatConfiguration(program->map), &failure)) {
    if (failure.step == FileStep::kCreate) {
      ReportError(console, ErrorKind::kConfigWriteError,
                  static_cast<int16_t>(CreateErrorCode(failure.error)));
    }
    RuntimeError(console, kDiskWriteError,
                 failure.step == FileStep::kWrite ? "WriteConfigFile" : "CloseConfigFile");
  }
  ConsoleWrite(console, name);
  ConsoleWrite(console, ".CFG written successfully");
  ConsoleLineEnd(console);
}
