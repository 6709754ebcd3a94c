// Saving the configuration: the naming dialogue, the overwrite question and the
// reports of a file that cannot be written.

#include "kavrocfg/saving.h"

#include <algorithm>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "configsave/configsave.h"
#include "kavrocfg/errors.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace kavrocfg {

namespace {

// The start of the temporary file's name beside the configuration file.
constexpr std::string_view kTempPrefix = ".kavrocfg.";

// Reads key bytes, ignoring all but n, N, y and Y; true for yes.
bool AskOverwrite(console::Console* console) {
  for (;;) {
    uint8_t answer = util::AsciiUpper(console::ReadKey(console));
    if (answer == 'Y') return true;
    if (answer == 'N') return false;
  }
}

// "of yours", or "of user NAME" (the number where the name is unknown, or holds
// anything but visible ASCII).
std::string OwnerText(uid_t owner) {
  if (owner == geteuid()) return "of yours";
  passwd entry;
  passwd* found = nullptr;
  char buffer[1024];
  std::string name;
  if (getpwuid_r(owner, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    name = found->pw_name;
  }
  if (std::any_of(name.begin(), name.end(), [](char c) { return c <= ' ' || c > '~'; })) {
    name.clear();
  }
  return "of user " + (name.empty() ? std::to_string(owner) : name);
}

// The entry at the end of the links, which exists.
std::string EndText(const filereplace::FileSeen& seen) {
  std::string kind = S_ISREG(seen.mode)                         ? "a file"
                     : S_ISDIR(seen.mode)                       ? "a folder"
                     : S_ISFIFO(seen.mode)                      ? "a named pipe"
                     : S_ISSOCK(seen.mode)                      ? "a socket"
                     : S_ISCHR(seen.mode) || S_ISBLK(seen.mode) ? "a device"
                                                                : "an entry";
  std::string text = kind + " " + OwnerText(seen.owner);
  // Writing it in place writes every name it has.
  if (S_ISREG(seen.mode) && seen.names > 1) {
    text += " with " + std::to_string(seen.names - 1) +
            (seen.names == 2 ? " other name" : " other names");
  }
  return text;
}

}  // namespace

std::string EntryDescription(const filereplace::FileSeen& seen) {
  if (seen.links.empty()) return EndText(seen);
  if (seen.error != 0 || seen.leadsTo.empty()) return "a link that cannot be followed";
  return "a link to " + util::QuotedText(seen.leadsTo) + ", " +
         (seen.exists ? EndText(seen) : "where no file is yet");
}

std::string OverwriteNotice(std::string_view name, const filereplace::FileSeen* asked,
                            const filereplace::FileSeen& now) {
  std::string described = EntryDescription(now);
  if (asked != nullptr && EntryDescription(*asked) != described) {
    return std::string(name) + ".CFG has changed since you said yes: it is now " + described + ".";
  }
  if (filereplace::Plain(now)) return "";
  return std::string(name) + ".CFG is " + described + ".";
}

void SaveConfiguration(ConfigProgram* program) {
  console::Console* console = &program->console;
  std::string bytes = configformat::FormatConfiguration(program->map);
  std::string name;
  std::string path;
  bool named = false;
  // What the user last said yes to, while the save of it is under way.
  filereplace::FileSeen asked;
  bool answered = false;
  for (int unasked = 0;;) {
    if (!named) {
      console::ConsoleClear(console);
      console::ConsoleWrite(console, "Name of config file: ");
      console::ConsoleLineEnd(console);
      // A rejected name stays on the screen and the next line is read below it.
      while (!configformat::ConfigNameFromLine(console::ReadLine(console), &name,
                                               console::CharacterColumns)) {
      }
      path = configformat::ConfigPathFor(program->configDirectory, name);
      named = true;
      answered = false;
    }
    // Any entry counts, not only a file that can be opened: a directory or a
    // dangling link of that name must be asked about or reported, not passed over.
    filereplace::FileSeen seen;
    filereplace::LookAt(path, &seen);
    if (filereplace::Present(seen)) {
      unasked = 0;
      console::ConsoleLineEnd(console);
      // The question alone says only that the name is taken: whatever else a yes
      // would write to (through a link, into another user's file), or a change
      // since the last yes, is said first.
      std::string notice = OverwriteNotice(name, answered ? &asked : nullptr, seen);
      if (!notice.empty()) {
        console::ConsoleWriteWrapped(console, notice);
        console::ConsoleLineEnd(console);
      }
      console::ConsoleWrite(console, name);
      console::ConsoleWrite(console, ".CFG already exists. Overwrite?");
      console::ConsoleLineEnd(console);
      if (!AskOverwrite(console)) {
        named = false;
        continue;
      }
      asked = seen;
      answered = true;
    }
    filereplace::FileFailure failure;
    if (filereplace::ReplaceFile(path, seen, bytes, kTempPrefix, &failure)) break;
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
                  static_cast<int16_t>(configsave::CreateErrorCode(failure.error)));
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
