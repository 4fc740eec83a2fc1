// The exact binary solution: every field of every row back bit for bit in both storages, the
// refusal of every damaged or foreign file with its message, files chosen by their name, and
// execute's warm start refusing a table of values that are not finite.
#include "SolutionBinary.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "SolutionFiles.h"
#include "support/CaseNames.h"
#include "support/Messages.h"
#include "support/Processes.h"
#include "support/RandomModels.h"
#include "support/TempFiles.h"

namespace {

// Shared by the fixtures and the refusal cases below. No comparison with == can match a NaN, not
// even with itself, which is why the checks in this suite go through bitsEqual.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kLowest = -std::numeric_limits<double>::max();

// Compares the stored bytes rather than the numbers: a NaN equals itself if its payload is the
// same, and -0.0 differs from 0.0. With == both cases would come out the other way round.
bool bitsEqual(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The sizes are compared first because the loop indexes b up to the size of a. Two empty lists
// count as equal.
bool bitsEqual(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!bitsEqual(a[k], b[k])) return false;
  }
  return true;
}

// The first field in which the two points differ, bit for bit; empty when none.
std::string fieldDifference(const KeldaSolutionPoint& a, const KeldaSolutionPoint& b) {
  if (a.decisionIndex != b.decisionIndex) return "decisionIndex";
  if (a.stateIndex != b.stateIndex) return "stateIndex";
  if (!bitsEqual(a.decision, b.decision)) return "decision";
  if (!bitsEqual(a.state, b.state)) return "state";
  if (!bitsEqual(a.random, b.random)) return "random";
  if (a.next.indices != b.next.indices) return "next.indices";
  if (!bitsEqual(a.next.snappedValues, b.next.snappedValues)) return "next.snappedValues";
  if (!bitsEqual(a.next.values, b.next.values)) return "next.values";
  if (a.next.flatIndex != b.next.flatIndex) return "next.flatIndex";
  if (a.next.numDims != b.next.numDims) return "next.numDims";
  if (a.next.below != b.next.below || a.next.above != b.next.above) return "next.below/above";
  if (a.next.valid != b.next.valid) return "next.valid";
  if (a.timestep != b.timestep) return "timestep";
  if (!bitsEqual(a.value, b.value)) return "value";
  if (!bitsEqual(a.riskLow, b.riskLow) || !bitsEqual(a.riskHigh, b.riskHigh) ||
      !bitsEqual(a.riskInf, b.riskInf)) {
    return "risks";
  }
  if (a.feasible != b.feasible) return "feasible";
  return "";
}

// The first row (and field) in which the tables differ; empty when none. Compact tables are also
// compared column by column.
std::string tableDifference(const KeldaSolution& a, const KeldaSolution& b) {
  if (a.timesteps.size() != b.timesteps.size()) return "number of timesteps";
  for (std::size_t t = 0; t < a.timesteps.size(); ++t) {
    const KeldaSolutionAtTime& x = a.timesteps[t];
    const KeldaSolutionAtTime& y = b.timesteps[t];
    const std::string at = "timestep " + std::to_string(t);
    // Must come before the row loop: with unequal row counts, the loop would ask b for rows it
    // does not have.
    if (x.storage != y.storage || x.rowCount() != y.rowCount()) return at + " layout";
    // The compact columns are compared directly as well as through row() below, so a difference in
    // how they are held shows even where the points read from them agree.
    if (x.storage == SolutionStorage::Compact &&
        (!bitsEqual(x.compact.values, y.compact.values) ||
         x.compact.decisions != y.compact.decisions || x.compact.flags != y.compact.flags ||
         !bitsEqual(x.compact.risks, y.compact.risks) ||
         x.compact.keepsRisks != y.compact.keepsRisks)) {
      return at + " columns";
    }
    for (long long i = 0; i < x.rowCount(); ++i) {
      const std::string field =
          fieldDifference(a.row(static_cast<int>(t), i), b.row(static_cast<int>(t), i));
      if (!field.empty()) return at + ", row " + std::to_string(i) + ": " + field;
    }
  }
  return "";
}

// The string holds raw bytes, zeros included, so its size() is the length of the file; treating it
// as a C string would cut it at the first zero.
std::string binaryOf(const KeldaSolution& table) {
  std::ostringstream out;
  saveSolutionBinary(table, out);
  return out.str();
}

// Loads the bytes into a fresh table sized as model's.
KeldaSolution reloaded(const KeldaModel& m, const std::string& bytes) {
  KeldaSolution table;
  table.storage = m.solution.storage;
  table.resize(static_cast<int>(m.numTimesteps), m.stateGrids, m.decisionGrids,
               static_cast<int>(m.numRandomVars), m.salvageValue);
  std::istringstream in(bytes);
  loadSolutionBinary(table, in);
  return table;
}

// Every table a solve of a random model leaves, in either storage, with NaN, infinities, the
// worst values and edited decisions and next states, reads back bit for bit.
TEST(SolutionBinaryTest, RandomModelsReadBackBitForBit) {
  // 2 storages times 150 seeds gives 300 solves. Both the model and its process are drawn from
  // seeds, so the seed in a failure message is enough to run the same case again.
  for (SolutionStorage storage : {SolutionStorage::Rows, SolutionStorage::Compact}) {
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
      RandomModel drawn = randomModel(seed);
      KeldaModel& m = drawn.model;
      // Switched before the solve, so that the solve itself fills the table in the storage under
      // test rather than having its result converted afterwards.
      m.solution.useStorage(storage);
      ChaosProcess process(drawn.processSeed, m.director->worstValue,
                           static_cast<int>(m.numTimesteps));
      m.solve(process);
      EXPECT_EQ(tableDifference(reloaded(m, binaryOf(m.solution)), m.solution), "")
          << "model " << seed << " (" << drawn.description << "), storage "
          << static_cast<int>(storage);
    }
  }
}

// T = 2, states 0, 0.5, 1, decisions 0 ... 2 in 5 points, one random variable.
KeldaSolution smallTable(SolutionStorage storage = SolutionStorage::Rows) {
  KeldaSolution table;
  table.storage = storage;
  table.resize(2, gridSet({LinearSpace(0, 1, 3)}), gridSet({LinearSpace(0, 2, 5)}), 1, 0.0);
  return table;
}

// Rows holding the values a solve may leave that no text keeps exactly.
KeldaSolution oddTable(SolutionStorage storage) {
  // Fills the 9 rows with values that are hard to keep yet allowed in a file: the state, decision,
  // indices and risks stay within the limits the loader enforces, while value, random and
  // next.values range over NaN and the infinities. The refusal cases rely on this, since each of
  // them breaks just one thing in an otherwise acceptable table.
  KeldaSolution table = smallTable(storage);
  std::uint64_t payload = 0x7FF800000000BEEFull;
  double nanWithPayload;
  // Copies the bit pattern as it is; assigning the integer to the double would convert its numeric
  // value instead. The nonzero low bits reveal a reader that replaces any NaN by the default one.
  std::memcpy(&nanWithPayload, &payload, sizeof payload);
  // Each entry catches a different loss: -0.0 equals 0.0 under ==, 1/3 has no finite decimal form,
  // and 5e-324 is the smallest positive double, which vanishes where subnormals are flushed to
  // zero.
  const double values[] = {kLowest, nanWithPayload, kInf, -kInf, -0.0, 1.0 / 3.0, 5e-324, 1e300};
  for (int t = 0; t <= 2; ++t) {
    for (long long i = 0; i < 3; ++i) {
      KeldaSolutionPoint p = table.row(t, i);
      // 3 * t + i numbers the rows 0 to 8, so each of the eight values is used; row 2 of timestep
      // 2 is number 8 and wraps round to kLowest.
      p.value = values[(3 * t + i) % 8];
      // t + i is at most 4, so the index stays among the 5 decision points. An index of 5 is
      // refused, as DecisionIndexBeyondTheGrid shows.
      p.decisionIndex = (t + i) % 5;
      p.stateIndex = i;
      p.decision = {0.5 * static_cast<double>(p.decisionIndex)};
      p.state = {0.5 * static_cast<double>(i)};
      // Rows 0, 1 and 2 get the NaN, inf and -inf. These are accepted here, whereas the same
      // values in state or decision are refused.
      p.random = {values[(i + 1) % 8]};
      p.next.values = {values[(t + 2) % 8]};
      // Row 0 gets -1, together with valid false and below true, so a next state off the grid is
      // written and read back too.
      p.next.indices = {i - 1};
      p.next.snappedValues = {0.5};
      p.next.flatIndex = i - 1;
      p.next.valid = i != 0;
      p.next.below = i == 0;
      // The risks must lie between 0 and 1. riskLow takes 0, 0.1 and 0.2, and riskInf sits exactly
      // on the upper bound, which must still be accepted.
      p.riskLow = 0.1 * static_cast<double>(i);
      p.riskHigh = 1.0 / 7.0;
      p.riskInf = 1.0;
      p.feasible = i != 1;
      // row() returned a point that was edited apart from the table, so it has to be put back, and
      // each storage has its own way of taking it.
      if (storage == SolutionStorage::Compact) {
        table[t].compact.store(i, p);
      } else {
        table[t][i] = p;
      }
    }
  }
  return table;
}

TEST(SolutionBinaryTest, OddValuesReadBackBitForBitInBothStorages) {
  for (SolutionStorage storage : {SolutionStorage::Rows, SolutionStorage::Compact}) {
    const KeldaSolution written = oddTable(storage);
    // The table read into is fresh and has only the shape in common with the one written, so
    // whatever matches afterwards came from the file.
    KeldaSolution read = smallTable(storage);
    std::istringstream in(binaryOf(written));
    loadSolutionBinary(read, in);
    EXPECT_EQ(tableDifference(read, written), "") << static_cast<int>(storage);
  }
}

// A file of one storage read into a table of the other is laid out anew, as useStorage does.
TEST(SolutionBinaryTest, AFileOfTheOtherStorageIsLaidOutInTheTablesStorage) {
  KeldaSolution rows = oddTable(SolutionStorage::Rows);
  KeldaSolution compact = rows;
  // The expected result comes from useStorage on a copy of the same table, so the loader's
  // conversion is held to the one the library already has.
  compact.useStorage(SolutionStorage::Compact);
  KeldaSolution intoCompact = smallTable(SolutionStorage::Compact);
  std::istringstream fromRows(binaryOf(rows));
  loadSolutionBinary(intoCompact, fromRows);
  EXPECT_EQ(tableDifference(intoCompact, compact), "");

  KeldaSolution intoRows = smallTable();
  std::istringstream fromCompact(binaryOf(compact));
  loadSolutionBinary(intoRows, fromCompact);
  // Starts from compact and not from rows: whatever the step into Compact changes is then on both
  // sides, and only the way back is compared.
  KeldaSolution expected = compact;
  expected.useStorage(SolutionStorage::Rows);
  EXPECT_EQ(tableDifference(intoRows, expected), "");
}

// The layout of the fixture's file: 32 bytes of prefix, the header body, its checksum, the rows
// and the checksum of the whole.
const std::size_t kPrefix = 32;

// 64-bit FNV-1a over the first n bytes: xor first, then multiply, with the product wrapping modulo
// 2^64. The cast matters: a plain char of 0x80 or above may be negative, and its sign extension
// would alter the upper bits of the hash. n must not exceed the size of bytes.
std::uint64_t fnv(const std::string& bytes, std::size_t n) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t k = 0; k < n; ++k) {
    hash ^= static_cast<unsigned char>(bytes[k]);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The length of the header body is the last 8 of the prefix's 32 bytes, at offset 24, and is 191
// in the fixture. memcpy is used because the bytes need not be aligned for a 64-bit read.
std::size_t headerBytes(const std::string& bytes) {
  std::uint64_t n;
  std::memcpy(&n, bytes.data() + 24, sizeof n);
  return static_cast<std::size_t>(n);
}

// Writes both checksums anew, so that an edit is judged by the checks after them.
void reseal(std::string& bytes) {
  const std::size_t header = kPrefix + headerBytes(bytes);
  const std::uint64_t headerSum = fnv(bytes, header);
  std::memcpy(&bytes[header], &headerSum, sizeof headerSum);
  const std::uint64_t sum = fnv(bytes, bytes.size() - 8);
  std::memcpy(&bytes[bytes.size() - 8], &sum, sizeof sum);
}

// The width written is that of T, so callers name it: a bare literal would be an int and fill only
// 4 bytes of an 8-byte field. There is no bounds check; at plus the size of T must lie within
// bytes.
template <class T>
void put(std::string& bytes, std::size_t at, T v) {
  std::memcpy(&bytes[at], &v, sizeof v);
}

// The fixture's file is 32 + 191 + 8 bytes of prefix, header and its checksum, 9 rows of 140
// bytes and 8 bytes of checksum: 1499 bytes.
const std::size_t kFileBytes = 1499;

// One way to be refused. A fault set by before goes through the writer and so carries valid
// checksums; a fault set by edit damages the finished bytes and needs reseal to get past the
// checksums; into leaves the file whole and changes the table it must fit.
struct RefusalCase {
  const char* name;
  // Changes the fixture's table before it is written; null for none.
  std::function<void(KeldaSolution&)> before;
  // Changes the bytes written; null for none.
  std::function<void(std::string&)> edit;
  // The table read into; null for the fixture's shape.
  std::function<KeldaSolution()> into;
  // Compared as a whole, so rewording a message in the loader means changing it here too.
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would dump the raw bytes of the struct.
void PrintTo(const RefusalCase& row, std::ostream* out) {
  *out << row.name;
}

// A table to read into whose shape differs from the fixture's. The defaults are the fixture's own
// horizon and random variables, so a case spells out only what it changes.
KeldaSolution tableOn(LinearGrids states, LinearGrids decisions, int horizon = 2,
                      int randomVars = 1) {
  KeldaSolution table;
  table.resize(horizon, states, decisions, randomVars, 0.0);
  return table;
}

class SolutionBinaryRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SolutionBinaryRefusalTest, RefusesAndLeavesTheTableAsItWas) {
  const RefusalCase& row = GetParam();
  // Written in full rows in each case, because the offsets used by the edits hold for that layout
  // only.
  KeldaSolution written = oddTable(SolutionStorage::Rows);
  if (row.before) row.before(written);
  std::string bytes = binaryOf(written);
  // The edits are placed in the fixture's layout.
  if (row.edit) {
    // If the format grows or shrinks, the fixed offsets would hit other fields and the cases would
    // test something else. ASSERT ends the test here instead of letting that pass unnoticed.
    ASSERT_EQ(bytes.size(), kFileBytes);
  }
  if (row.edit) row.edit(bytes);
  KeldaSolution read = row.into ? row.into() : smallTable();
  // Copied before the load, so the last check shows that a refusal is all or nothing: even a fault
  // in the very last row must be found before any earlier row is put into the table.
  const KeldaSolution untouched = read;
  std::istringstream in(bytes);
  EXPECT_EQ(runtimeErrorOf([&] { loadSolutionBinary(read, in); }), row.message);
  EXPECT_EQ(tableDifference(read, untouched), "");
}

// Both texts stop in mid-sentence. A case appends its own place, so kGrids + "1, decision variable
// 0 ..." reads as one message about timestep 1.
const std::string kGrids = "The binary solution does not fit the model's grids: at timestep ";
const std::string kImpossible = "The binary solution holds an impossible row: ";

INSTANTIATE_TEST_SUITE_P(
    Files, SolutionBinaryRefusalTest,
    ::testing::Values(
        RefusalCase{"Empty", nullptr, [](std::string& b) { b.clear(); }, nullptr,
                    "The data is not a kelda binary solution."},
        RefusalCase{"OtherMagic", nullptr, [](std::string& b) { b[3] = 'x'; }, nullptr,
                    "The data is not a kelda binary solution."},
        RefusalCase{"Text", nullptr, [](std::string& b) { b = " Time\tstate_0\n0\t0\n"; },
                    nullptr, "The data is not a kelda binary solution."},
        RefusalCase{"OtherByteOrder", nullptr,
                    [](std::string& b) { put<std::uint32_t>(b, 8, 0x04030201u); }, nullptr,
                    "The binary solution was written with the other byte order; this machine "
                    "cannot read it."},
        RefusalCase{"NewerVersion", nullptr, [](std::string& b) { put<std::uint32_t>(b, 12, 2); },
                    nullptr,
                    "The binary solution has format version 2; this library reads versions 1 to "
                    "1."},
        RefusalCase{"CutInThePrefix", nullptr, [](std::string& b) { b.resize(10); }, nullptr,
                    "The binary solution is cut short: it ends after 10 bytes, inside its "
                    "header."},
        RefusalCase{"CutInTheHeader", nullptr, [](std::string& b) { b.resize(60); }, nullptr,
                    "The binary solution is cut short: it ends after 60 bytes, inside its "
                    "header."},
        RefusalCase{"CutInTheRows", nullptr, [](std::string& b) { b.resize(1000); }, nullptr,
                    "The binary solution is cut short: it holds 1000 of its 1499 bytes."},
        RefusalCase{"CutInTheChecksum", nullptr, [](std::string& b) { b.pop_back(); }, nullptr,
                    "The binary solution is cut short: it holds 1498 of its 1499 bytes."},
        RefusalCase{"LongerThanItsRows", nullptr, [](std::string& b) { b.push_back('\n'); },
                    nullptr, "The binary solution holds more than its 1499 bytes."},
        RefusalCase{"HeaderByteFlipped", nullptr, [](std::string& b) { b[kPrefix + 20] ^= 1; },
                    nullptr,
                    "The binary solution is damaged: the checksum of its header does not match "
                    "its contents."},
        RefusalCase{"RowByteFlipped", nullptr, [](std::string& b) { b[600] ^= 0x10; }, nullptr,
                    "The binary solution is damaged: the checksum of its rows does not match its "
                    "contents."},
        RefusalCase{"OtherFileSize", nullptr,
                    [](std::string& b) {
                      // The prefix now claims 1507 bytes while 1499 are there. The expected
                      // message is about the rows' size and not about a file cut short, so the
                      // size is checked against the layout before it is checked against the data.
                      // Without reseal the header's checksum would refuse the file first.
                      put<std::uint64_t>(b, 16, kFileBytes + 8);
                      reseal(b);
                    },
                    nullptr, "The binary solution's rows do not take the size its prefix gives."},
        RefusalCase{"RiskColumnsForFullRows", nullptr,
                    [](std::string& b) {
                      // The last byte of the header body, at 32 + 191 - 1 = 222. The fixture has
                      // full rows, for which a mark for risk columns makes no sense.
                      b[kPrefix + headerBytes(b) - 1] = 1;  // the risk mark of entry 2
                      reseal(b);
                    },
                    nullptr, "The binary solution's header is malformed."},
        RefusalCase{"UnknownStorage", nullptr,
                    [](std::string& b) {
                      // The storage code is a 32-bit number 8 bytes into the header body, at
                      // offset 40 of the file.
                      put<std::uint32_t>(b, kPrefix + 8, 3);
                      reseal(b);
                    },
                    nullptr, "The binary solution has an unknown storage 3."},
        RefusalCase{"MoreTimesteps", nullptr, nullptr,
                    [] {
                      return tableOn(gridSet({LinearSpace(0, 1, 3)}),
                                     gridSet({LinearSpace(0, 2, 5)}), 3);
                    },
                    "The binary solution holds 2 timesteps; the model has 3."},
        RefusalCase{"NoRandomVariables", nullptr, nullptr,
                    [] {
                      return tableOn(gridSet({LinearSpace(0, 1, 3)}),
                                     gridSet({LinearSpace(0, 2, 5)}), 2, 0);
                    },
                    "The binary solution is sized for 1 random variables; the model for 0."},
        RefusalCase{"TwoStateVariables", nullptr, nullptr,
                    [] {
                      // The number of variables is compared before any of their points, so the
                      // message gives the counts 1 and 2.
                      return tableOn(gridSet({LinearSpace(0, 1, 3), LinearSpace(0, 1, 2)}),
                                     gridSet({LinearSpace(0, 2, 5)}));
                    },
                    kGrids + "0, the state grid has 1 variables in the file and 2 in the model."},
        RefusalCase{"MoreStatePoints", nullptr, nullptr,
                    [] {
                      // Four points from 0 to 1 also move point 1, but the number of points is
                      // compared first and is what the message reports.
                      return tableOn(gridSet({LinearSpace(0, 1, 4)}),
                                     gridSet({LinearSpace(0, 2, 5)}));
                    },
                    kGrids + "0, state variable 0 has 3 points in the file and 4 in the model."},
        RefusalCase{"OtherStatePoints", nullptr, nullptr,
                    [] {
                      // The points are 0, 1, 2 against the file's 0, 0.5, 1. Point 0 agrees, so
                      // the first one named is point 1, with 0.5 in the file and 1 in the model.
                      return tableOn(gridSet({LinearSpace(0, 2, 3)}),
                                     gridSet({LinearSpace(0, 2, 5)}));
                    },
                    kGrids + "0, point 1 of state variable 0 is 0.5 in the file and 1 in the "
                             "model."},
        RefusalCase{"OtherDecisionsAtTimestepOne", nullptr, nullptr,
                    [] {
                      // The second space applies from timestep 1. Timestep 0 still fits, which
                      // shows that the grids are compared for each timestep and not just for the
                      // first.
                      LinearGrids decisions = gridSet({LinearSpace(0, 2, 5)});
                      decisions.addSpace(LinearGrid({LinearSpace(0, 2, 3)}));
                      return tableOn(gridSet({LinearSpace(0, 1, 3)}), decisions);
                    },
                    kGrids + "1, decision variable 0 has 5 points in the file and 3 in the "
                             "model."},
        RefusalCase{"RiskNotANumber",
                    [](KeldaSolution& t) { t[0][1].riskLow = kNaN; }, nullptr, nullptr,
                    kImpossible + "RiskLowState of row 1 of timestep 0 is nan."},
        RefusalCase{"RiskAboveOne", [](KeldaSolution& t) { t[2][0].riskInf = 1.5; }, nullptr,
                    nullptr, kImpossible + "RiskInfValue of row 0 of timestep 2 is 1.5."},
        RefusalCase{"StateInfinite", [](KeldaSolution& t) { t[1][2].state[0] = -kInf; },
                    nullptr, nullptr, kImpossible + "state of row 2 of timestep 1 is -inf."},
        RefusalCase{"DecisionNotANumber", [](KeldaSolution& t) { t[1][0].decision[0] = kNaN; },
                    nullptr, nullptr, kImpossible + "decision of row 0 of timestep 1 is nan."},
        RefusalCase{"DecisionIndexBeyondTheGrid",
                    [](KeldaSolution& t) { t[0][2].decisionIndex = 5; }, nullptr, nullptr,
                    kImpossible + "decisionIndex of row 2 of timestep 0 is 5."},
        RefusalCase{"StateIndexBelowNone", [](KeldaSolution& t) { t[0][0].stateIndex = -2; },
                    nullptr, nullptr, kImpossible + "stateIndex of row 0 of timestep 0 is -2."},
        RefusalCase{"MoreRandomValues",
                    [](KeldaSolution& t) { t[1][2].random = {1.0, 2.0}; }, nullptr, nullptr,
                    kImpossible + "length of random of row 2 of timestep 1 is 2."},
        RefusalCase{"StateOfTwoValues",
                    [](KeldaSolution& t) { t[0][1].state = {0.5, 0.5}; }, nullptr, nullptr,
                    kImpossible + "length of state of row 1 of timestep 0 is 2."},
        RefusalCase{"FeasibleNotATruth", nullptr,
                    [](std::string& b) {
                      // The rows end where the 8-byte checksum begins, so this is byte 1490. Only
                      // 0 and 1 are accepted as a truth.
                      b[kFileBytes - 8 - 1] = 2;  // feasible of the last row
                      reseal(b);
                    },
                    nullptr, kImpossible + "feasible of row 2 of timestep 2 is 2."}),
    CaseName());

// A row keeps the lengths of its own lists (a solve gives a row the random values of its
// realisation, which may be fewer than the random variables).
TEST(SolutionBinaryTest, RowsWithShorterListsReadBackAndUnsizedTablesAreRefused) {
  KeldaSolution table = oddTable(SolutionStorage::Rows);
  // Shorter lists are allowed, whereas MoreRandomValues above is refused for a longer one: the
  // number of random variables is an upper limit for a row and not its exact length.
  table[1][2].random.clear();
  table[2][0].next.values.clear();
  KeldaSolution read = smallTable();
  std::istringstream in(binaryOf(table));
  loadSolutionBinary(read, in);
  EXPECT_EQ(tableDifference(read, table), "");
  // Never resized, so it has no timesteps or grids to write or to check a file against; saving and
  // loading both refuse it.
  KeldaSolution unsized;
  std::ostringstream out;
  EXPECT_EQ(runtimeErrorOf([&] { saveSolutionBinary(unsized, out); }),
            "To print the DP solution, it must be filled.");
  // A second stream over the same bytes, because the first load has already consumed the other
  // one.
  std::istringstream again(binaryOf(table));
  EXPECT_EQ(runtimeErrorOf([&] { loadSolutionBinary(unsized, again); }),
            "To load the DP solution, it must be filled.");
}

// States 0 ... 4, releases 0 ... 2 (next = state - release, stage = release * (1 + state / 100)),
// 3 timesteps, up to 3 sweeps; one trace from state 4.
KeldaModel releasesModel() {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 4, 5)}), gridSet({LinearSpace(0, 2, 3)}), 3,
               noConstraints());
  m.numIterations = 3;
  m.discount = 0.5;
  m.numTraces = 1;
  m.numTraceTimesteps = 3;
  m.initialState = {4};
  // One series for the single trace, with one entry for each of its 3 timesteps; the sizes must
  // follow numTraces and numTraceTimesteps above.
  m.randomTimeseries.resize(1);
  m.randomTimeseries[0].resize(3, 0);
  prepare(m);
  return m;
}

TEST(SolutionBinaryTest, FilesAreChosenByTheirNameOrTheFormat) {
  // Only the ending ".kbin" counts, dot included: one in the middle of the name does not, nor does
  // a bare "kbin".
  EXPECT_TRUE(isBinarySolutionPath("run/solution.kbin"));
  EXPECT_FALSE(isBinarySolutionPath("solution.kbin.txt"));
  EXPECT_FALSE(isBinarySolutionPath("kbin"));
  // A format that is asked for wins over the name in both directions; the name decides only under
  // ByExtension.
  EXPECT_EQ(solutionFormatOf("a.kbin", SolutionFormat::Text), SolutionFormat::Text);
  EXPECT_EQ(solutionFormatOf("a.txt", SolutionFormat::Binary), SolutionFormat::Binary);
  EXPECT_EQ(solutionFormatOf("a.txt", SolutionFormat::ByExtension), SolutionFormat::Text);

  KeldaModel m = releasesModel();
  Releases process;
  m.solve(process);
  const std::string binary = testFile("solution.kbin");
  const std::string text = testFile("solution.txt");
  const std::string forced = testFile("binary.txt");
  // The text sets the Time of every row first (see KeldaSolution::save).
  m.saveSolution(text);
  m.saveSolution(binary);
  m.saveSolution(forced, SolutionFormat::Binary);
  // binaryOf reads the table as it is now, after the text was saved, so its Time agrees with the
  // one in both files. Saving the text after the binary files would change the table behind them
  // and break the comparison.
  EXPECT_EQ(fileText(binary), binaryOf(m.solution));
  EXPECT_EQ(fileText(forced), binaryOf(m.solution));
  std::ostringstream saved;
  m.saveSolution(saved, 0);
  EXPECT_EQ(fileText(text), saved.str());

  KeldaModel other = releasesModel();
  // The name ends in .txt although the contents are binary, so the format has to be given; by its
  // name it would be read as text.
  EXPECT_TRUE(other.loadSolution(forced, SolutionFormat::Binary));
  EXPECT_EQ(tableDifference(other.solution, m.solution), "");
  EXPECT_EQ(runtimeErrorOf([&] { other.loadSolution(text, SolutionFormat::Binary); }),
            "The data is not a kelda binary solution.");
  const std::string missing = testFile("missing.kbin");
  EXPECT_EQ(runtimeErrorOf([&] { other.loadSolution(missing); }),
            "Cannot read " + missing + ": No such file or directory.");
  // The expectations above do not end the test when they fail, so the files are removed in that
  // case too.
  for (const std::string& f : {binary, text, forced}) std::remove(f.c_str());
}

std::string tracesOf(KeldaModel& m) {
  std::ostringstream out;
  m.saveTraces(out, 0);
  return out.str();
}

// execute writes a ".kbin" solution in the binary form and reuses it exactly; a damaged one is
// refused with a warning and solved instead.
TEST(SolutionBinaryTest, ExecuteWritesAndReusesABinarySolutionByItsName) {
  const std::string solution = testFile("solution.kbin");
  const std::string errors = testFile("errors.txt");
  const std::string traces = testFile("traces.txt");
  KeldaModel solved = releasesModel();
  Releases process;
  // Compared with the later calls in this test, only the first two flags differ: this one solves
  // and writes the file, the later ones read it back.
  solved.execute(process, false, true, false, false, solution.c_str(), errors.c_str(),
                 traces.c_str());
  EXPECT_EQ(fileText(solution), binaryOf(solved.solution));

  KeldaModel reused = releasesModel();
  // An empty stderr is what proves the reuse. The same model solved again would give the same
  // table and traces, so the comparisons below could not tell a load from a silent new solve.
  testing::internal::CaptureStderr();
  reused.execute(process, true, false, false, false, solution.c_str(), errors.c_str(),
                 traces.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(tableDifference(reused.solution, solved.solution), "");
  EXPECT_EQ(tracesOf(reused), tracesOf(solved));

  std::string damaged = fileText(solution);
  // The middle of the file lies among the rows, as the warning expected below confirms. A flip
  // inside the header would give the message about the header's checksum instead.
  damaged[damaged.size() / 2] ^= 0x40;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before execute opens it. Binary mode keeps newline bytes from being translated on
  // platforms that do so.
  std::ofstream(solution, std::ios::binary) << damaged;
  KeldaModel resolved = releasesModel();
  testing::internal::CaptureStderr();
  resolved.execute(process, true, false, false, false, solution.c_str(), errors.c_str(),
                   traces.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: The binary solution is damaged: the checksum of its rows does not match "
            "its contents.\nWarning: The stored solution " +
                solution + " did not load whole; solving instead.\n");
  // The damaged run must end with the table of the first solve, so nothing from the refused file
  // has leaked into it.
  EXPECT_EQ(tableDifference(resolved.solution, solved.solution), "");
  for (const std::string& f : {solution, errors, traces}) std::remove(f.c_str());
}

// A warm start from a stored table whose values are NaN would keep them through every sweep
// (and stop after one, its largest change ignoring NaN): it solves from the salvage values
// instead, as a cold start does.
TEST(SolutionBinaryTest, AWarmStartFromValuesThatAreNotFiniteSolvesCold) {
  for (const char* name : {"nan.txt", "nan.kbin"}) {
    const std::string solution = testFile(name);
    const std::string errors = testFile("errors.txt");
    const std::string traces = testFile("traces.txt");
    KeldaModel stored = releasesModel();
    Releases process;
    stored.solve(process);
    // Every value is replaced, and the first, at timestep 0 and state index 0, is the one the
    // warning names. The rest of each row stays as solved, so the file itself loads without
    // complaint and only the warm start objects.
    for (KeldaSolutionAtTime& atTime : stored.solution.timesteps) {
      for (KeldaSolutionPoint& p : atTime.points) p.value = kNaN;
    }
    stored.saveSolution(solution);
    KeldaModel cold = releasesModel();
    cold.solve(process);
    // Saving a text sets the Time of every row, as execute's saving does.
    std::ostringstream text;
    // tableDifference also compares the timestep of each row, so the cold table has to go through
    // a text save exactly when the warm one does. For nan.kbin neither does.
    if (!isBinarySolutionPath(solution)) cold.saveSolution(text, 0);

    KeldaModel warm = releasesModel();
    testing::internal::CaptureStderr();
    // The last flag asks for the warm start; the others are those of the solving call in the test
    // above. The same path serves as the source of the starting values and as the place where the
    // new solution is saved.
    warm.execute(process, false, true, false, true, solution.c_str(), errors.c_str(),
                 traces.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: The stored solution " + solution +
                  " holds a value that is not a finite number (timestep 0, state index 0: nan); "
                  "solving from the salvage values instead.\n")
        << name;
    EXPECT_EQ(tableDifference(warm.solution, cold.solution), "") << name;
    // Equal tables alone would not show how they were reached. Equal errors show that the sweeps
    // ran as in the cold solve, rather than stopping after one.
    EXPECT_EQ(warm.errors, cold.errors) << name;
    for (const std::string& f : {solution, errors, traces}) std::remove(f.c_str());
  }
}

}  // namespace
