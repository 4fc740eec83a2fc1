// Text-to-number conversions and whole-file helpers used by every reader of model documents.
// The conversions never fail: text that cannot be read as the requested type gives 0, 0.0,
// false or a shorter list, exactly as standard formatted stream extraction reads it.
#ifndef KELDA_UTILS_H
#define KELDA_UTILS_H

#include <string>
#include <vector>

#include "KeldaExport.h"

// Reads a signed 32-bit integer from the start of the text (leading whitespace skipped, reading
// stops at the first character that cannot continue it); 0 when none can be read or out of range.
KELDA_EXPORT int toInt(const std::string& text);
// Reads an unsigned 32-bit integer; a leading minus wraps modulo 2^32 ("-1" gives 4294967295);
// 0 when none can be read or out of range.
KELDA_EXPORT unsigned int toUInt(const std::string& text);
// Reads a signed 64-bit integer; 0 when none can be read or out of range.
KELDA_EXPORT long long toLng(const std::string& text);
// Reads a decimal floating-point number (no infinity, NaN or hexadecimal forms); 0.0 when none
// can be read or its magnitude is too large for a double.
KELDA_EXPORT double toDbl(const std::string& text);
// Reads an integer that must be exactly 0 (false) or 1 (true); false for anything else, words
// included.
KELDA_EXPORT bool toBool(const std::string& text);

// Reads whitespace-separated signed 32-bit integers until one cannot be read.
KELDA_EXPORT std::vector<int> toInts(const std::string& text);
// Reads whitespace-separated signed 64-bit integers until one cannot be read.
KELDA_EXPORT std::vector<long long> toLngs(const std::string& text);
// Reads whitespace-separated numbers until one cannot be read ("1,2" gives one number).
KELDA_EXPORT std::vector<double> toDbls(const std::string& text);

// Returns the whole file, byte for byte, NUL bytes included; a file without a size, such as a
// pipe, is read to its end. Throws the C library's errno as a plain int when the file cannot be
// opened or cannot be read at all (a folder gives EISDIR), and std::runtime_error "The file would
// need <n> GB, more than the <m> GB of memory available to this process." when its contents would
// not fit in memory: a file with a size is refused by its size before anything is read, a pipe once
// what was read no longer fits.
KELDA_EXPORT std::string get_file_contents(const char* path);
// True when the file can be opened for reading.
KELDA_EXPORT bool file_exists(const std::string& path);

#endif
