// Saving the configuration: the naming dialogue and the overwrite question; the
// file itself is written by filereplace.
#pragma once

#include <string>
#include <string_view>

#include "configformat/configformat.h"
#include "filereplace/filereplace.h"
#include "kavrocfg/kavrocfg.h"

namespace kavrocfg {

// What stands at the configuration file's path, in words: "a link to '/x/y.cfg', a
// file of yours", "a file of user bob", "a named pipe of yours" and the like.
std::string EntryDescription(const filereplace::FileSeen& seen);

// The line shown above "NAME.CFG already exists. Overwrite?" about |now|, or "" where
// the question says all there is (a plain file of the user's own, as asked about
// before). Where the question is asked again (|asked| is what the user said yes to)
// about something else than before, the line says so: "NAME.CFG has changed since
// you said yes: it is now ..."; otherwise, where |now| is anything but a plain file
// of the user's own: "NAME.CFG is ...".
std::string OverwriteNotice(std::string_view name, const filereplace::FileSeen* asked,
                            const filereplace::FileSeen& now);

// Asks for the file's name (and whether to overwrite an existing file), writes the
// map there and shows the success line. Nothing is written through a link, or into
// another user's file, that the question did not name as such. Where the entry
// changed between the question and the save, nothing is written and the question
// is asked again about what stands there now, saying what changed (ten such
// changes in a row with no question are access denied). Does not return when the
// file cannot be created (error report kind 4) or written (runtime error 101).
void SaveConfiguration(ConfigProgram* program);

}  // namespace kavrocfg
