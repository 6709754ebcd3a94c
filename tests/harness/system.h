// What the tests ask of the system around the programs: where the built binaries
// are, temporary folders, and the state of a program's processes.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// The path of a built binary, e.g. BuiltBinary("kavrocfg/kavrocfg"), under the build
// folder that KAVRO_BUILD_DIR names (ctest sets it), else the one this was built in.
std::string BuiltBinary(const std::string& relative);

// A new empty directory under $TMPDIR (else /tmp), removed by the caller with
// RemoveTempDir; empty when none can be made.
std::string MakeTempDir();

// Removes |dir| and everything in it.
void RemoveTempDir(const std::string& dir);

// The process state letter from /proc/PID/stat ('S' sleeping, 'T' stopped, 'Z'
// zombie ...), or 0 when there is no such process.
char ProcessState(pid_t pid);

// The first child of |pid|, or -1 when it has none (for a program a shell started).
pid_t FirstChild(pid_t pid);

// Writes all of |length| bytes to |fd|; false when the other side is gone.
bool WriteAllBytes(int fd, const char* bytes, size_t length);
