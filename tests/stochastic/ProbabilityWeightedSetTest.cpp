/*
 * Checks a discrete random variable stored as rows of values with one probability per row. Sets
 * are built from tables, from XML or as the product of independent sets, and every route is held
 * to the same rules on counts and sums. realize turns a cumulative probability into a row, and its
 * cases concentrate on the boundaries between rows. Refusals are compared by their exact text, and
 * the product tests compare doubles exactly, so the order of rows and multiplications matters.
 */
#include "ProbabilityWeightedSet.h"

#include <limits>

#include <gtest/gtest.h>

#include "support/CaseNames.h"
#include "support/Messages.h"
#include "support/Xml.h"

namespace {

const char* const kCountMismatch = "Must provide same number of realizations and probabilities!";
const char* const kBadSum = "Probabilities must approximately sum to one!";
const char* const kBadCumulative = "Provided cumulative probability must be between 0 and 1.";

// A set of realisations 0, 1, 2, ... (one variable) with the given probabilities.
ProbabilityWeightedSet setOf(const std::vector<double>& probabilities) {
  Timeseries table;
  table.resize(static_cast<int>(probabilities.size()), 1);
  // The value equals the row number, so what realize returns tells directly which row was drawn.
  for (int i = 0; i < table.size(); ++i) table[i][0] = i;
  return ProbabilityWeightedSet(table, probabilities);
}

// rows is given apart from the probabilities so that the two counts can disagree.
struct BuildCase {
  const char* name;
  int rows;
  std::vector<double> probabilities;
  const char* message;
};

class ProbabilityWeightedSetBuildTest : public ::testing::TestWithParam<BuildCase> {};

// Only the shape of the table matters here; the test sets no values in its two columns.
TEST_P(ProbabilityWeightedSetBuildTest, ChecksCountsAndSum) {
  Timeseries table;
  table.resize(GetParam().rows, 2);
  EXPECT_EQ(runtimeErrorOf([&] { ProbabilityWeightedSet(table, GetParam().probabilities); }),
            GetParam().message);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The sum may miss one by 0.00005 but not by 0.0002, in either direction for the latter. Only the
// sum is judged, so 1.5 and -0.5 pass. No realisations sum to 0, and a NaN sum must be refused
// too, which a plain test for a deviation above the tolerance would not do, as comparisons with
// NaN are false.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbabilityWeightedSetBuildTest,
    ::testing::Values(BuildCase{"SumWithinTheTolerance", 2, {0.5, 0.49995}, "<no exception>"},
                      BuildCase{"SumBelowTheTolerance", 2, {0.5, 0.4998}, kBadSum},
                      BuildCase{"SumAboveTheTolerance", 2, {0.5, 0.5002}, kBadSum},
                      BuildCase{
                          "NegativeProbabilityThatSumsToOne", 2, {1.5, -0.5}, "<no exception>"},
                      BuildCase{"NoRealisations", 0, {}, kBadSum},
                      BuildCase{"FewerProbabilitiesThanRows", 2, {1.0}, kCountMismatch},
                      BuildCase{"NotANumber", 1, {kNaN}, kBadSum},
                      BuildCase{"ThreeRealisations", 3, {0.2, 0.5, 0.3}, "<no exception>"}),
    CaseName());

// The table that setOf fills is gone when it returns, so the set must hold its own rows.
TEST(ProbabilityWeightedSetTest, CopiesItsInputs) {
  ProbabilityWeightedSet set = setOf({0.25, 0.75});
  EXPECT_EQ(set.size(), 2);
  EXPECT_EQ(set.numVars, 1);
  // getVar takes the number of a realisation, not of a variable, and gives the values of all
  // variables in that row.
  EXPECT_EQ(set.getVar(1), (std::vector<double>{1}));
  EXPECT_EQ(set.getProbability(0), 0.25);
}

// u is the cumulative probability to look up, and row the expected row number, a double because it
// is compared with a stored value.
struct RealizeCase {
  const char* name;
  std::vector<double> probabilities;
  double u;
  double row;
};

class ProbabilityWeightedSetRealizeTest : public ::testing::TestWithParam<RealizeCase> {};

TEST_P(ProbabilityWeightedSetRealizeTest, WalksTheCumulativeProbabilities) {
  ProbabilityWeightedSet set = setOf(GetParam().probabilities);
  EXPECT_EQ(set.realize(GetParam().u)[0], GetParam().row);
}

// A row covers cumulative probabilities up to and including its upper end: with 0.2, 0.5, 0.3, u =
// 0.2 stays in row 0 and u = 0.7 = 0.2 + 0.5 in row 1. If rounding or the tolerance leaves the
// total below u, the last row is taken, as with 0.99995 and u = 1. At u = 0 the first row is taken
// even with probability 0, since 0 does not exceed its upper end; 1e-12 does and moves on.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, ProbabilityWeightedSetRealizeTest,
    ::testing::Values(RealizeCase{"OneRealisationAtZero", {1.0}, 0.0, 0},
                      RealizeCase{"OneRealisationInside", {1.0}, 0.5, 0},
                      RealizeCase{"OneRealisationAtOne", {1.0}, 1.0, 0},
                      RealizeCase{"FirstBoundaryStaysInTheFirstRow", {0.2, 0.5, 0.3}, 0.2, 0},
                      RealizeCase{"JustPastTheFirstBoundary", {0.2, 0.5, 0.3}, 0.2000001, 1},
                      RealizeCase{"SecondBoundaryStaysInTheSecondRow", {0.2, 0.5, 0.3}, 0.7, 1},
                      RealizeCase{"OneIsTheLastRow", {0.2, 0.5, 0.3}, 1.0, 2},
                      RealizeCase{"ZeroIsTheFirstRow", {0.2, 0.5, 0.3}, 0.0, 0},
                      RealizeCase{"OneIsTheLastRowOfASumShortOfOne", {0.5, 0.49995}, 1.0, 1},
                      RealizeCase{"ZeroSkipsNoImpossibleFirstRow", {0.0, 1.0}, 0.0, 0},
                      RealizeCase{"JustPastZeroSkipsAnImpossibleFirstRow", {0.0, 1.0}, 1e-12, 1}),
    CaseName());

TEST(ProbabilityWeightedSetTest, RealizeRefusesOutsideTheUnitInterval) {
  ProbabilityWeightedSet set = setOf({0.5, 0.5});
  // NaN is neither below 0 nor above 1, so a range check made only of those two comparisons would
  // let it through.
  for (double u : {-0.1, 1.0000001, kNaN}) {
    EXPECT_EQ(runtimeErrorOf([&] { set.realize(u); }), kBadCumulative) << u;
  }
  // 0.5 is a valid argument, so the refusal here is due to the missing rows alone.
  EXPECT_EQ(runtimeErrorOf([] { ProbabilityWeightedSet().realize(0.5); }),
            "Cannot draw a realization from a set without realizations.");
}

// Each Set element lists one variable over all realisations, so reading turns columns into rows:
// row 1 is 2 and 20. Element names match in either letter case, and the first probabilities
// element counts; the second, 1 0 0, is ignored.
TEST(ProbabilityWeightedSetTest, FromXmlReadsSetsAndProbabilities) {
  XmlDocument doc(
      "<RandomVar><Set>1 2 3</Set><set>10 20 30</set>"
      "<probabilities>0.2 0.5 0.3</probabilities><Probabilities>1 0 0</Probabilities></RandomVar>");
  ProbabilityWeightedSet set = ProbabilityWeightedSet::fromXML(doc.root());
  EXPECT_EQ(set.size(), 3);
  EXPECT_EQ(set.numVars, 2);
  EXPECT_EQ(set.getVar(1), (std::vector<double>{2, 20}));
  EXPECT_EQ(set.probabilities, (std::vector<double>{0.2, 0.5, 0.3}));
}

struct XmlCase {
  const char* name;
  const char* document;
  const char* message;
};

class ProbabilityWeightedSetXmlTest : public ::testing::TestWithParam<XmlCase> {};

TEST_P(ProbabilityWeightedSetXmlTest, RefusesBadElements) {
  // Parsed outside the checked call, so the message compared is one that fromXML raised.
  XmlDocument doc(GetParam().document);
  EXPECT_EQ(runtimeErrorOf([&] { ProbabilityWeightedSet::fromXML(doc.root()); }),
            GetParam().message);
}

// Counts are compared before the sum: two values with no probabilities give the count message
// although their sum is 0 as well. With both empty the counts agree and the sum is what fails. Set
// numbers in messages start at 0, so Set 1 is the second, and its length is checked before the
// probabilities are counted against the rows.
INSTANTIATE_TEST_SUITE_P(
    Documents, ProbabilityWeightedSetXmlTest,
    ::testing::Values(
        XmlCase{"EmptySetAndProbabilities", "<RandomVar><Set/><Probabilities/></RandomVar>",
                kBadSum},
        XmlCase{"NoProbabilityValues", "<RandomVar><Set>1 2</Set><Probabilities/></RandomVar>",
                kCountMismatch},
        XmlCase{"NoProbabilitiesElement", "<RandomVar><Set>1 2</Set></RandomVar>",
                "A RandomVar element must have a Probabilities child."},
        XmlCase{"LaterSetShorter",
                "<RandomVar><Set>1 2</Set><Set>1</Set><Probabilities>1</Probabilities>"
                "</RandomVar>",
                "Set 1 holds 1 values, fewer than the first Set."}),
    CaseName());

}  // namespace

namespace {

// A set of one or more variables from its rows and probabilities.
ProbabilityWeightedSet setOfRows(const std::vector<std::vector<double>>& rows,
                                 const std::vector<double>& probabilities) {
  // Needs at least one row, because the number of variables is taken from rows[0]; the rows should
  // all have that length.
  Timeseries table;
  table.resize(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < table.size(); ++i) table[i] = rows[static_cast<std::size_t>(i)];
  return ProbabilityWeightedSet(table, probabilities);
}

// Inflow 1 ... 5 and price 10, 20, 30, independent of each other.
ProbabilityWeightedSet inflow() {
  return setOfRows({{1}, {2}, {3}, {4}, {5}}, {0.1, 0.2, 0.4, 0.2, 0.1});
}
ProbabilityWeightedSet price() {
  return setOfRows({{10}, {20}, {30}}, {0.25, 0.5, 0.25});
}

// Holds the same numbers as inflow and price, in the same order. Change them together, or the
// comparison of the document with the code form fails.
const char* const kIndependentDocument =
    "<RandomVar>"
    "<Independent><Set>1 2 3 4 5</Set><Probabilities>0.1 0.2 0.4 0.2 0.1</Probabilities>"
    "</Independent>"
    "<independent><Set>10 20 30</Set><Probabilities>0.25 0.5 0.25</Probabilities></independent>"
    "</RandomVar>";

}  // namespace

// The row of inflow i and price j, both from 0, is 3 * i + j, so 4 and 20 stand in row 3 * 3 + 1 =
// 10.
TEST(ProbabilityWeightedSetProductTest, FiveByThreeGivesFifteenJointRowsLastVaryingFastest) {
  const ProbabilityWeightedSet joint = ProbabilityWeightedSet::product({inflow(), price()});
  ASSERT_EQ(joint.size(), 15);
  EXPECT_EQ(joint.numVars, 2);
  EXPECT_EQ(joint.realizations.getNumVars(), 2);
  const std::vector<std::vector<double>> rows{{1, 10}, {1, 20}, {1, 30}, {2, 10}, {2, 20},
                                              {2, 30}, {3, 10}, {3, 20}, {3, 30}, {4, 10},
                                              {4, 20}, {4, 30}, {5, 10}, {5, 20}, {5, 30}};
  EXPECT_EQ(joint.realizations.rows, rows);
  // Written as products because the comparison is exact, and a decimal such as 0.025 could differ
  // in the last bit from 0.1 * 0.25.
  const std::vector<double> probabilities{
      0.1 * 0.25, 0.1 * 0.5,  0.1 * 0.25, 0.2 * 0.25, 0.2 * 0.5,  0.2 * 0.25, 0.4 * 0.25, 0.4 * 0.5,
      0.4 * 0.25, 0.2 * 0.25, 0.2 * 0.5,  0.2 * 0.25, 0.1 * 0.25, 0.1 * 0.5,  0.1 * 0.25};
  EXPECT_EQ(joint.probabilities, probabilities);
}

// Columns follow the order of the arguments, 2 + 1 + 1 = 4 of them, and the rows number 2 * 1 * 2
// = 4. The set with a single certain row adds its column 9 without changing a probability: 0.75 *
// 1.0 * 0.5 = 0.375.
TEST(ProbabilityWeightedSetProductTest, MarginalsOfSeveralVariablesStaySideBySide) {
  const ProbabilityWeightedSet pair = setOfRows({{1, 2}, {3, 4}}, {0.75, 0.25});
  const ProbabilityWeightedSet single = setOfRows({{7}, {8}}, {0.5, 0.5});
  const ProbabilityWeightedSet one = setOfRows({{9}}, {1.0});
  const ProbabilityWeightedSet joint = ProbabilityWeightedSet::product({pair, one, single});
  EXPECT_EQ(joint.numVars, 4);
  EXPECT_EQ(joint.realizations.rows, (std::vector<std::vector<double>>{
                                         {1, 2, 9, 7}, {1, 2, 9, 8}, {3, 4, 9, 7}, {3, 4, 9, 8}}));
  EXPECT_EQ(joint.probabilities, (std::vector<double>{0.75 * 1.0 * 0.5, 0.75 * 1.0 * 0.5,
                                                      0.25 * 1.0 * 0.5, 0.25 * 1.0 * 0.5}));
  // One marginal is its own joint set.
  const ProbabilityWeightedSet alone = ProbabilityWeightedSet::product({pair});
  EXPECT_EQ(alone.realizations.rows, pair.realizations.rows);
  EXPECT_EQ(alone.probabilities, pair.probabilities);
}

// Exact equality requires that both forms multiply in the same order and that the numbers read
// from text equal the literals in the code.
TEST(ProbabilityWeightedSetProductTest, DocumentAndCodeFormsAgreeBitForBit) {
  XmlDocument doc(kIndependentDocument);
  const ProbabilityWeightedSet read = ProbabilityWeightedSet::fromXML(doc.root());
  const ProbabilityWeightedSet built = ProbabilityWeightedSet::product({inflow(), price()});
  EXPECT_EQ(read.numVars, built.numVars);
  EXPECT_EQ(read.realizations.rows, built.realizations.rows);
  EXPECT_EQ(read.probabilities, built.probabilities);
}

TEST(ProbabilityWeightedSetProductTest, RefusesWhatHasNoJointSet) {
  EXPECT_EQ(runtimeErrorOf([] { ProbabilityWeightedSet::product({}); }),
            "To combine independent random variables, give at least one of them.");
  EXPECT_EQ(runtimeErrorOf([] {
              // The braces stand for a default set, which has no rows, beside one that is usable.
              ProbabilityWeightedSet::product({inflow(), {}});
            }),
            "An independent random variable must have realizations.");
  // 1291^3 = 2151685171 rows, refused before any is made.
  const ProbabilityWeightedSet wide = setOf(std::vector<double>(1291, 1.0 / 1291));
  EXPECT_EQ(runtimeErrorOf([&] {
              ProbabilityWeightedSet::product({wide, wide, wide});
            }),
            "The independent random variables have more than 2147483647 joint realizations.");
}

// A second group for the same parameterized test; its prefix must differ from Documents to keep
// the test names distinct. Each Independent element is held to the rules of a plain set before
// anything is combined: 0.5 and 0.6 fail by their own sum of 1.1, and an empty element after a
// good one fails on its sum of 0, not with the message product gives for a set without
// realizations.
INSTANTIATE_TEST_SUITE_P(
    Independent, ProbabilityWeightedSetXmlTest,
    ::testing::Values(
        XmlCase{"IndependentBesideASet",
                "<RandomVar><Set>1</Set><Independent><Set>1</Set><Probabilities>1</Probabilities>"
                "</Independent></RandomVar>",
                "A RandomVar element holds either Independent children or Set and Probabilities "
                "children, not both."},
        XmlCase{"IndependentBesideProbabilities",
                "<RandomVar><Independent><Set>1</Set><Probabilities>1</Probabilities>"
                "</Independent><Probabilities>1</Probabilities></RandomVar>",
                "A RandomVar element holds either Independent children or Set and Probabilities "
                "children, not both."},
        XmlCase{"NestedIndependent",
                "<RandomVar><Independent><Independent><Set>1</Set><Probabilities>1</Probabilities>"
                "</Independent></Independent></RandomVar>",
                "An Independent element holds Set and Probabilities children, not Independent "
                "ones."},
        XmlCase{"IndependentWithoutProbabilities",
                "<RandomVar><Independent><Set>1 2</Set></Independent></RandomVar>",
                "An Independent element must have a Probabilities child."},
        XmlCase{"IndependentWhoseSumIsOff",
                "<RandomVar><Independent><Set>1 2</Set><Probabilities>0.5 0.6</Probabilities>"
                "</Independent></RandomVar>",
                kBadSum},
        XmlCase{"EmptyIndependent",
                "<RandomVar><Independent><Set>1</Set><Probabilities>1</Probabilities>"
                "</Independent><Independent><Set/><Probabilities/></Independent></RandomVar>",
                kBadSum}),
    CaseName());
