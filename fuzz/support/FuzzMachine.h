// The machine the fuzz targets run the library on. The library refuses any grid, table, series
// or trace larger than the machine's physical memory; the targets make the library see a machine
// of kFuzzMachineBytes, so that every request the library accepts fits well within the fuzzer's
// memory limit (-rss_limit_mb, see scripts/fuzz) and an input that still exhausts that limit
// shows a memory guard that underestimates.
#ifndef KELDA_FUZZ_FUZZ_MACHINE_H
#define KELDA_FUZZ_FUZZ_MACHINE_H

// 256 MiB of physical memory, as sysconf(_SC_PHYS_PAGES) reports it inside the fuzz targets.
constexpr long long kFuzzMachineBytes = 256LL * 1024 * 1024;

#endif
