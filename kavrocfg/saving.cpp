// Saving the configuration: the naming dialogue, the overwrite question and the
// reports of a file that cannot be written.

#include "kavrocfg/saving.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

#include "filereplace/filereplace.h"
#include "kavrocfg/startup.h"
#include "util/ascii.h"

namespace kavrocfg {

namespace {

// The code of a failed write, flush, close or rename; also the exit status then.
constexpr int kDiskWriteError = 101;

// Reads key bytes, ignoring all but n, N, y and Y; true for yes.
bool AskOverwrite(console::Console* console) {
  for (;;) {
    uint8_t answer = util::AsciiUpper(console::ReadKey(console));
    if (answer == 'Y') return true;
    if (answer == 'N') return false;
  }
}

}  // namespace

int CreateErrorCode(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return 5;
    case ENOMEM: return 8;
    case ENOSPC:
    case EDQUOT: return kDiskWriteError;
    default: return 1000 + error;
  }
}

void SaveConfiguration(ConfigProgram* program) {
  console::Console* console = &program->console;
  std::string name;
  std::string path;
  for (;;) {
    console::ConsoleClear(console);
    console::ConsoleWrite(console, "Name of config file: ");
    console::ConsoleLineEnd(console);
    // A rejected name stays on the screen and the next line is read below it.
    while (!configformat::ConfigNameFromLine(console::ReadLine(console), &name)) {
    }
    path = configformat::ConfigPathFor(program->configDirectory, name);
    // Any entry counts, not only a file that can be opened: a directory or a
    // dangling link of that name must be asked about or reported, not passed over.
    struct stat entry;
    if (lstat(path.c_str(), &entry) != 0) break;
    console::ConsoleLineEnd(console);
    console::ConsoleWrite(console, name);
    console::ConsoleWrite(console, ".CFG already exists. Overwrite?");
    console::ConsoleLineEnd(console);
    if (AskOverwrite(console)) break;
  }

  // A file size limit must fail the write, not kill the program and leave the
  // temporary file behind.
  signal(SIGXFSZ, SIG_IGN);
  filereplace::FileFailure failure;
  if (!filereplace::ReplaceFile(path, configformat::FormatConfiguration(program->map), &failure)) {
    if (failure.step == filereplace::FileStep::kCreate) {
      ReportError(console, ErrorKind::kConfigWriteError,
                  static_cast<int16_t>(CreateErrorCode(failure.error)));
    }
    console::RuntimeError(
        console, kDiskWriteError,
        failure.step == filereplace::FileStep::kWrite ? "WriteConfigFile" : "CloseConfigFile");
  }
  console::ConsoleWrite(console, name);
  console::ConsoleWrite(console, ".CFG written successfully");
  console::ConsoleLineEnd(console);
}

}  // namespace kavrocfg
