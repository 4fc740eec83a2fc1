// The fixed messages of the file writer, shared by the library's writers of named files.
#ifndef KELDA_SRC_UTIL_FILE_MESSAGES_H
#define KELDA_SRC_UTIL_FILE_MESSAGES_H

// "Cannot write <file>: <the system's reason>."
constexpr const char* kCannotWrite = "Cannot write ";
constexpr const char* kCannotWriteReason = ": ";
constexpr const char* kCannotWriteEnd = ".";

#endif
