#include "util/AvailableMemory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kelda_internal {

namespace {

const char* const kMeminfo = "/proc/meminfo";
const char* const kOwnCgroups = "/proc/self/cgroup";
// Where the hierarchies are mounted: version 2 alone, version 2 beside version 1, version 1.
const char* const kUnifiedRoot = "/sys/fs/cgroup";
const char* const kHybridRoot = "/sys/fs/cgroup/unified";
const char* const kMemoryRoot = "/sys/fs/cgroup/memory";
// The largest file read; the files read here are far smaller.
const std::size_t kMostBytes = 1 << 20;

// The figure at the start of text (after white space); -1 when there is none or it is negative.
double leadingFigure(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double figure = std::strtod(text, &end);
  if (end == text || errno != 0 || !(figure >= 0.0)) return -1.0;
  return figure;
}

// The whole text of a small file; empty when it cannot be opened or read.
std::string fileText(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return std::string();
  std::string text;
  char buffer[4096];
  std::size_t read = 0;
  while (text.size() < kMostBytes && (read = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, read);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? std::string() : text;
}

// The text of file name in the cgroup path under root, or in root itself (a cgroup namespace
// mounts the process's own cgroup there); empty when neither reads.
std::string cgroupFile(const char* root, const std::string& path, const char* name) {
  if (path.empty()) return std::string();
  std::string text = fileText(root + (path == "/" ? std::string() : path) + "/" + name);
  return text.empty() ? fileText(root + std::string("/") + name) : text;
}

// True when the comma-separated controllers name memory.
bool namesMemory(const std::string& controllers) {
  std::istringstream list(controllers);
  std::string controller;
  while (std::getline(list, controller, ',')) {
    if (controller == "memory") return true;
  }
  return false;
}

}  // namespace

double memAvailableOf(const std::string& meminfo) {
  const std::string key = "MemAvailable:";
  std::size_t at = meminfo.find(key);
  while (at != std::string::npos && at != 0 && meminfo[at - 1] != '\n') {
    at = meminfo.find(key, at + 1);
  }
  if (at == std::string::npos) return -1.0;
  const double kilobytes = leadingFigure(meminfo.c_str() + at + key.size());
  return kilobytes < 0.0 ? -1.0 : kilobytes * 1024.0;
}

std::string cgroupPathOf(const std::string& cgroups, bool unified) {
  std::istringstream lines(cgroups);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool wanted = unified ? id == "0" && controllers.empty() : namesMemory(controllers);
    if (wanted) return line.substr(second + 1);
  }
  return std::string();
}

double cgroupHeadroomOf(const std::string& max, const std::string& current) {
  const double limit = leadingFigure(max.c_str());
  const double used = leadingFigure(current.c_str());
  if (limit < 0.0 || used < 0.0) return -1.0;
  return limit > used ? limit - used : 0.0;
}

double cgroupLimitOf(const std::string& limit) {
  return leadingFigure(limit.c_str());
}

double availableMemoryOf(const MemorySources& sources, double machine) {
  double available = machine;
  for (double figure : {memAvailableOf(sources.meminfo),
                        cgroupHeadroomOf(sources.cgroupMax, sources.cgroupCurrent),
                        cgroupLimitOf(sources.cgroupLimit)}) {
    if (figure >= 0.0 && figure < available) available = figure;
  }
  return available;
}

double availableMemory(double machine) {
  MemorySources sources;
  sources.meminfo = fileText(kMeminfo);
  const std::string cgroups = fileText(kOwnCgroups);
  const std::string unified = cgroupPathOf(cgroups, true);
  for (const char* root : {kUnifiedRoot, kHybridRoot}) {
    if (!sources.cgroupMax.empty()) break;
    sources.cgroupMax = cgroupFile(root, unified, "memory.max");
    sources.cgroupCurrent = cgroupFile(root, unified, "memory.current");
  }
  sources.cgroupLimit = cgroupFile(kMemoryRoot, cgroupPathOf(cgroups, false),
                                   "memory.limit_in_bytes");
  return availableMemoryOf(sources, machine);
}

}  // namespace kelda_internal
