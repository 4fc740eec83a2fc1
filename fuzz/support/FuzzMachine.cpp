// Reports the physical memory that KELDA_FUZZ_MEMORY chooses (kFuzzMachineBytes by default) to
// the library; every other sysconf query goes to the C library unchanged. The definition in the
// executable takes the place of the C library's weak sysconf for the whole program.
#include "FuzzMachine.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" long __sysconf(int name);

namespace {

const long long kMebibyte = 1024LL * 1024;

// Bytes of the machine the environment chooses; 0 for the machine's own memory. A value that is
// neither "real" nor a positive whole number gives the default machine.
long long chosenBytes() {
  const char* value = std::getenv(kFuzzMemoryVariable);
  if (value == nullptr) return kFuzzMachineBytes;
  if (std::strcmp(value, kFuzzRealMemory) == 0) return 0;
  char* end = nullptr;
  const long long mebibytes = std::strtoll(value, &end, 10);
  if (end == value || *end != '\0' || mebibytes <= 0) return kFuzzMachineBytes;
  return mebibytes * kMebibyte;
}

// The chosen machine, read once.
long long machineBytes() {
  static const long long bytes = chosenBytes();
  return bytes;
}

}  // namespace

extern "C" long sysconf(int name) {
  if (name == _SC_PHYS_PAGES && machineBytes() != 0) {
    const long page = __sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<long>(machineBytes() / page) : -1;
  }
  return __sysconf(name);
}
