// Reading a model document for the command-line tools, as the reader reads it.
#ifndef KELDA_TOOLS_DOCUMENT_TEXT_H
#define KELDA_TOOLS_DOCUMENT_TEXT_H

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace kelda_tools {

// The text of the file up to its first NUL byte, as the reader reads it; false, with errno set,
// when it cannot be read (a folder cannot).
inline bool readText(const char* path, std::string& text) {
  struct stat status;
  if (::stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) return false;
  text = contents.str();
  text.resize(std::strlen(text.c_str()));
  return true;
}

}  // namespace kelda_tools

#endif
