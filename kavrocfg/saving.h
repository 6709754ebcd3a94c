// Saving the configuration: the naming dialogue and the overwrite question; the
// file itself is written by filereplace.
#pragma once

#include "configformat/configformat.h"
#include "kavrocfg/kavrocfg.h"

namespace kavrocfg {

// The code a failed create is reported with: 3 when the directory is not there,
// 5 when access is denied, and the others the README lists.
int CreateErrorCode(int error);

// Asks for the file's name (and whether to overwrite an existing file), writes the
// map there and shows the success line. Where the entry changed between the
// question and the save, nothing is written and the question is asked again about
// what stands there now (ten such changes in a row with no question are access
// denied). Does not return when the file cannot be
// created (error report kind 4) or written (runtime error 101).
void SaveConfiguration(ConfigProgram* program);

}  // namespace kavrocfg
