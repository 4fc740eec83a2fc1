// The compiled form of an expression program's kernels: the source of KernelSource.h compiled
// once with the machine's C++ compiler into a shared object kept in a cache folder under the
// digest of the source, and loaded from there by every later solve of the same expressions.
// Internal to kelda.
#ifndef KELDA_SRC_EXPRESSIONS_KERNEL_COMPILER_H
#define KELDA_SRC_EXPRESSIONS_KERNEL_COMPILER_H

#include <memory>
#include <string>

namespace kelda_internal {

using NextKernel = int (*)(int, const double*, const double*, const double*, double*);
using StageKernel = double (*)(int, const double*, const double*, const double*, const double*);
using NextBatchKernel = void (*)(int, double, unsigned long, const double*, const double*, double*,
                                 unsigned char*);
using StageBatchKernel = void (*)(int, double, unsigned long, const double*, const double*,
                                  const double*, double*);

// A loaded shared object of kernels; unloaded with its last owner.
struct CompiledKernels {
  NextKernel next = nullptr;
  StageKernel stage = nullptr;
  NextBatchKernel nextBatch = nullptr;
  StageBatchKernel stageBatch = nullptr;
  void* handle = nullptr;
  ~CompiledKernels();
};

// The kernels of the source, compiled into folder (made when missing) with the compiler (c++ on
// the path, with -O2 -fPIC -shared -ffp-contract=off) unless a shared object of the source's
// digest is there already; null when there is no compiler, it fails or the folder cannot be
// written. Two processes compiling the same source at once each write their own temporary and
// rename it into place.
std::shared_ptr<const CompiledKernels> compiledKernels(const std::string& source,
                                                       const std::string& folder);

}  // namespace kelda_internal

#endif
