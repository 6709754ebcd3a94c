// Saving the configuration: the naming dialogue, the overwrite question and the
// reports of a file that cannot be written.

#include "kavrocfg/saving.h"

#include <cerrno>
#include <csignal>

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
  // A file size limit must fail the write, not kill the program and leave the
  // temporary file behind.
  signal(SIGXFSZ, SIG_IGN);
  std::string bytes = configformat::FormatConfiguration(program->map);
  std::string name;
  std::string path;
  bool named = false;
  for (int unasked = 0;;) {
    if (!named) {
      console::ConsoleClear(console);
      console::ConsoleWrite(console, "Name of config file: ");
      console::ConsoleLineEnd(console);
      // A rejected name stays on the screen and the next line is read below it.
      while (!configformat::ConfigNameFromLine(console::ReadLine(console), &name)) {
      }
      path = configformat::ConfigPathFor(program->configDirectory, name);
      named = true;
    }
    // Any entry counts, not only a file that can be opened: a directory or a
    // dangling link of that name must be asked about or reported, not passed over.
    filereplace::FileSeen seen;
    filereplace::LookAt(path, &seen);
    if (filereplace::Present(seen)) {
      unasked = 0;
      console::ConsoleLineEnd(console);
      console::ConsoleWrite(console, name);
      console::ConsoleWrite(console, ".CFG already exists. Overwrite?");
      console::ConsoleLineEnd(console);
      if (!AskOverwrite(console)) {
        named = false;
        continue;
      }
    }
    filereplace::FileFailure failure;
    if (filereplace::ReplaceFile(path, seen, bytes, &failure)) break;
    if (failure.step == filereplace::FileStep::kChanged) {
      // The entry changed since it was looked at (another program, or another user
      // racing the question): nothing was written, and the user is asked about
      // what stands there now, which keeps the learned map. Only an entry that
      // comes and goes between a look and the save, time after time, ends the
      // save as access denied.
      constexpr int kMaxUnasked = 10;
      if (++unasked < kMaxUnasked) continue;
      failure.step = filereplace::FileStep::kCreate;
      failure.error = EACCES;
    }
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
