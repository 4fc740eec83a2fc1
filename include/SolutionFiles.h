// Solution tables written to and read from named files, in the text form (KeldaSolution::save
// and load) or the exact binary form (SolutionBinary.h), chosen by an argument or by the file's
// name: a name ending in ".kbin" is binary, any other text.
#ifndef KELDA_SOLUTION_FILES_H
#define KELDA_SOLUTION_FILES_H

#include <string>

#include "KeldaExport.h"
#include "KeldaSolution.h"

enum class SolutionFormat : int {
  // Tab-separated text (KeldaSolution::save and load).
  Text = 1,
  // The exact binary form (saveSolutionBinary and loadSolutionBinary).
  Binary = 2,
  // Binary for a name ending in ".kbin", else text.
  ByExtension = 3
};

// True when path ends in ".kbin".
KELDA_EXPORT bool isBinarySolutionPath(const std::string& path);

// Text or Binary: format itself, or for ByExtension the format path's name gives.
KELDA_EXPORT SolutionFormat solutionFormatOf(const std::string& path, SolutionFormat format);

// Writes the table to path in the format (maxPrints limits the rows of a text as in
// KeldaSolution::save; a binary file always holds every row), through a temporary that replaces
// the file only once it is complete, so a failure never leaves a file cut short. Throws what the
// writers throw ("To print the DP solution, it must be filled." first, writing nothing) and
// "Cannot write <path>: <the system's reason>.".
KELDA_EXPORT void saveSolutionFile(KeldaSolution& table, const std::string& path,
                                   SolutionFormat format, int maxPrints = 0);

// Reads the table from path in the format. A text returns what KeldaSolution::load returns
// (false, after its warning on standard error, when the text did not load whole); a binary file
// returns true or throws the refusals of loadSolutionBinary, leaving the table as it was. Throws
// std::runtime_error "Cannot read <path>: <the system's reason>." when the file cannot be opened.
KELDA_EXPORT bool loadSolutionFile(KeldaSolution& table, const std::string& path,
                                   SolutionFormat format);

// A table whose every value is a finite number, as a solve from finite stage values leaves it;
// otherwise writes the first row that is not into t and i and returns false. A solve started from
// a table with a NaN value keeps it (a NaN is never replaced, and the largest change ignores it),
// so execute's warm start refuses such a table.
KELDA_EXPORT bool valuesAreFinite(const KeldaSolution& table, int& t, long long& i);

#endif
