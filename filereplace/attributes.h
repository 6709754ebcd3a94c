// Inside filereplace: a file's extended attributes, its POSIX ACL among them, given
// to the new file that is to take its place.
#pragma once

#include <string>

#include "filereplace/filereplace.h"

namespace filereplace {

enum class AttributesCopy { kCopied, kChanged, kRefused };

// Gives the new file |toFd| the extended attributes of the file |name| of |dirFd|
// that this user may read, the access ACL among them (which sets the group's bits
// to its mask), and takes from |toFd| an access ACL that the old file lacks (one
// the folder's default ACL gave it). kChanged, with nothing copied, when |name| is
// no longer the file |seen|; kRefused with errno when an attribute cannot be read
// or set, |toFd| then holding some of them.
AttributesCopy CopyAttributes(int dirFd, const std::string& name, EntryId seen, int toFd);

}  // namespace filereplace
