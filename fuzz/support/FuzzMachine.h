// The machine the fuzz targets run the library on. The library refuses any grid, table, series
// or trace larger than the machine's physical memory. By default the targets make the library see
// a machine of kFuzzMachineBytes, so that every request the library accepts fits well within the
// fuzzer's memory limit (-rss_limit_mb, see scripts/fuzz) and an input that still exhausts that
// limit shows a memory guard that underestimates by a factor of 8 or more.
//
// The environment variable KELDA_FUZZ_MEMORY changes the machine: "real" keeps the machine's own
// memory, so that the guards accept what fits in it and an input that exhausts the fuzzer's limit
// shows memory allocated before a refusal, memory that no guard counts, or a request that fits the
// machine but not the limit; a positive whole number N makes a machine of N MiB (scripts/fuzz
// replays the out-of-memory findings of a run on the machine's memory on half the limit, to tell
// the requests that only exceed the limit from the estimates that are too low).
#ifndef KELDA_FUZZ_FUZZ_MACHINE_H
#define KELDA_FUZZ_FUZZ_MACHINE_H

// 256 MiB of physical memory, as sysconf(_SC_PHYS_PAGES) reports it inside the fuzz targets.
constexpr long long kFuzzMachineBytes = 256LL * 1024 * 1024;

// The environment variable that chooses the machine, and its value for the machine's own memory.
constexpr const char* kFuzzMemoryVariable = "KELDA_FUZZ_MEMORY";
constexpr const char* kFuzzRealMemory = "real";

#endif
