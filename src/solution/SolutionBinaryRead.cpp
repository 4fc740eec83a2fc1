#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "SolutionBinary.h"
#include "solution/BinaryLayout.h"
#include "util/Messages.h"

namespace {

using namespace kelda_internal;

// The header body and the lists of a row are read in pieces of this size, so that a size they
// claim costs no memory before the bytes are there.
const std::size_t kHeaderPiece = 65536;

std::string printedValue(double v) {
  char text[32];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, v, std::chars_format::general, 17);
  return std::string(text, end.ptr);
}

// Reads the stream, counting the bytes and keeping the checksum of everything read.
class Reader {
 public:
  explicit Reader(std::istream& in) : in_(in) {}
  // Reads n bytes into to; false when the stream ended first (count() then holds every byte the
  // stream had).
  bool read(void* to, std::size_t n) {
    if (n == 0) return true;
    in_.read(static_cast<char*>(to), static_cast<std::streamsize>(n));
    const std::size_t got = static_cast<std::size_t>(in_.gcount());
    count_ += got;
    hash_ = fnv(hash_, static_cast<const unsigned char*>(to), got);
    return got == n;
  }
  template <class T>
  bool readColumn(std::vector<T>& column, std::size_t n) {
    column.resize(n);
    return read(column.data(), n * sizeof(T));
  }
  // Reads the stored checksum (not counted in the running one) and compares.
  bool readChecksum(bool& matches) {
    const std::uint64_t expected = hash_;
    std::uint64_t stored = 0;
    if (!read(&stored, sizeof stored)) return false;
    matches = stored == expected;
    return true;
  }
  // True when nothing follows.
  bool atEnd() { return in_.peek() == std::char_traits<char>::eof(); }
  std::uint64_t count() const { return count_; }

 private:
  std::istream& in_;
  std::uint64_t count_ = 0;
  std::uint64_t hash_ = kFnvOffset;
};

// Reads values out of an in-memory header body; every get fails once the body is used up.
class HeaderParser {
 public:
  explicit HeaderParser(const std::string& body) : body_(body) {}
  template <class T>
  T get() {
    T v{};
    if (body_.size() - at_ < sizeof v) throw std::runtime_error(kBinaryHeaderSize);
    std::memcpy(&v, body_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  bool used() const { return at_ == body_.size(); }

 private:
  const std::string& body_;
  std::size_t at_ = 0;
};

[[noreturn]] void refuseGrid(int t, const std::string& what) {
  throw std::runtime_error(kBinaryGrids + std::to_string(t) + ", " + what + kBinaryInTheModel);
}

// Compares the grid of the header with the model's, naming the first difference.
void matchGrid(HeaderParser& header, const LinearGrid& grid, int t, const char* kind) {
  const std::uint32_t nVars = header.get<std::uint32_t>();
  if (nVars != grid.sets.size()) {
    refuseGrid(t, kBinaryGridThe + std::string(kind) + kBinaryGridVariables +
                      std::to_string(nVars) + kBinaryGridVariablesRest +
                      std::to_string(grid.sets.size()));
  }
  for (std::size_t j = 0; j < grid.sets.size(); ++j) {
    const std::vector<double>& set = grid.sets[j];
    const std::string variable = std::string(kind) + kBinaryGridVariable + std::to_string(j);
    const std::uint64_t n = header.get<std::uint64_t>();
    if (n != set.size()) {
      refuseGrid(t, variable + kBinaryGridPoints + std::to_string(n) + kBinaryGridPointsRest +
                        std::to_string(set.size()));
    }
    for (std::size_t k = 0; k < set.size(); ++k) {
      const double v = header.get<double>();
      if (std::memcmp(&v, &set[k], sizeof v) == 0) continue;
      refuseGrid(t, kBinaryGridPoint + std::to_string(k) + kBinaryGridPointOf + variable +
                        kBinaryGridPointIs + printedValue(v) + kBinaryGridPointRest +
                        printedValue(set[k]));
    }
  }
}

// The first impossible field met while reading the rows; reported only once the checksum of
// the rows is known to match.
struct Impossible {
  bool found = false;
  std::string message;
  void note(const char* field, long long i, int t, const std::string& value) {
    if (found) return;
    found = true;
    message = kBinaryImpossible + std::string(field) + kBinaryImpossibleRow + std::to_string(i) +
              kBinaryImpossibleAt + std::to_string(t) + kValueIs + value + ".";
  }
};

// The limits a row's fields are checked against.
struct RowLimits {
  long long states;      // points of the state grid of the row's timestep
  long long decisions;   // points of its decision grid
  long long nextStates;  // points of the largest state grid
  // The lengths of the lists of a row: those of its entry's prototype for decision and state, at
  // most the random variables for random, at most the most state variables of a grid for the
  // lists of next.
  std::uint32_t stateVars;
  std::uint32_t decisionVars;
  std::uint32_t randomVars;
  std::uint32_t nextVars;
};

// A risk is a sum of probabilities, which may exceed 1 by their tolerance (and rounding).
bool isRisk(double r) {
  return r >= 0.0 && r <= 1.0 + kProbabilitySumTolerance;
}

void checkIndex(Impossible& bad, const char* field, long long v, long long points, long long i,
                int t) {
  if (v < -1 || v >= points) bad.note(field, i, t, std::to_string(v));
}

void checkTruth(Impossible& bad, const char* field, std::uint8_t v, long long i, int t) {
  if (v > 1) bad.note(field, i, t, std::to_string(v));
}

void checkFinite(Impossible& bad, const char* field, const std::vector<double>& values, long long i,
                 int t) {
  for (double v : values) {
    if (!std::isfinite(v)) bad.note(field, i, t, printedValue(v));
  }
}

void checkRisks(Impossible& bad, const double* risks, long long i, int t) {
  const char* const columns[] = {kRiskLowColumn, kRiskHighColumn, kRiskInfColumn};
  for (int k = 0; k < 3; ++k) {
    if (!isRisk(risks[k])) bad.note(columns[k], i, t, printedValue(risks[k]));
  }
}

template <class T>
T take(const unsigned char*& at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  at += sizeof v;
  return v;
}

template <class T>
void takeAll(const unsigned char*& at, std::vector<T>& values) {
  for (T& v : values) v = take<T>(at);
}

// Rebuilds a full row from its bytes after the list lengths into p, whose lists have those
// lengths, and checks it.
void takeRow(const unsigned char* at, KeldaSolutionPoint& p, const RowLimits& limits,
             Impossible& bad, long long i, int t) {
  p.decisionIndex = take<std::int64_t>(at);
  p.stateIndex = take<std::int64_t>(at);
  takeAll(at, p.decision);
  takeAll(at, p.state);
  takeAll(at, p.random);
  for (long long& index : p.next.indices) index = take<std::int64_t>(at);
  takeAll(at, p.next.snappedValues);
  takeAll(at, p.next.values);
  p.next.flatIndex = take<std::int64_t>(at);
  p.next.numDims = take<std::int32_t>(at);
  const std::uint8_t below = take<std::uint8_t>(at);
  const std::uint8_t above = take<std::uint8_t>(at);
  const std::uint8_t valid = take<std::uint8_t>(at);
  p.timestep = take<std::int32_t>(at);
  p.value = take<double>(at);
  p.riskLow = take<double>(at);
  p.riskHigh = take<double>(at);
  p.riskInf = take<double>(at);
  const std::uint8_t feasible = take<std::uint8_t>(at);
  p.next.below = below != 0;
  p.next.above = above != 0;
  p.next.valid = valid != 0;
  p.feasible = feasible != 0;
  checkIndex(bad, "decisionIndex", p.decisionIndex, limits.decisions, i, t);
  checkIndex(bad, "stateIndex", p.stateIndex, limits.states, i, t);
  checkIndex(bad, "next.flatIndex", p.next.flatIndex, limits.nextStates, i, t);
  checkTruth(bad, "next.below", below, i, t);
  checkTruth(bad, "next.above", above, i, t);
  checkTruth(bad, "next.valid", valid, i, t);
  checkTruth(bad, "feasible", feasible, i, t);
  checkFinite(bad, "decision", p.decision, i, t);
  checkFinite(bad, "state", p.state, i, t);
  const double risks[] = {p.riskLow, p.riskHigh, p.riskInf};
  checkRisks(bad, risks, i, t);
}

void checkCompact(const CompactRows& rows, const RowLimits& limits, Impossible& bad, int t) {
  const std::uint8_t known =
      CompactRows::kFeasible | (rows.keepsRisks ? 0 : CompactRows::kRisksOne);
  for (long long i = 0; i < rows.size(); ++i) {
    const std::size_t r = static_cast<std::size_t>(i);
    checkIndex(bad, "decisionIndex", rows.decisions[r], limits.decisions, i, t);
    if ((rows.flags[r] & ~known) != 0) bad.note("flags", i, t, std::to_string(rows.flags[r]));
    if (rows.keepsRisks) checkRisks(bad, rows.risks.data() + 3 * r, i, t);
  }
}

[[noreturn]] void refuseCut(std::uint64_t got, std::uint64_t total) {
  throw std::runtime_error(kBinaryCut + std::to_string(got) + kBinaryCutOf + std::to_string(total) +
                           kBinaryBytes);
}

// What the header says, once it matched the table.
struct Header {
  SolutionStorage storage = SolutionStorage::Rows;
  std::vector<bool> keepsRisks;  // per entry t = 0 ... T
};

// The sizes the prefix gives: of the whole file and of the header body.
struct Sizes {
  std::uint64_t file = 0;
  std::uint64_t header = 0;
};

[[noreturn]] void refuseCutHeader(const Reader& reader) {
  throw std::runtime_error(kBinaryCutHeader + std::to_string(reader.count()) +
                           kBinaryCutHeaderRest);
}

Sizes readPrefix(Reader& reader) {
  char magic[kMagicBytes];
  std::uint32_t version = 0;
  std::uint32_t mark = 0;
  Sizes sizes;
  const bool whole = reader.read(magic, kMagicBytes);
  if (reader.count() == 0 ||
      std::memcmp(magic, kBinaryMagic, static_cast<std::size_t>(reader.count())) != 0) {
    throw std::runtime_error(kBinaryNotKelda);
  }
  if (!whole || !reader.read(&mark, sizeof mark)) refuseCutHeader(reader);
  if (mark == kSwappedMark) throw std::runtime_error(kBinaryByteOrder);
  if (mark != kByteOrderMark) throw std::runtime_error(kBinaryNotKelda);
  if (!reader.read(&version, sizeof version)) refuseCutHeader(reader);
  if (version > kSolutionBinaryVersion || version == 0) {
    throw std::runtime_error(kBinaryVersion + std::to_string(version) + kBinaryVersionRest +
                             std::to_string(kSolutionBinaryVersion) + ".");
  }
  if (!reader.read(&sizes.file, sizeof sizes.file) ||
      !reader.read(&sizes.header, sizeof sizes.header)) {
    refuseCutHeader(reader);
  }
  return sizes;
}

std::string readHeaderBody(Reader& reader, std::uint64_t headerBytes) {
  std::string body;
  while (body.size() < headerBytes) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderPiece, headerBytes - body.size()));
    const std::size_t at = body.size();
    body.resize(at + piece);
    if (!reader.read(&body[at], piece)) refuseCutHeader(reader);
  }
  bool matches = false;
  if (!reader.readChecksum(matches)) refuseCutHeader(reader);
  if (!matches) throw std::runtime_error(kBinaryHeaderDamaged);
  return body;
}

Header parseHeader(const std::string& body, const KeldaSolution& table) {
  HeaderParser header(body);
  const std::int32_t nTimesteps = header.get<std::int32_t>();
  if (nTimesteps != table.numTimesteps) {
    throw std::runtime_error(kBinaryTimesteps + std::to_string(nTimesteps) + kBinaryTimestepsRest +
                             std::to_string(table.numTimesteps) + ".");
  }
  const std::int32_t nRandom = header.get<std::int32_t>();
  if (nRandom != table.numRandomVars) {
    throw std::runtime_error(kBinaryRandom + std::to_string(nRandom) + kBinaryRandomRest +
                             std::to_string(table.numRandomVars) + ".");
  }
  const std::uint32_t storage = header.get<std::uint32_t>();
  if (storage != static_cast<std::uint32_t>(SolutionStorage::Rows) &&
      storage != static_cast<std::uint32_t>(SolutionStorage::Compact)) {
    throw std::runtime_error(kBinaryStorage + std::to_string(storage) + ".");
  }
  for (int t = 0; t < table.numTimesteps; ++t) {
    matchGrid(header, table.stateGrids[t], t, "state");
    matchGrid(header, table.decisionGrids[t], t, "decision");
  }
  Header read;
  read.storage = static_cast<SolutionStorage>(storage);
  for (int t = 0; t <= table.numTimesteps; ++t) {
    const std::uint8_t risks = header.get<std::uint8_t>();
    // Only an entry of compact rows can keep risk columns.
    const bool compact = read.storage == SolutionStorage::Compact;
    if (risks > 1 || (risks == 1 && !compact)) throw std::runtime_error(kBinaryHeaderSize);
    read.keepsRisks.push_back(risks == 1);
  }
  if (!header.used()) throw std::runtime_error(kBinaryHeaderSize);
  return read;
}

std::uint32_t mostStateVariables(const KeldaSolution& table) {
  std::size_t most = 0;
  for (int t = 0; t < table.numTimesteps; ++t) {
    most = std::max(most, table.stateGrids[t].sets.size());
  }
  return static_cast<std::uint32_t>(most);
}

long long largestStateGrid(const KeldaSolution& table) {
  long long largest = 0;
  for (int t = 0; t < table.numTimesteps; ++t) {
    largest = std::max(largest, table.stateGrids[t].getCardinality());
  }
  return largest;
}

// Reads n bytes after the first `from` of row, growing it piece by piece as the bytes arrive, so
// that lengths a damaged row claims cost no memory before the bytes are there; false when the
// stream ended first.
bool readGrowing(Reader& reader, std::vector<unsigned char>& row, std::size_t from,
                 std::uint64_t n) {
  std::uint64_t got = 0;
  while (got < n) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderPiece, n - got));
    const std::size_t at = from + static_cast<std::size_t>(got);
    if (row.size() < at + piece) row.resize(at + piece);
    if (!reader.read(row.data() + at, piece)) return false;
    got += piece;
  }
  return true;
}

// Notes the first list of a row whose length the library never gives it (see RowLimits).
void checkLengths(Impossible& bad, ListLengths& lengths, const RowLimits& limits, long long i,
                  int t) {
  const char* const names[kListCount] = {"length of decision",
                                         "length of state",
                                         "length of random",
                                         "length of next.indices",
                                         "length of next.snappedValues",
                                         "length of next.values"};
  const std::uint32_t most[kListCount] = {limits.decisionVars, limits.stateVars, limits.randomVars,
                                          limits.nextVars,     limits.nextVars,  limits.nextVars};
  for (std::size_t k = 0; k < kListCount; ++k) {
    const bool exact = k < 2;
    const bool fits = exact ? lengths.n[k] == most[k] : lengths.n[k] <= most[k];
    if (fits) continue;
    bad.note(names[k], i, t, std::to_string(lengths.n[k]));
  }
}

// Reads one full row into p; false when the stream ended first. A row of impossible lengths is
// read whole (to reach the checksum) but not kept.
bool readFullRow(Reader& reader, std::vector<unsigned char>& row, KeldaSolutionPoint& p,
                 const RowLimits& limits, Impossible& bad, long long i, int t) {
  ListLengths lengths;
  if (!reader.read(lengths.n, sizeof lengths.n)) return false;
  checkLengths(bad, lengths, limits, i, t);
  const std::uint64_t rest = kFixedRowBytes - sizeof lengths.n + lengths.bytes();
  if (!readGrowing(reader, row, 0, rest)) return false;
  if (bad.found) return true;
  p.decision.resize(lengths.n[0]);
  p.state.resize(lengths.n[1]);
  p.random.resize(lengths.n[2]);
  p.next.indices.resize(lengths.n[3]);
  p.next.snappedValues.resize(lengths.n[4]);
  p.next.values.resize(lengths.n[5]);
  takeRow(row.data(), p, limits, bad, i, t);
  return true;
}

// Reads the rows of entry t into the fresh table; false when the stream ended first.
bool readEntry(Reader& reader, KeldaSolution& fresh, int t, bool keepsRisks,
               const RowLimits& limits, Impossible& bad, std::vector<unsigned char>& row) {
  KeldaSolutionAtTime& atTime = fresh.timesteps[static_cast<std::size_t>(t)];
  const std::size_t n = static_cast<std::size_t>(atTime.rowCount());
  if (atTime.storage == SolutionStorage::Compact) {
    CompactRows& rows = atTime.compact;
    rows.keepsRisks = keepsRisks;
    if (!keepsRisks) rows.risks.clear();
    const bool whole = reader.readColumn(rows.values, n) && reader.readColumn(rows.decisions, n) &&
                       reader.readColumn(rows.flags, n) &&
                       (!keepsRisks || reader.readColumn(rows.risks, 3 * n));
    if (whole) checkCompact(rows, limits, bad, t);
    return whole;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!readFullRow(reader, row, atTime.points[i], limits, bad, static_cast<long long>(i), t)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void loadSolutionBinary(KeldaSolution& table, std::istream& in) {
  if (table.timesteps.empty() || table.rowCount(0) == 0 || table.numTimesteps < 1 ||
      table.timesteps.size() != static_cast<std::size_t>(table.numTimesteps) + 1) {
    throw std::runtime_error(kLoadUnfilled);
  }
  Reader reader(in);
  const Sizes sizes = readPrefix(reader);
  const std::string body = readHeaderBody(reader, sizes.header);
  const Header header = parseHeader(body, table);

  KeldaSolution fresh;
  fresh.storage = header.storage;
  fresh.resize(table.numTimesteps, table.stateGrids, table.decisionGrids, table.numRandomVars,
               table.salvageValue);
  Impossible bad;
  std::vector<unsigned char> row;
  const long long nextStates = largestStateGrid(table);
  const std::uint32_t nextVars = mostStateVariables(table);
  for (int t = 0; t <= table.numTimesteps; ++t) {
    const int g = t % table.numTimesteps;
    const KeldaSolutionPoint& prototype = fresh.timesteps[static_cast<std::size_t>(t)].prototype;
    const RowLimits limits{table.stateGrids[g].getCardinality(),
                           table.decisionGrids[g].getCardinality(),
                           nextStates,
                           static_cast<std::uint32_t>(prototype.state.size()),
                           static_cast<std::uint32_t>(prototype.decision.size()),
                           static_cast<std::uint32_t>(std::max(0, table.numRandomVars)),
                           nextVars};
    const bool keepsRisks = header.keepsRisks[static_cast<std::size_t>(t)];
    if (!readEntry(reader, fresh, t, keepsRisks, limits, bad, row)) {
      refuseCut(reader.count(), sizes.file);
    }
  }
  bool matches = false;
  if (!reader.readChecksum(matches)) refuseCut(reader.count(), sizes.file);
  if (!matches) throw std::runtime_error(kBinaryRowsDamaged);
  if (reader.count() != sizes.file) throw std::runtime_error(kBinarySizeMismatch);
  if (!reader.atEnd()) {
    throw std::runtime_error(kBinaryLonger + std::to_string(sizes.file) + kBinaryBytes);
  }
  if (bad.found) throw std::runtime_error(bad.message);
  fresh.useStorage(table.storage);
  table.timesteps = std::move(fresh.timesteps);
}
