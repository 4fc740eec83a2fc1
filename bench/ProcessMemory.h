// The memory of this process as the kernel reports it, for the benchmark programs.
#ifndef KELDA_BENCH_PROCESS_MEMORY_H
#define KELDA_BENCH_PROCESS_MEMORY_H

#include <fstream>
#include <string>

// A field of /proc/self/status in bytes ("VmRSS" resident now, "VmHWM" the peak); 0 when it
// cannot be read.
inline double statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::stod(line.substr(field.size() + 1)) * 1024.0;
    }
  }
  return 0.0;
}

#endif
