// The memory this process may still allocate: what the kernel reports as available (MemAvailable
// of /proc/meminfo), capped by the limits of the process's memory cgroup, version 2 (memory.max
// minus memory.current) and version 1 (memory.limit_in_bytes), and never more than the machine's
// physical memory. The parsing functions take the texts of those files, so that they are tested
// without the machine's own figures; availableMemory reads the files themselves.
#ifndef KELDA_SRC_UTIL_AVAILABLE_MEMORY_H
#define KELDA_SRC_UTIL_AVAILABLE_MEMORY_H

#include <string>

namespace kelda_internal {

// Bytes of the MemAvailable line of a /proc/meminfo text ("MemAvailable:   18665728 kB");
// -1 when the text has no such line or its figure does not read.
double memAvailableOf(const std::string& meminfo);

// The cgroup path of the process in a /proc/self/cgroup text: with unified true, that of the
// version 2 line "0::<path>"; otherwise that of the version 1 line whose controllers include
// memory ("4:memory:<path>" or "4:cpu,memory:<path>"). Empty when there is no such line.
std::string cgroupPathOf(const std::string& cgroups, bool unified);

// Bytes that a version 2 cgroup still allows: the figure of memory.max minus that of
// memory.current (never below 0); -1 when memory.max reads "max" (no limit) or either text does not
// read as a figure.
double cgroupHeadroomOf(const std::string& max, const std::string& current);

// Bytes of a version 1 memory.limit_in_bytes text; -1 when it does not read as a figure.
double cgroupLimitOf(const std::string& limit);

// The texts the available memory is read from; an empty text stands for a file that could not
// be read.
struct MemorySources {
  // /proc/meminfo.
  std::string meminfo;
  // memory.max and memory.current of the process's version 2 cgroup.
  std::string cgroupMax;
  std::string cgroupCurrent;
  // memory.limit_in_bytes of the process's version 1 memory cgroup.
  std::string cgroupLimit;
};

// The least of the machine's physical memory (bytes) and of the figures the sources give.
double availableMemoryOf(const MemorySources& sources, double machine);

// The available memory of this process now, from /proc/meminfo, /proc/self/cgroup and the cgroup
// files under /sys/fs/cgroup, capped by machine (bytes); machine when none of them can be read.
double availableMemory(double machine);

}  // namespace kelda_internal

#endif
