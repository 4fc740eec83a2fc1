/*
 * Returns the library catalogue's own constants, so callers can compare and throw identical texts.
 */
#include "LibraryMessages.h"

#include "util/Messages.h"

const char* kelda_python::pythonProcessThreads() { return kPythonProcessThreads; }
const char* kelda_python::pythonExtraCount() { return kPythonExtraCount; }
const char* kelda_python::extraHeadersRefusal() { return kExtraHeaders; }
