// Reports kFuzzMachineBytes of physical memory to the library; every other sysconf query goes to
// the C library unchanged. The definition in the executable takes the place of the C library's
// weak sysconf for the whole program.
#include "FuzzMachine.h"

#include <unistd.h>

extern "C" long __sysconf(int name);

extern "C" long sysconf(int name) {
  if (name == _SC_PHYS_PAGES) {
    const long page = __sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<long>(kFuzzMachineBytes / page) : -1;
  }
  return __sysconf(name);
}
