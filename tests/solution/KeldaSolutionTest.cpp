/*
 * Checks how a solution table is laid out from its grids, written as tab-separated text and read
 * back. Most tests follow one path: smallTable sizes a table, fillOnGrid fills it, savedText
 * prints it, the text is cut or damaged, and loadInto reads it into a second table while capturing
 * the warning. That second table starts with the salvage value -1, which no written row holds, so
 * rows the load did not reach can be told from rows it read. Parameterised suites cover row
 * limits, misfitting lines, unreadable fields and rounded decisions. The rest covers rebuilding
 * after a stream exception, copies and moves, single timesteps and the memory limit.
 */
#include "KeldaSolution.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/CaseNames.h"
#include "support/Messages.h"

namespace {

// Each LinearSpace is one variable of a single space, and that space serves all timesteps. Tests
// that need grids differing by timestep add the spaces themselves.
LinearGrids gridsOf(std::vector<LinearSpace> spaces) {
  LinearGrids grids;
  grids.addSpace(LinearGrid(spaces));
  return grids;
}

// T = 2, one state variable of 3 points (0, 0.5, 1), one decision variable: 3 timesteps of 3 rows.
KeldaSolution smallTable(double salvage = 0.0) {
  // The decisions are 0, 0.5, 1, 1.5 and 2. The salvage value becomes the value of every row, so a
  // caller can pick one that marks rows as untouched.
  KeldaSolution table;
  table.resize(2, gridsOf({LinearSpace(0, 1, 3)}), gridsOf({LinearSpace(0, 2, 5)}), 1, salvage);
  return table;
}

// Gives the double that a printed number reads back as: 100 / 7 = 14.285714285... becomes
// 14.2857143. Loaded values and risks are compared with this and not with the original double.
double atNineDigits(double v) {
  std::ostringstream s;
  s.precision(9);
  s << v;
  return std::stod(s.str());
}

// getline drops the line ends, and a last line without one still counts, so the result does not
// tell whether the text ended in a line break. Callers that join the lines again have to add them
// back.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Skips the header and strings together the first field of each line, so a whole small table gives
// "000111222". This is unambiguous as long as timesteps have one digit. A line without a tab would
// be added whole, so the message of a limited table has to be removed first.
std::string timeColumn(const std::vector<std::string>& lines) {
  std::string times;
  for (std::size_t i = 1; i < lines.size(); ++i) times += lines[i].substr(0, lines[i].find('\t'));
  return times;
}

TEST(KeldaSolutionTest, ResizeLaysOutTPlusOneTimesteps) {
  KeldaSolution table = smallTable(2.5);
  // T = 2 gives timesteps 0 and 1 with decisions and timestep 2 for the end of the horizon.
  ASSERT_EQ(table.timesteps.size(), 3u);
  for (int t = 0; t <= 2; ++t) {
    ASSERT_EQ(table[t].points.size(), 3u);
    EXPECT_EQ(table[t].prototype.timestep, t);
    for (const KeldaSolutionPoint& p : table[t].points) {
      EXPECT_EQ(p.value, 2.5);
      EXPECT_EQ(p.state.size(), 1u);
      EXPECT_EQ(p.decision.size(), 1u);
      EXPECT_EQ(p.random.size(), 1u);
      // No solve or load has filled the row yet, which -1 records. Its state and decision vectors
      // already have their final sizes.
      EXPECT_EQ(p.stateIndex, -1);
      EXPECT_TRUE(p.feasible);
    }
  }
  EXPECT_EQ(table.maxError(), 0.0);
}

TEST(KeldaSolutionTest, EndOfHorizonUsesTheGridsOfTimestepZero) {
  LinearGrids states;
  states.addSpace(LinearGrid({LinearSpace(0, 1, 4)}));
  // Timestep 0 has one state variable of 4 points, timestep 1 two variables with 2 * 3 = 6
  // combinations. The end of the horizon has no grid of its own: had it taken the last one, it
  // would have 6 rows and two state variables and not 4 and one.
  states.addSpace(LinearGrid({LinearSpace(0, 1, 2), LinearSpace(0, 1, 3)}));
  KeldaSolution table;
  table.resize(2, states, gridsOf({LinearSpace(0, 1, 2)}), 0, 0.0);
  EXPECT_EQ(table[0].points.size(), 4u);
  EXPECT_EQ(table[1].points.size(), 6u);
  EXPECT_EQ(table[1].prototype.state.size(), 2u);
  EXPECT_EQ(table[2].points.size(), 4u);
  EXPECT_EQ(table[2].prototype.state.size(), 1u);
}

TEST(KeldaSolutionTest, RefusesAHorizonWithoutTimesteps) {
  KeldaSolution table;
  EXPECT_EQ(runtimeErrorOf([&] {
              table.resize(0, gridsOf({LinearSpace(0, 1, 2)}), gridsOf({LinearSpace(0, 1, 2)}), 0,
                           0.0);
            }),
            "A solution table needs at least one timestep.");
}

TEST(KeldaSolutionTest, MaxErrorIsTheLargestChangeBetweenTheEnds) {
  KeldaSolution table = smallTable();
  // The changes between timestep 2 and timestep 0 are |3 - 1| = 2 for row 0 and |-5 - 0| = 5 for
  // row 1, so the sign of a change does not count.
  table[0][0].value = 3;
  table[2][0].value = 1;
  table[0][1].value = -5;
  // The NaN stands in the last row, after the 5, so a running maximum that let a NaN replace it
  // would lose the 5 already found.
  table[0][2].value = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(table.maxError(), 5.0);
}

TEST(KeldaSolutionTest, SavesEveryTimestepWithoutALimit) {
  KeldaSolution table = smallTable();
  std::ostringstream out;
  table.save(out, 0);
  const std::vector<std::string> lines = linesOf(out.str());
  // One header line and 3 timesteps of 3 rows.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(
      lines[0],
      " Time\t state_0  \t   dec_0  \t          Value\tRiskLowState\tRiskHighState\tRiskInfValue");
  EXPECT_EQ(timeColumn(lines), "000111222");
  EXPECT_EQ(lines[1], "0\t0\t0\t0\t0\t0\t0");
  // This line is row 1 of timestep 1, whose grid state is 0.5. It prints 0 because an unfilled row
  // is written from its own zeros and not from the grid.
  EXPECT_EQ(lines[5], "1\t0\t0\t0\t0\t0\t0");
}

struct LimitCase {
  const char* name;
  // A limit on the rows of the whole table, not of each timestep. 0 is missing from the cases
  // because it means no limit.
  int maxPrints;
  std::string times;
};

class KeldaSolutionLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(KeldaSolutionLimitTest, RowLimitEndsWithTheMessage) {
  KeldaSolution table = smallTable();
  std::ostringstream out;
  table.save(out, GetParam().maxPrints);
  std::vector<std::string> lines = linesOf(out.str());
  ASSERT_GE(lines.size(), 2u);
  // The message ends the text for each limit in the cases, also for 9, where all 9 rows have been
  // written and none is left out.
  EXPECT_EQ(lines.back(), "Exceeded max prints...");
  lines.pop_back();
  EXPECT_EQ(timeColumn(lines), GetParam().times);
}

// With a limit of 4 the three rows of timestep 0 are followed by one of timestep 1, which shows
// that the count runs on across timesteps. A limit of -1 still lets one row through before the
// message.
INSTANTIATE_TEST_SUITE_P(Limits, KeldaSolutionLimitTest,
                         ::testing::Values(LimitCase{"FourReachTheSecondTimestep", 4, "0001"},
                                           LimitCase{"ThreeFillTheFirstTimestep", 3, "000"},
                                           LimitCase{"NineAreAllRows", 9, "000111222"},
                                           LimitCase{"One", 1, "0"},
                                           LimitCase{"NegativeWritesOneRow", -1, "0"}),
                         CaseName());

TEST(KeldaSolutionTest, UnsizedTablesAreRefused) {
  KeldaSolution table;
  std::ostringstream out;
  EXPECT_EQ(runtimeErrorOf([&] { table.save(out, 0); }),
            "To print the DP solution, it must be filled.");
  // The refusal comes before the header is written, so the stream stays empty.
  EXPECT_EQ(out.str(), "");
  std::istringstream in("x");
  EXPECT_EQ(runtimeErrorOf([&] { table.load(in); }), "To load the DP solution, it must be filled.");
  // A single timestep that was never resized refuses on its own, with the same two messages as the
  // table.
  KeldaSolutionAtTime empty;
  EXPECT_EQ(runtimeErrorOf([&] { empty.save(out, 0, 0, 0); }),
            "To print the DP solution, it must be filled.");
  EXPECT_EQ(runtimeErrorOf([&] { empty.load(in); }), "To load the DP solution, it must be filled.");
}

// Fills the table as a solve would, with values that need all nine significant digits: row i
// of timestep t holds state i of the grid and decision (i + t) mod 5.
void fillOnGrid(KeldaSolution& table) {
  for (int t = 0; t <= 2; ++t) {
    for (long long i = 0; i < 3; ++i) {
      KeldaSolutionPoint& p = table[t][i];
      p.stateIndex = i;
      // The shift by t gives the same state different decisions in different timesteps, so rows
      // mixed up between timesteps would show. Row 2 of timestep 1 takes index 3, the decision
      // 1.5. The largest sum is 2 + 2 = 4, so the remainder never wraps here.
      p.decisionIndex = (i + t) % 5;
      p.state = {0.5 * static_cast<double>(i)};
      p.decision = {0.5 * static_cast<double>(p.decisionIndex)};
      // No two rows share a value. Row 1 of timestep 1 gets 100 / 7 + 4, printed as 18.2857143,
      // which is the text the cases for unreadable fields count columns in.
      p.value = 100.0 / 7.0 + static_cast<double>(t * 3 + i);
      // Load refuses risks outside [0, 1]. The factor keeps the largest of these at 0.25.
      p.riskLow = 0.125 * static_cast<double>(i);
      p.riskHigh = 1.0 / 9.0;
      p.riskInf = 0.5;
    }
  }
}

std::string savedText(KeldaSolution& table, int maxPrints = 0) {
  std::ostringstream out;
  table.save(out, maxPrints);
  return out.str();
}

// Loads the text into the table, returning what load returned and writing what it wrote to
// standard error into warning.
bool loadInto(KeldaSolution& table, const std::string& text, std::string& warning) {
  std::istringstream in(text);
  // The capture is opened just before load and closed just after it, so the string holds what load
  // wrote and nothing else. Google Test allows one capture of a stream at a time, so each has to
  // be fetched before the next begins.
  testing::internal::CaptureStderr();
  const bool complete = table.load(in);
  warning = testing::internal::GetCapturedStderr();
  return complete;
}

// Expects rows before `read` (in table order) to hold the written values and the others the
// salvage value -1 of a fresh table.
void expectRowsRead(const KeldaSolution& read, const KeldaSolution& written, long long rows) {
  for (int t = 0; t <= 2; ++t) {
    for (long long i = 0; i < 3; ++i) {
      SCOPED_TRACE("timestep " + std::to_string(t) + ", row " + std::to_string(i));
      // 3 * t + i is the position in the text, header not counted. With rows = 4, row 0 of
      // timestep 1 (position 3) was read and row 1 (position 4) was not.
      const bool wasRead = 3 * t + i < rows;
      EXPECT_EQ(read[t][i].value, wasRead ? atNineDigits(written[t][i].value) : -1.0);
      EXPECT_EQ(read[t][i].decisionIndex, wasRead ? written[t][i].decisionIndex : -1);
    }
  }
}

TEST(KeldaSolutionTest, RoundTripStoresTheExactGridValues) {
  KeldaSolution written = smallTable();
  fillOnGrid(written);
  // A written value is at least 100 / 7, so -1 cannot be mistaken for one that was read.
  KeldaSolution read = smallTable(-1.0);
  std::string warning;
  EXPECT_TRUE(loadInto(read, savedText(written), warning));
  EXPECT_EQ(warning, "");
  for (int t = 0; t <= 2; ++t) {
    for (long long i = 0; i < 3; ++i) {
      const KeldaSolutionPoint& a = written[t][i];
      const KeldaSolutionPoint& b = read[t][i];
      EXPECT_EQ(b.timestep, t);
      EXPECT_EQ(b.stateIndex, i);
      EXPECT_EQ(b.decisionIndex, a.decisionIndex);
      // States and decisions are compared exactly, as load stores the value of the grid and not
      // the number it parsed. Multiples of 0.5 print without loss; the decisions in sixths further
      // down test the same rule where the text is rounded.
      EXPECT_EQ(b.state, a.state);
      EXPECT_EQ(b.decision, a.decision);
      // Values and risks have no grid to fall back on, so they return at the nine digits of the
      // text, in the first row too.
      EXPECT_EQ(b.value, atNineDigits(a.value));
      EXPECT_EQ(b.riskLow, atNineDigits(a.riskLow));
      EXPECT_EQ(b.riskHigh, atNineDigits(a.riskHigh));
      EXPECT_EQ(b.riskInf, atNineDigits(a.riskInf));
    }
  }
}

// The table of smallTable with its variables named: only the header differs.
TEST(KeldaSolutionTest, ANamedTableDiffersInItsHeaderAloneAndLoadsIntoEitherTable) {
  KeldaSolution unnamed = smallTable();
  fillOnGrid(unnamed);
  KeldaSolution named;
  // A name with a unit gives the heading "storage [hm3]", a name alone gives "release".
  named.resize(2, gridsOf({LinearSpace(0, 1, 3, "storage", "hm3")}),
               gridsOf({LinearSpace(0, 2, 5, "release")}), 1, 0.0);
  fillOnGrid(named);
  const std::vector<std::string> a = linesOf(savedText(unnamed));
  const std::vector<std::string> b = linesOf(savedText(named));
  // A short name is padded on the left to ten characters, the width of the headings state_0 and
  // dec_0 have in an unnamed table. A longer one is written whole and makes its heading wider.
  EXPECT_EQ(b[0],
            " Time\tstorage [hm3]\t   release\t          Value\tRiskLowState\tRiskHighState"
            "\tRiskInfValue");
  EXPECT_EQ(std::vector<std::string>(b.begin() + 1, b.end()),
            std::vector<std::string>(a.begin() + 1, a.end()));
  // Loading skips the header: a stored named table loads whole into an unnamed one and back.
  std::string warning;
  KeldaSolution intoUnnamed = smallTable(-1.0);
  EXPECT_TRUE(loadInto(intoUnnamed, savedText(named), warning));
  KeldaSolution intoNamed;
  // The grids are taken from the named table together with their names, so the header of this
  // table can be compared as well as its rows.
  intoNamed.resize(2, named.stateGrids, named.decisionGrids, 1, -1.0);
  EXPECT_TRUE(loadInto(intoNamed, savedText(unnamed), warning));
  EXPECT_EQ(warning, "");
  EXPECT_EQ(savedText(intoNamed), savedText(named));
}

TEST(KeldaSolutionTest, LoadOfACutTableWarnsAndKeepsTheRest) {
  KeldaSolution written = smallTable();
  fillOnGrid(written);
  KeldaSolution read = smallTable(-1.0);
  std::string warning;
  // A limit of 4 leaves a header, four rows and the closing message. Load takes that message as
  // the end of the text and not as a field that is no number, so the warning counts rows and names
  // no line or column.
  EXPECT_FALSE(loadInto(read, savedText(written, 4), warning));
  EXPECT_EQ(warning,
            "Warning: The solution text ended after 4 of 9 rows; the other rows keep their "
            "previous values.\n");
  expectRowsRead(read, written, 4);
}

TEST(KeldaSolutionTest, LoadOfTextWithAWordWarns) {
  KeldaSolution read = smallTable(-1.0);
  std::string warning;
  // One whole row is followed by a row whose second field is a word. Columns count from 1: the
  // time and its tab take columns 1 and 2, so the word starts at column 3.
  EXPECT_FALSE(loadInto(read, "header\n0\t0\t0\t7\t0\t0\t0\n0\tfive\n", warning));
  EXPECT_EQ(warning,
            "Warning: Line 3, column 3 of the solution text holds \"five\", which is not a number "
            "(timestep 0, state index 1); the 1 rows before it were read, the other rows keep "
            "their previous values.\n");
  EXPECT_EQ(read[0][0].value, 7.0);
  EXPECT_EQ(read[0][1].value, -1.0);
}

// A row whose numbers are all there but whose line has lost its end was cut while it was
// written: its last number may be cut too.
TEST(KeldaSolutionTest, ARowWithoutItsLineEndIsCut) {
  KeldaSolution written = smallTable();
  fillOnGrid(written);
  std::string text = savedText(written);
  // Removes the last line break alone. All seven numbers of the ninth row are still there, yet the
  // row is not counted as read.
  text.pop_back();
  KeldaSolution read = smallTable(-1.0);
  std::string warning;
  EXPECT_FALSE(loadInto(read, text, warning));
  EXPECT_EQ(warning,
            "Warning: The solution text ended after 8 of 9 rows; the other rows keep their "
            "previous values.\n");
  expectRowsRead(read, written, 8);
}

// Lines are numbered from 1, the header being line 1: line 5 is row 0 of timestep 1.
struct MisfitCase {
  const char* name;
  // Edits the lines of the saved text.
  std::function<void(std::vector<std::string>&)> edit;
  int line;
  int t;
  int i;
  std::string reason;
};

// Google Test finds this overload through the argument's type and uses it to show the parameter,
// so a failure gives the name of the case and not the bytes of the struct.
void PrintTo(const MisfitCase& row, std::ostream* out) {
  *out << row.name;
}

// Replaces field f (from 0) of the line.
void setField(std::string& line, std::size_t f, const std::string& text) {
  // Splits the line at its tabs and joins it again, so the other fields keep their text. getline
  // yields no empty field after a trailing tab, so a line that ends in a tab would come back
  // without it. at() throws if the field does not exist.
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  fields.at(f) = text;
  line = fields[0];
  for (std::size_t k = 1; k < fields.size(); ++k) line += "\t" + fields[k];
}

class KeldaSolutionMisfitTest : public ::testing::TestWithParam<MisfitCase> {};

TEST_P(KeldaSolutionMisfitTest, WarnsAtTheRowAndKeepsTheRowsBeforeIt) {
  const MisfitCase& row = GetParam();
  KeldaSolution written = smallTable();
  fillOnGrid(written);
  std::vector<std::string> lines = linesOf(savedText(written));
  row.edit(lines);
  std::string text;
  // linesOf took the line ends off. Each line needs its own again, because a row without one
  // counts as cut and would give a different warning.
  for (const std::string& line : lines) text += line + "\n";

  KeldaSolution read = smallTable(-1.0);
  std::string warning;
  EXPECT_FALSE(loadInto(read, text, warning));
  const long long before = row.line - 2;
  EXPECT_EQ(warning, "Warning: Line " + std::to_string(row.line) +
                         " of the solution text does not fit the table (timestep " +
                         std::to_string(row.t) + ", state index " + std::to_string(row.i) +
                         "): " + row.reason + "; the " + std::to_string(before) +
                         " rows before it were read, the other rows keep their previous values.\n");
  // The misfitting row itself still holds the salvage value and index -1, so nothing of a refused
  // line may be stored.
  expectRowsRead(read, written, before);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KeldaSolutionMisfitTest,
    ::testing::Values(
        MisfitCase{"FieldMissing", [](auto& l) { setField(l[4], 3, ""); }, 5, 1, 0,
                   "the line holds 6 of the 7 fields of a row"},
        MisfitCase{"FieldMissingInTheLastRow", [](auto& l) { l[9].erase(l[9].rfind('\t')); }, 10, 2,
                   2, "the line holds 6 of the 7 fields of a row"},
        MisfitCase{"EmptyLine", [](auto& l) { l.insert(l.begin() + 3, ""); }, 4, 0, 2,
                   "the line holds 0 of the 7 fields of a row"},
        MisfitCase{"FieldExtra", [](auto& l) { l[4] += "\t0"; }, 5, 1, 0,
                   "the line holds more than the 7 fields of a row"},
        MisfitCase{"RowDeletedWithinATimestep", [](auto& l) { l.erase(l.begin() + 4); }, 5, 1, 0,
                   "state_0 is 0.5, not the grid value 0"},
        MisfitCase{"RowDeletedAtTheEndOfATimestep", [](auto& l) { l.erase(l.begin() + 3); }, 4, 0,
                   2, "Time is 1, not 0"},
        MisfitCase{"TimeOfTheNextTimestep", [](auto& l) { setField(l[5], 0, "2"); }, 6, 1, 1,
                   "Time is 2, not 1"},
        MisfitCase{"TimeNotWhole", [](auto& l) { setField(l[5], 0, "1.5"); }, 6, 1, 1,
                   "Time is 1.5, not 1"},
        MisfitCase{"StateOffByTheNinthDigit", [](auto& l) { setField(l[2], 1, "0.500000001"); }, 3,
                   0, 1, "state_0 is 0.500000001, not the grid value 0.5"},
        MisfitCase{"StateOfTheFirstRowOffBySixDigits",
                   [](auto& l) { setField(l[1], 1, "0.00001"); }, 2, 0, 0,
                   "state_0 is 1e-05, not the grid value 0"},
        MisfitCase{"DecisionOffTheGrid", [](auto& l) { setField(l[5], 2, "0.7"); }, 6, 1, 1,
                   "dec_0 is 0.7, no value of the decision grid"},
        MisfitCase{"DecisionBeyondTheGrid", [](auto& l) { setField(l[5], 2, "2.5"); }, 6, 1, 1,
                   "dec_0 is 2.5, no value of the decision grid"},
        MisfitCase{"DecisionNotANumber", [](auto& l) { setField(l[5], 2, "nan"); }, 6, 1, 1,
                   "dec_0 is nan, no value of the decision grid"},
        MisfitCase{"RiskAboveOne", [](auto& l) { setField(l[5], 4, "3.13"); }, 6, 1, 1,
                   "RiskLowState is 3.13, outside [0, 1]"},
        MisfitCase{"RiskBelowZero", [](auto& l) { setField(l[5], 5, "-0.25"); }, 6, 1, 1,
                   "RiskHighState is -0.25, outside [0, 1]"},
        MisfitCase{"RiskNotANumber", [](auto& l) { setField(l[5], 6, "nan"); }, 6, 1, 1,
                   "RiskInfValue is nan, outside [0, 1]"},
        MisfitCase{"RiskInfinite", [](auto& l) { setField(l[5], 6, "inf"); }, 6, 1, 1,
                   "RiskInfValue is inf, outside [0, 1]"},
        // An end-of-horizon row holds its grid values or zeros in every state and decision
        // field, not a mixture.
        MisfitCase{"EndRowWithAZeroStateOnly", [](auto& l) { setField(l[8], 1, "0"); }, 9, 2, 1,
                   "state_0 is 0, not the grid value 0.5"},
        MisfitCase{"EndRowWithARiskAboveOne",
                   [](auto& l) {
                     // With zeros for both state and decision the line passes as an unfilled
                     // end-of-horizon row, so the risk is the one thing left to refuse. Such rows
                     // are not exempt from the check of risks.
                     setField(l[8], 1, "0");
                     setField(l[8], 2, "0");
                     setField(l[8], 6, "1.5");
                   },
                   9, 2, 1, "RiskInfValue is 1.5, outside [0, 1]"}),
    CaseName());

// A field that is not a number is named by its line and the column where it starts. Line 6 is
// row 1 of timestep 1: "1\t0.5\t1\t18.2857143\t0.125\t0.111111111\t0.5".
struct UnreadableCase {
  const char* name;
  std::function<void(std::string&)> edit;
  // Counted from 1, with a tab taking one column, and pointing at the start of the field and not
  // at the damaged character inside it.
  int column;
  // The field as the warning quotes it: bytes that cannot be printed appear as \x and two
  // hexadecimal digits, and a word longer than 40 characters is cut there and ends in three dots.
  std::string shown;
};

void PrintTo(const UnreadableCase& row, std::ostream* out) {
  *out << row.name;
}

class KeldaSolutionUnreadableTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(KeldaSolutionUnreadableTest, NamesTheLineAndColumnOfTheField) {
  const UnreadableCase& row = GetParam();
  KeldaSolution written = smallTable();
  fillOnGrid(written);
  std::vector<std::string> lines = linesOf(savedText(written));
  row.edit(lines[5]);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";

  KeldaSolution read = smallTable(-1.0);
  std::string warning;
  EXPECT_FALSE(loadInto(read, text, warning));
  EXPECT_EQ(warning, "Warning: Line 6, column " + std::to_string(row.column) +
                         " of the solution text holds \"" + row.shown +
                         "\", which is not a number (timestep 1, state index 1); the 4 rows "
                         "before it were read, the other rows keep their previous values.\n");
  expectRowsRead(read, written, 4);
}

// The value starts at column 9, after "1", "0.5", "1" and their three tabs. Flipping bit 0x80 of
// the point (0x2E) gives 0xAE, a byte outside ASCII. Flipping bit 0x08 of the tab (0x09) gives
// 0x01, so state and decision run together into one field that starts at column 3. 1e400 has the
// form of a number but is too large for a double, and is reported in the same way.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeldaSolutionUnreadableTest,
    ::testing::Values(
        UnreadableCase{"WordForAValue", [](std::string& l) { setField(l, 3, "many"); }, 9, "many"},
        UnreadableCase{"NumberOutOfRange", [](std::string& l) { setField(l, 3, "1e400"); }, 9,
                       "1e400"},
        UnreadableCase{"DamagedDecimalPoint", [](std::string& l) { l[10] ^= '\x80'; }, 9,
                       "18\\xAE2857143"},
        UnreadableCase{"DamagedTab", [](std::string& l) { l[5] ^= '\x08'; }, 3, "0.5\\x011"},
        UnreadableCase{"LongWord", [](std::string& l) { setField(l, 1, std::string(50, 'x')); },
                       3, std::string(40, 'x') + "..."}),
    CaseName());

TEST(KeldaSolutionTest, EndOfHorizonRowsOfZerosLoadAsWritten) {
  KeldaSolution written = smallTable();
  fillOnGrid(written);
  // Leaves the last timestep as a table has it when its end was never solved: state 0 and decision
  // 0 in each row, also in rows 1 and 2, whose grid states are 0.5 and 1.
  for (KeldaSolutionPoint& p : written[2].points) p = written[2].prototype;
  KeldaSolution read = smallTable(-1.0);
  // Stale indices that load has to overwrite with -1. Were they left alone, the row would point
  // beyond the 3 states and 5 decisions.
  read[2][1].stateIndex = 7;
  read[2][1].decisionIndex = 7;
  std::string warning;
  EXPECT_TRUE(loadInto(read, savedText(written), warning));
  EXPECT_EQ(warning, "");
  for (const KeldaSolutionPoint& p : read[2].points) {
    EXPECT_EQ(p.state, std::vector<double>{0.0});
    EXPECT_EQ(p.decision, std::vector<double>{0.0});
    EXPECT_EQ(p.stateIndex, -1);
    EXPECT_EQ(p.decisionIndex, -1);
    EXPECT_EQ(p.value, 0.0);
  }
}

// How a number of the text stands for a grid value: the text and the value read the same with
// 9 significant digits, or with 6 in the first row.
struct DigitsCase {
  const char* name;
  // The decision of row 0 (the first row) and of row 1 of timestep 0, on decisions 0, 1/6 ...
  // 1.
  std::string first;
  std::string second;
  // The decision indices loaded; -1 for a row not loaded.
  long long firstIndex;
  // -1 here, with an index of 0 or more for the first row, means the load stopped at the second
  // row.
  long long secondIndex;
  // The reason of the warning; empty when the text loads whole.
  std::string reason;
};

void PrintTo(const DigitsCase& row, std::ostream* out) {
  *out << row.name;
}

class KeldaSolutionDigitsTest : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(KeldaSolutionDigitsTest, DecisionsStandForTheGridValues) {
  const DigitsCase& row = GetParam();
  KeldaSolution read;
  // One timestep and the end of the horizon, with two states each, make four rows. The seven
  // decisions are multiples of 1/6, most of which have no finite decimal form, so the text can
  // only approximate them.
  read.resize(1, gridsOf({LinearSpace(0, 1, 2)}), gridsOf({LinearSpace(0, 1, 7)}), 0, -1.0);
  // The two closing rows hold zeros and are accepted as unfilled end-of-horizon rows, so a refusal
  // can only come from the two decisions put in.
  const std::string text = "header\n0\t0\t" + row.first + "\t5\t0\t0\t0\n0\t1\t" + row.second +
                           "\t6\t0\t0\t0\n1\t0\t0\t0\t0\t0\t0\n1\t0\t0\t0\t0\t0\t0\n";
  std::string warning;
  EXPECT_EQ(loadInto(read, text, warning), row.reason.empty());
  const std::string line = row.firstIndex == -1 ? "2" : "3";
  const std::string state = row.firstIndex == -1 ? "0" : "1";
  EXPECT_EQ(warning, row.reason.empty()
                         ? ""
                         : "Warning: Line " + line +
                               " of the solution text does not fit the table (timestep 0, state "
                               "index " +
                               state + "): " + row.reason + "; the " + state +
                               " rows before it were read, the other rows keep their previous "
                               "values.\n");
  EXPECT_EQ(read[0][0].decisionIndex, row.firstIndex);
  EXPECT_EQ(read[0][1].decisionIndex, row.secondIndex);
  const std::vector<double>& grid = read.decisionGrids[0].sets[0];
  // Compared without tolerance: the stored decision has to be the grid's own double, whatever
  // digits the text had.
  if (row.firstIndex != -1) {
    EXPECT_EQ(read[0][0].decision[0], grid[static_cast<std::size_t>(row.firstIndex)]);
  }
  if (row.secondIndex != -1) {
    EXPECT_EQ(read[0][1].decision[0], grid[static_cast<std::size_t>(row.secondIndex)]);
  }
}

// At nine digits 0.1666666674 rounds to 0.166666667, as 1/6 does, and fits, while 0.166666668 does
// not. 0.166667 fits in the first row, where six digits count, but in the second it stands for
// 0.166667000 and misses. 0.16667 misses even at six digits, where 1/6 reads 0.166667. Values just
// outside the ends of the grid are refused and not moved to the end.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeldaSolutionDigitsTest,
    ::testing::Values(DigitsCase{"AsSaveWritesThem", "0.166667", "0.166666667", 1, 1, ""},
                      DigitsCase{"NineDigitsInTheFirstRow", "0.333333333", "0.833333333", 2, 5, ""},
                      DigitsCase{"SeventeenDigits", "0.16666666666666666", "0.16666666666666666", 1,
                                 1, ""},
                      DigitsCase{"ATenthDigitThatRoundsAway", "0.166667", "0.1666666674", 1, 1, ""},
                      DigitsCase{"TrailingZeros", "0.1666670", "0.1666666670", 1, 1, ""},
                      DigitsCase{"ExactEnds", "0", "1", 0, 6, ""},
                      DigitsCase{"SixDigitsAfterTheFirstRow", "0.166667", "0.166667", 1, -1,
                                 "dec_0 is 0.166667, no value of the decision grid"},
                      DigitsCase{"NinthDigitOff", "0.166667", "0.166666668", 1, -1,
                                 "dec_0 is 0.166666668, no value of the decision grid"},
                      DigitsCase{"FiveDigitsInTheFirstRow", "0.16667", "0.166666667", -1, -1,
                                 "dec_0 is 0.16667, no value of the decision grid"},
                      DigitsCase{"JustBelowTheGrid", "0", "-0.000000001", 0, -1,
                                 "dec_0 is -1e-09, no value of the decision grid"},
                      DigitsCase{"JustAboveTheGrid", "0", "1.00000001", 0, -1,
                                 "dec_0 is 1.00000001, no value of the decision grid"}),
    CaseName());

// On a grid finer than the digits of the text, the nearest grid value is taken: 0.123456 stands
// for 0.1234555 ... 0.1234565 at 6 digits, of which 0.123456 is the nearest.
TEST(KeldaSolutionTest, TheNearestOfSeveralFittingDecisionsIsTaken) {
  KeldaSolution read;
  // 1001 points from 0.1234 to 0.1235 are 1e-7 apart, so several neighbours print as 0.123456 with
  // six digits.
  read.resize(1, gridsOf({LinearSpace(0, 1, 2)}), gridsOf({LinearSpace(0.1234, 0.1235, 1001)}), 0,
              -1.0);
  const std::string text =
      "header\n0\t0\t0.123456\t5\t0\t0\t0\n0\t1\t0.1234565\t6\t0\t0\t0\n"
      "1\t0\t0\t0\t0\t0\t0\n1\t0\t0\t0\t0\t0\t0\n";
  std::string warning;
  EXPECT_TRUE(loadInto(read, text, warning));
  EXPECT_EQ(warning, "");
  // 0.1234 + 560 * 1e-7 = 0.123456. Indices 559 and 561 would fit at six digits as well but lie
  // 1e-7 away. The second row counts nine digits, where 0.1234565 fits index 565 alone.
  EXPECT_EQ(read[0][0].decisionIndex, 560);
  EXPECT_EQ(read[0][1].decisionIndex, 565);
  EXPECT_EQ(read[0][0].decision[0], read.decisionGrids[0].sets[0][560]);
}

// A set added to the decision grid without a linear space holds any values in any order.
TEST(KeldaSolutionTest, ADecisionSetWithoutALinearSpaceIsSearchedWhole) {
  LinearGrid decisions({LinearSpace(0, 1, 2)});
  // The set is deliberately unsorted, so a search that relies on ascending values would miss some
  // of them.
  decisions.addSet({5, 3.25, 4});
  LinearGrids decisionSet;
  decisionSet.addSpace(decisions);
  KeldaSolution read;
  read.resize(1, gridsOf({LinearSpace(0, 1, 2)}), decisionSet, 0, -1.0);
  // With two decision variables a row has eight fields: time, state, dec_0, dec_1, value and three
  // risks.
  const std::string rows = "header\n0\t0\t1\t3.25\t5\t0\t0\t0\n0\t1\t0\t4\t6\t0\t0\t0\n";
  std::string warning;
  EXPECT_TRUE(loadInto(read, rows + "1\t0\t0\t5\t7\t0\t0\t0\n1\t0\t0\t0\t8\t0\t0\t0\n",
                       warning));
  EXPECT_EQ(warning, "");
  // The last variable runs fastest over its 3 values: (1, 3.25) is 1 * 3 + 1 = 4, and (0, 4) in
  // the next row is 0 * 3 + 2 = 2.
  EXPECT_EQ(read[0][0].decisionIndex, 4);
  EXPECT_EQ(read[0][1].decisionIndex, 2);
  EXPECT_EQ(read[1][0].decisionIndex, 0);
  // The row had state 0 where the grid has 1, and 0 is no value of the second decision set. It
  // loaded as an unfilled end-of-horizon row, which has no index.
  EXPECT_EQ(read[1][1].decisionIndex, -1);
  // 3.5 lies between the members 3.25 and 4. Load does not settle for the nearest value unless the
  // digits agree.
  EXPECT_FALSE(loadInto(read, rows + "1\t0\t0\t3.5\t7\t0\t0\t0\n", warning));
  EXPECT_EQ(warning,
            "Warning: Line 4 of the solution text does not fit the table (timestep 1, state "
            "index 0): dec_1 is 3.5, no value of the decision grid; the 2 rows before it were "
            "read, the other rows keep their previous values.\n");
}

TEST(KeldaSolutionTest, DecisionsAreMatchedOnTheGridOfTheirTimestep) {
  LinearGrids states;
  states.addSpace(LinearGrid({LinearSpace(0, 1, 2)}));
  // Timestep 1 has the four states (0, 5), (0, 6), (1, 5) and (1, 6) in this order, and six
  // decisions, so its rows have two fields more than those of timesteps 0 and 2.
  states.addSpace(LinearGrid({LinearSpace(0, 1, 2), LinearSpace(5, 6, 2)}));
  LinearGrids decisions;
  decisions.addSpace(LinearGrid({LinearSpace(0, 1, 2)}));
  decisions.addSpace(LinearGrid({LinearSpace(0, 2, 3), LinearSpace(10, 20, 2)}));
  KeldaSolution read;
  read.resize(2, states, decisions, 0, -1.0);
  const std::string rows =
      "header\n0\t0\t1\t1\t0\t0\t0\n0\t1\t0\t2\t0\t0\t0\n"
      "1\t0\t5\t2\t10\t3\t0\t0\t0\n1\t0\t6\t1\t20\t4\t0\t0\t0\n"
      "1\t1\t5\t0\t10\t5\t0\t0\t0\n1\t1\t6\t2\t20\t6\t0\t0\t0\n";
  std::string warning;
  EXPECT_TRUE(loadInto(read, rows + "2\t0\t1\t7\t0\t0\t0\n2\t1\t0\t8\t0\t0\t0\n", warning));
  EXPECT_EQ(warning, "");
  // The second decision runs fastest over its 2 values: (2, 10) is 2 * 2 + 0 = 4, (1, 20) is 1 * 2
  // + 1 = 3, (0, 10) is 0 and (2, 20) is 5.
  const std::vector<long long> expected = {4, 3, 0, 5};
  for (long long i = 0; i < 4; ++i) EXPECT_EQ(read[1][i].decisionIndex, expected[i]) << i;
  EXPECT_EQ(read[1][0].decision, (std::vector<double>{2, 10}));
  EXPECT_EQ(read[1][3].state, (std::vector<double>{1, 6}));
  EXPECT_EQ(read[2][0].decisionIndex, 1);

  // The state of row 1 of timestep 1 is (0, 6).
  std::string shifted = rows;
  shifted.replace(shifted.find("1\t0\t6\t1\t"), 6, "1\t0\t5\t");
  EXPECT_FALSE(loadInto(read, shifted, warning));
  EXPECT_EQ(warning,
            "Warning: Line 5 of the solution text does not fit the table (timestep 1, state "
            "index 1): state_1 is 5, not the grid value 6; the 3 rows before it were read, the "
            "other rows keep their previous values.\n");

  // The end of the horizon is on the grids of timestep 0, where 2 is no decision.
  EXPECT_FALSE(loadInto(read, rows + "2\t0\t2\t7\t0\t0\t0\n2\t1\t0\t8\t0\t0\t0\n", warning));
  EXPECT_EQ(warning,
            "Warning: Line 8 of the solution text does not fit the table (timestep 2, state "
            "index 0): dec_0 is 2, no value of the decision grid; the 6 rows before it were "
            "read, the other rows keep their previous values.\n");
}

TEST(KeldaSolutionTest, ThrowingStreamRebuildsTheTable) {
  KeldaSolution table = smallTable(2.5);
  fillOnGrid(table);
  std::istringstream text("header\n0\t0\t0\t7\t0\t0\t0\n");
  // The stream now throws when a read fails, which happens because the text has one row of nine.
  // Load has to catch this, as the test expects a return value and not an exception.
  text.exceptions(std::ios::failbit);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(table.load(text));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Cannot load previous solution.");
  for (int t = 0; t <= 2; ++t) {
    // The rows are back at the salvage value given to resize, including row 0, for which the text
    // held 7. After an exception the table is laid out afresh, unlike after a cut text, where the
    // rows already read are kept.
    for (const KeldaSolutionPoint& p : table[t].points) EXPECT_EQ(p.value, 2.5);
  }
}

TEST(KeldaSolutionTest, CopiesAndMovesRebuildWithoutTheOriginalGrids) {
  // Held by a pointer so that the original can be destroyed while its copies live on.
  auto original = std::make_unique<KeldaSolution>(smallTable(2.5));
  KeldaSolution copy = *original;
  KeldaSolution moved = std::move(*original);
  // From here on, a copy that still referred to the original's grids would refer to destroyed
  // objects. The rebuild below makes each table use its grids.
  original.reset();
  for (KeldaSolution* table : {&copy, &moved}) {
    // Filling first makes the later check count: row 2 of timestep 1 now holds 100 / 7 + 5, so
    // finding 2.5 there proves that the table was rebuilt.
    fillOnGrid(*table);
    std::istringstream text("header\n");
    text.exceptions(std::ios::failbit);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(table->load(text));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Cannot load previous solution.");
    ASSERT_EQ(table->timesteps.size(), 3u);
    EXPECT_EQ((*table)[2].points.size(), 3u);
    EXPECT_EQ((*table)[1][2].value, 2.5);
  }
}

TEST(KeldaSolutionAtTimeTest, ResizeKeepsExistingRows) {
  KeldaSolutionAtTime atTime;
  atTime.resize(4, 2, 1, 1, 0, 3.0);
  atTime[1].value = 8;
  // Growing from 2 to 3 rows leaves the values 3 and 8 alone. The new salvage value 5 goes to the
  // added row and does not reset the others.
  atTime.resize(4, 3, 1, 1, 0, 5.0);
  EXPECT_EQ(atTime[0].value, 3.0);
  EXPECT_EQ(atTime[1].value, 8.0);
  EXPECT_EQ(atTime[2].value, 5.0);
  EXPECT_EQ(atTime[2].timestep, 4);
}

TEST(KeldaSolutionAtTimeTest, LoadSkipsOneLineThenReadsRows) {
  KeldaSolutionAtTime atTime;
  // One state and no decision, so a row has six fields: time, state, value and three risks.
  atTime.resize(0, 2, 1, 0, 0, 0.0);
  std::istringstream text("anything\n3\t1.5\t9\t0\t0\t0\n4\t2.5\t8\t0\t0\t0\n");
  atTime.load(text);
  // The timestep was resized as 0, yet the time 3 of the text is taken over. A timestep read on
  // its own has no grids to compare with, so it accepts what the table's load would refuse.
  EXPECT_EQ(atTime[0].timestep, 3);
  EXPECT_EQ(atTime[1].state[0], 2.5);
  EXPECT_EQ(atTime[1].value, 8.0);
}

}  // namespace

namespace {

TEST(KeldaSolutionTest, RefusesATableLargerThanMemoryBeforeAllocating) {
  LinearGrids huge;
  LinearGrid grid;
  // Three variables of 100000 points make 1e15 states in each timestep. With the 13 timesteps of a
  // horizon of 12, that is 1.3e16 rows, or 13 million GB even at one byte a row.
  for (int i = 0; i < 3; ++i) grid.addLinearSpace(LinearSpace(0, 1, 100000));
  huge.addSpace(grid);
  KeldaSolution table;
  const std::string message =
      runtimeErrorOf([&] { table.resize(12, huge, gridsOf({LinearSpace(0, 1, 2)}), 0, 0.0); });
  // Both sizes vary with the machine and the layout of a row, so just their form is matched. The
  // character class also admits numbers in exponent form such as 1e+09.
  EXPECT_TRUE(::testing::internal::RE::PartialMatch(
      message,
      "^The solution table would need [0-9.e+]+ GB, more than the [0-9.e+]+ GB of "
      "memory available to this process\\.$"))
      << message;
  // The refusal has to come before any timestep is added, so the table is left unsized and not
  // half laid out.
  EXPECT_TRUE(table.timesteps.empty());
}

}  // namespace
