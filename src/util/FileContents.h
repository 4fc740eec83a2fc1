// Reading a whole file into memory within a memory budget, for get_file_contents and for the
// model document reader, which counts the file in the budget of the whole document.
#ifndef KELDA_SRC_UTIL_FILE_CONTENTS_H
#define KELDA_SRC_UTIL_FILE_CONTENTS_H

#include <string>

#include "util/MemoryBudget.h"

namespace kelda_internal {

// Reads the file at path whole, as get_file_contents does, and adds the string it returns to the
// budget. A file with a size (a regular file) is refused by the budget's message before anything
// is read or allocated; a stream without one (a pipe) is refused as soon as what was read, while
// its string grows, no longer fits. Throws the int errno when the file cannot be opened or read.
std::string readFile(const char* path, MemoryBudget& budget);

}  // namespace kelda_internal

#endif
