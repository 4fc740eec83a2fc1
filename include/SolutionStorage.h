// How a solution table keeps its rows: as complete solution points (the default), or in compact
// columns of a few bytes a row from which a complete point is rebuilt when it is read.
#ifndef KELDA_SOLUTION_STORAGE_H
#define KELDA_SOLUTION_STORAGE_H

#include <map>
#include <string>

#include "KeldaExport.h"

enum class SolutionStorage : int {
  // Every row is a KeldaSolutionPoint with its own lists (KeldaSolutionAtTime::points): about
  // 417 bytes a row for one variable of each kind. Every field is kept as the solve left it.
  Rows = 1,
  // Every row is kept in columns (KeldaSolutionAtTime::compact, see CompactRows.h): its value,
  // the flat index of its decision, its feasibility, and its three risks for a model with random
  // variables (a single mark for one without, whose risks are all 0 or all 1); 13 bytes a row
  // without random variables, 37 with them. The state and decision values come from the grids;
  // the random values and the next state are not kept. Rows are read through
  // KeldaSolution::row, which rebuilds the point; KeldaSolutionAtTime::points stays empty.
  Compact = 2
};

// Lower-case document names: "rows", "compact". Exact lookup.
extern KELDA_EXPORT const std::map<std::string, SolutionStorage> solutionStorageFromString;

#endif
