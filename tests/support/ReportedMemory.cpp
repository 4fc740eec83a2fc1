// The definitions of sysconf and fopen in the program take the place of the C library's for the
// whole program, the library included; every query but the number of physical pages, and every
// file but the system's figures of available memory, goes to the C library unchanged.
#include "support/ReportedMemory.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

extern "C" long __sysconf(int name);

namespace {

// Pages reported; 0 for the machine's own number.
std::atomic<long> reportedPages{0};

// True for the files the available memory is read from.
bool memoryFigures(const char* path) {
  return std::strcmp(path, "/proc/meminfo") == 0 || std::strcmp(path, "/proc/self/cgroup") == 0;
}

using Open = std::FILE* (*)(const char*, const char*);

}  // namespace

extern "C" long sysconf(int name) noexcept {
  if (name == _SC_PHYS_PAGES && reportedPages.load() > 0) return reportedPages.load();
  return __sysconf(name);
}

extern "C" std::FILE* fopen(const char* path, const char* mode) {
  if (reportedPages.load() > 0 && path != nullptr && memoryFigures(path)) {
    errno = ENOENT;
    return nullptr;
  }
  static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fopen"));
  return next(path, mode);
}

ReportedMemory::ReportedMemory(double bytes) {
  reportedPages = static_cast<long>(bytes / static_cast<double>(__sysconf(_SC_PAGESIZE)));
  if (reportedPages.load() < 1) reportedPages = 1;
}

ReportedMemory::~ReportedMemory() {
  reportedPages = 0;
}
