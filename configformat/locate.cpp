// Finding the configuration file a command line names: a path, or a name as typed
// to kavrocfg, looked for where kavrocfg saves it.

#include <sys/stat.h>
#include <unistd.h>

#include "configformat/configformat.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace configformat {

namespace {

constexpr std::string_view kExtension = ".cfg";

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// |word| without a last ".cfg" in any case: what the user typed to kavrocfg.
std::string_view WithoutExtension(std::string_view word) {
  if (word.size() <= kExtension.size()) return word;
  std::string_view tail = word.substr(word.size() - kExtension.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (util::AsciiLower(static_cast<uint8_t>(tail[i])) != kExtension[i]) return word;
  }
  return word.substr(0, word.size() - kExtension.size());
}

}  // namespace

std::string ConfigDirectory(std::string_view kavroPath, std::string_view home) {
  if (!kavroPath.empty()) return std::string(kavroPath);
  if (home.empty()) return "";
  std::string directory(home);
  if (directory.back() != '/') directory += '/';
  return directory + "kavro";
}

bool FindConfigFile(std::string_view word, std::string_view directory, std::string* path,
                    std::string* error) {
  if (word.find('/') != std::string_view::npos) {
    *path = std::string(word);
    return true;
  }
  std::string here(word);
  std::string name;
  std::string looked;  // where the file was looked for before the current folder
  std::string note;
  if (!ConfigNameFromLine(WithoutExtension(word), &name)) {
    // No name kavrocfg would save under: only the current folder can hold it.
    *path = here;
  } else if (directory.empty()) {
    *path = here;
    note = "; KAVROPATH and HOME are not set, so no folder of saved files was looked in";
  } else {
    *path = ConfigPathFor(directory, name);
    if (Exists(*path)) return true;
    looked = util::ShownText(*path) + " (KAVROPATH, else ~/kavro) nor as ";
  }
  if (Exists(here)) {
    *path = here;
    return true;
  }
  char cwd[4096];
  std::string folder = getcwd(cwd, sizeof cwd) != nullptr ? " (" + util::ShownText(cwd) + ")" : "";
  *error = "no configuration file " + util::QuotedText(word) + ": not found as " + looked +
           util::ShownText(here) + " in this folder" + folder + note;
  return false;
}

}  // namespace configformat
