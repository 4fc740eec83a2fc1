// Counting of heap allocations: the benchmark program replaces the global operator new (see
// AllocationCounter.cpp), so every allocation of the program and of the library is counted.
#ifndef KELDA_BENCH_ALLOCATION_COUNTER_H
#define KELDA_BENCH_ALLOCATION_COUNTER_H

// Number of calls of the global operator new since the program started.
long allocationsSoFar();

#endif
