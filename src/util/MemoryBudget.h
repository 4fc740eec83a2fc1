// Guards against requests for more memory than the machine has: a model document can ask for a
// grid, a table or traces of any size, and such a request must fail with an exception rather
// than exhaust the machine.
#ifndef KELDA_SRC_UTIL_MEMORY_BUDGET_H
#define KELDA_SRC_UTIL_MEMORY_BUDGET_H

namespace kelda_internal {

// Throws std::runtime_error "<what> would need <n> GB, more than the <m> GB of memory of this
// machine." when bytes (an estimate, computed in double so that it cannot overflow) exceeds the
// machine's physical memory, or is not a number.
void requireMemory(double bytes, const char* what);

// The estimated memory of one solution point sized for the given numbers of variables.
double solutionPointBytes(double nStateVars, double nDecisionVars, double nRandomVars);

}  // namespace kelda_internal

#endif
