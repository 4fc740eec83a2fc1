// Registration of the benchmarks, group by group, in the order they run.
#ifndef KELDA_BENCH_BENCHMARKS_H
#define KELDA_BENCH_BENCHMARKS_H

#include <string>

// Names of the solve benchmarks of a size: "solve/<who>/<size>", who being kelda or hand.
std::string solveName(const char* who, const char* size);

// kelda's solve and the hand-written backward induction at every size, interleaved run by run.
// Records "check/<who>/<size>" and, for kelda, "allocations/solve/<size>".
void registerSolveBenchmarks();
// Snapping, flat-index element lookup, constraint checks and the evaluation of one state and
// decision.
void registerComponentBenchmarks();
// Tracing, writing and reading the solution table, and reading a model document. Records
// "allocations/trace/step", "allocations/trace/call", "trace/steps".
void registerIoBenchmarks();

#endif
