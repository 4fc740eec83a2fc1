// Registration of the benchmarks, group by group, in the order they run.
#ifndef KELDA_BENCH_BENCHMARKS_H
#define KELDA_BENCH_BENCHMARKS_H

#include <string>
#include <vector>

// Names of the solve benchmarks of a size: "solve/<who>/<size>", who being kelda or hand.
std::string solveName(const char* who, const char* size);

// kelda's solve and the hand-written backward induction at every size, interleaved run by run.
// Records "check/<who>/<size>" and, for kelda, "allocations/solve/<size>".
void registerSolveBenchmarks();
// Names of the thread benchmarks: "threads/<who>/<size>/<threads>", who being virtual, compiled,
// pure (the pure loop of PureProcess) or inlined (the hand-written inlined loop, with OpenMP beyond one thread).
std::string scalingName(const char* who, const char* size, int threads);
// The thread counts they run at: 1, 2, 4 and 8 below the machine's core count, and all cores.
std::vector<int> scalingThreadCounts();
// kelda's solve, virtual, compiled-in and pure, and the inlined loop at medium and large sizes and every
// thread count. Records "check/<name>" and, for kelda, "allocations/<name>" and "peak/<name>" (the
// most heap bytes the solve held at once beyond what it started with).
void registerScalingBenchmarks();
// Snapping, flat-index element lookup, constraint checks and the evaluation of one state and
// decision.
void registerComponentBenchmarks();
// Tracing, writing and reading the solution table, and reading a model document. Records
// "allocations/trace/step", "allocations/trace/call", "trace/steps".
void registerIoBenchmarks();

#endif
