// The layout of the binary solution (see SolutionBinary.h) that its writer and its reader share:
// the sizes of the prefix and of a row, the byte order marks and the checksum.
#ifndef KELDA_SRC_SOLUTION_BINARY_LAYOUT_H
#define KELDA_SRC_SOLUTION_BINARY_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "KeldaSolutionPoint.h"

namespace kelda_internal {

constexpr std::uint32_t kByteOrderMark = 0x01020304u;
constexpr std::uint32_t kSwappedMark = 0x04030201u;
constexpr std::size_t kMagicBytes = 8;
// Magic, byte order mark, version, file size and header size.
constexpr std::size_t kPrefixBytes = kMagicBytes + 4 + 4 + 8 + 8;
// The lengths of a full row's six lists (uint32 each).
constexpr std::size_t kListCount = 6;
constexpr std::size_t kChecksumBytes = 8;
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a 64 over bytes, continued from hash.
inline std::uint64_t fnv(std::uint64_t hash, const unsigned char* bytes, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    hash ^= bytes[k];
    hash *= kFnvPrime;
  }
  return hash;
}

// Bytes of a full row without its lists: the list lengths, the indices, next.flatIndex,
// next.numDims, the three flags of next, timestep, value, the risks and feasible.
constexpr std::size_t kFixedRowBytes = 4 * kListCount + 8 + 8 + 8 + 4 + 3 + 4 + 4 * 8 + 1;

// The lengths of the lists of a row, in the order they are written.
struct ListLengths {
  std::uint32_t n[kListCount] = {0, 0, 0, 0, 0, 0};
  std::uint64_t bytes() const {
    std::uint64_t sum = 0;
    for (std::uint32_t k : n) sum += k;
    return 8 * sum;
  }
};

// The lengths of the point's lists.
inline ListLengths lengthsOf(const KeldaSolutionPoint& p) {
  ListLengths l;
  const std::size_t sizes[kListCount] = {
      p.decision.size(),           p.state.size(),      p.random.size(), p.next.indices.size(),
      p.next.snappedValues.size(), p.next.values.size()};
  for (std::size_t k = 0; k < kListCount; ++k) l.n[k] = static_cast<std::uint32_t>(sizes[k]);
  return l;
}

// Bytes of a compact row: value, decision index, flags and, when kept, the three risks.
inline std::uint64_t compactRowBytes(bool keepsRisks) {
  return 8 + 4 + 1 + (keepsRisks ? 24 : 0);
}

}  // namespace kelda_internal

#endif
