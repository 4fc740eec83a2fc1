/*
 * Writes a solution table as one binary stream: a fixed prefix, a header with the grids and
 * layout, a checksum, the rows and a closing checksum. The file size stands in the prefix, so
 * rowBytesOf computes the row bytes before any row is written and must agree with what writeRows
 * emits. Bytes gathers small fields into a buffer, and Writer sends buffers and whole columns out
 * while hashing them. Numbers go out in the machine's own byte order, which the byte order mark
 * records.
 */
#include "SolutionBinary.h"

#include <cstddef>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "solution/BinaryLayout.h"
#include "util/Messages.h"

namespace {

using namespace kelda_internal;

// The bytes of the rows of the table as saveSolutionBinary writes them.
std::uint64_t rowBytesOf(const KeldaSolution& table) {
  // A full row whose lists hold 10 entries in all takes 92 + 80 = 172 bytes; a compact row takes
  // 13, or 37 with its risks. A field added to putRow must be counted in kFixedRowBytes too.
  std::uint64_t bytes = 0;
  for (const KeldaSolutionAtTime& atTime : table.timesteps) {
    if (atTime.storage == SolutionStorage::Compact) {
      bytes += static_cast<std::uint64_t>(atTime.rowCount()) *
               compactRowBytes(atTime.compact.keepsRisks);
      continue;
    }
    for (const KeldaSolutionPoint& p : atTime.points) {
      bytes += kFixedRowBytes + lengthsOf(p).bytes();
    }
  }
  return bytes;
}

// Appends the bytes of values to a buffer, in the machine's order.
class Bytes {
 public:
  template <class T>
  void put(T v) {
    const std::size_t at = data.size();
    data.resize(at + sizeof v);
    // Copying each value by itself leaves no padding between fields, and memcpy works at offsets
    // that are not aligned for T.
    std::memcpy(data.data() + at, &v, sizeof v);
  }
  template <class T>
  void putAll(const std::vector<T>& values) {
    for (const T& v : values) put(v);
  }
  std::vector<unsigned char> data;
};

// Writes bytes to the stream, keeping the checksum of everything written.
class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}
  void write(const void* bytes, std::size_t n) {
    // An empty vector may give a null pointer, and there is nothing to hash or write.
    if (n == 0) return;
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    hash_ = fnv(hash_, b, n);
    out_.write(reinterpret_cast<const char*>(b), static_cast<std::streamsize>(n));
  }
  void write(const Bytes& bytes) { write(bytes.data.data(), bytes.data.size()); }
  template <class T>
  void writeColumn(const std::vector<T>& column) {
    write(column.data(), column.size() * sizeof(T));
  }
  void writeChecksum() {
    // The copy is needed because write updates hash_ before it sends the bytes; given hash_
    // itself, it would send the updated value. The sum is hashed in turn, so the closing checksum
    // covers the first one too.
    const std::uint64_t sum = hash_;
    write(&sum, sizeof sum);
  }

 private:
  std::ostream& out_;
  std::uint64_t hash_ = kFnvOffset;
};

// The grids of timestep t in the header: the number of variables, then each variable's points.
void putGrid(Bytes& header, const LinearGrid& grid) {
  // A grid of two variables with 3 and 5 points takes 4 + 2 * 8 + 8 * 8 = 84 bytes.
  header.put(static_cast<std::uint32_t>(grid.sets.size()));
  for (const std::vector<double>& set : grid.sets) {
    header.put(static_cast<std::uint64_t>(set.size()));
    header.putAll(set);
  }
}

Bytes headerOf(const KeldaSolution& table) {
  Bytes header;
  header.put(static_cast<std::int32_t>(table.numTimesteps));
  header.put(static_cast<std::int32_t>(table.numRandomVars));
  // One layout is recorded for the whole table, that of timestep 0, so all timesteps are expected
  // to share it.
  header.put(static_cast<std::uint32_t>(table.timesteps.front().storage));
  for (int t = 0; t < table.numTimesteps; ++t) {
    putGrid(header, table.stateGrids[t]);
    putGrid(header, table.decisionGrids[t]);
  }
  // This loop covers the extra last timestep as well, so there is one more risk flag than there
  // are pairs of grids.
  for (const KeldaSolutionAtTime& atTime : table.timesteps) {
    const bool risks = atTime.storage == SolutionStorage::Compact && atTime.compact.keepsRisks;
    header.put(static_cast<std::uint8_t>(risks ? 1 : 0));
  }
  return header;
}

void putRow(Bytes& row, const KeldaSolutionPoint& p) {
  // Clearing keeps the buffer's capacity, so writeRows can use one buffer for row after row
  // without allocating each time.
  row.data.clear();
  const ListLengths lengths = lengthsOf(p);
  // The lengths go first because the lists that follow carry no separators; the order of the lists
  // must match lengthsOf.
  for (std::uint32_t n : lengths.n) row.put(n);
  row.put(static_cast<std::int64_t>(p.decisionIndex));
  row.put(static_cast<std::int64_t>(p.stateIndex));
  row.putAll(p.decision);
  row.putAll(p.state);
  row.putAll(p.random);
  for (long long index : p.next.indices) row.put(static_cast<std::int64_t>(index));
  row.putAll(p.next.snappedValues);
  row.putAll(p.next.values);
  row.put(static_cast<std::int64_t>(p.next.flatIndex));
  row.put(static_cast<std::int32_t>(p.next.numDims));
  row.put(static_cast<std::uint8_t>(p.next.below));
  row.put(static_cast<std::uint8_t>(p.next.above));
  row.put(static_cast<std::uint8_t>(p.next.valid));
  row.put(static_cast<std::int32_t>(p.timestep));
  row.put(p.value);
  row.put(p.riskLow);
  row.put(p.riskHigh);
  row.put(p.riskInf);
  row.put(static_cast<std::uint8_t>(p.feasible));
}

void writeRows(Writer& writer, const KeldaSolutionAtTime& atTime) {
  if (atTime.storage == SolutionStorage::Compact) {
    const CompactRows& rows = atTime.compact;
    // Compact rows go out column by column, so the values of all rows precede the first decision
    // index.
    writer.writeColumn(rows.values);
    writer.writeColumn(rows.decisions);
    writer.writeColumn(rows.flags);
    if (rows.keepsRisks) writer.writeColumn(rows.risks);
    return;
  }
  Bytes row;
  for (std::size_t i = 0; i < atTime.points.size(); ++i) {
    putRow(row, atTime.points[i]);
    writer.write(row);
  }
}

}  // namespace

void saveSolutionBinary(const KeldaSolution& table, std::ostream& out) {
  // headerOf reads the first timestep without a check of its own, so an empty table has to be
  // turned away here.
  if (table.timesteps.empty() || table.rowCount(0) == 0 || table.numTimesteps < 1) {
    throw std::runtime_error(kPrintUnfilled);
  }
  const Bytes header = headerOf(table);
  const std::uint64_t headerBytes = header.data.size();
  // With a header of 100 bytes and 1300 bytes of rows this is 32 + 100 + 8 + 1300 + 8 = 1448.
  const std::uint64_t fileBytes =
      kPrefixBytes + headerBytes + kChecksumBytes + rowBytesOf(table) + kChecksumBytes;
  Writer writer(out);
  writer.write(kBinaryMagic, kMagicBytes);
  writer.write(&kByteOrderMark, sizeof kByteOrderMark);
  writer.write(&kSolutionBinaryVersion, sizeof kSolutionBinaryVersion);
  writer.write(&fileBytes, sizeof fileBytes);
  writer.write(&headerBytes, sizeof headerBytes);
  writer.write(header);
  writer.writeChecksum();
  for (const KeldaSolutionAtTime& atTime : table.timesteps) writeRows(writer, atTime);
  writer.writeChecksum();
  // Stream errors persist, so one test at the end catches a failure of any earlier write; by then
  // part of the output may have been written.
  if (!out) throw std::runtime_error(kBinaryStreamFailed);
}
