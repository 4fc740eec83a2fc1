#include <fstream>

#include <gtest/gtest.h>
#include <rapidxml/rapidxml.hpp>

#include "KeldaModel.h"
#include "support/CaseNames.h"
#include "support/LargeDocument.h"
#include "support/Messages.h"
#include "support/Processes.h"
#include "support/TempFiles.h"

namespace {

// Takes the text by value because fromString wants a writable char pointer, and rapidxml by
// default parses in place and writes into its input. The copy keeps shared constants such as
// kCheckedGrids intact between cases. It is destroyed when read returns, so the model handed back
// must not point into the text.
KeldaModel read(std::string document) {
  return KeldaModel::fromString(&document[0]);
}

// Wraps elements in a root with valid policies and the given horizon and grids.
std::string document(
    const std::string& inner,
    const std::string& root = R"(accumulation="Additive" direction="Maximum" tie="First")") {
  return "<keldadef " + root + ">" + inner + "</keldadef>";
}

// Three timesteps, states 0 to 10 in steps of 1 and decisions 0 to 4 in steps of 1, without
// constraints. The length matters twice: the NumTimesteps element is the first 30 characters,
// which the TimestepsNotANumber case cuts off with substr(30), and the whole is 144 characters, on
// which the column of the Interpolation refusal depends.
const std::string kGrids =
    "<NumTimesteps>3</NumTimesteps><States><LinearSpace min='0' max='10' n='11'/></States>"
    "<Decisions><LinearSpace min='0' max='4' n='5'/></Decisions>";

// A set of one random variable with two realisations, as in code and as a document.
ProbabilityWeightedSet oneVariableSet() {
  // Has to keep the same values and probabilities as kOneVariableSet below, because the two-fault
  // cases put this set into a model built in code and expect the same refusal as for the document.
  return randomVar({1, 2}, {0.5, 0.5});
}
// The width of a set is its number of Set elements, here 1, not the number of values in it. With
// NumRandomVars at 2 the element is therefore refused with "random variables: 1, NumRandomVars:
// 2".
const std::string kOneVariableSet =
    "<RandomVar><Set>1 2</Set><Probabilities>0.5 0.5</Probabilities></RandomVar>";

// Gives just the horizon, one grid of each kind and a discount, so the other expectations show
// what the reader fills in by itself.
TEST(KeldaModelDocumentTest, ReadsTheMinimalDocument) {
  KeldaModel m = read(R"(<keldadef accumulation="Additive" direction="Maximum" tie="First">
      <NumTimesteps>12</NumTimesteps>
      <States>
        <LinearSpace min="0" max="100" n="11"/>
      </States>
      <Decisions>
        <LinearSpace min="0" max="50" n="6" le="s0"/>
      </Decisions>
      <Discount>0.95</Discount>
    </keldadef>)");
  EXPECT_EQ(m.numTimesteps, 12u);
  EXPECT_EQ(m.accumulator.kind(), ObjectiveAccumulation::Additive);
  EXPECT_EQ(m.director.kind(), ObjectiveDirection::Maximum);
  EXPECT_EQ(m.tieBreaker.kind(), ObjectiveTie::First);
  EXPECT_EQ(m.discount, 0.95);
  EXPECT_EQ(m.stateGrids[0].getCardinality(), 11);
  EXPECT_EQ(m.decisionGrids[0].getMax(), (std::vector<double>{50}));
  // No NumTraceTimesteps element was given, so the trace length falls back to the horizon of 12.
  EXPECT_EQ(m.numTraceTimesteps, 12u);
  EXPECT_TRUE(m.randomTimeseries.empty());
  // The table has one timestep more than the horizon, 12 + 1 = 13, for the end-of-horizon values
  // at index 12. The assertion stops the test before solution[12] is indexed in a table that is
  // too short.
  ASSERT_EQ(m.solution.timesteps.size(), 13u);
  EXPECT_EQ(m.solution[12].points.size(), 11u);
  // One Decisions element gives one list of compiled constraints for the whole horizon, and
  // le='s0' is the single entry in it.
  ASSERT_EQ(m.constraintsList.decisionConstraints.size(), 1u);
  EXPECT_EQ(m.constraintsList.decisionConstraints[0].constraints.size(), 1u);
}

// Checks the effect of a constraint rather than its record. The stage value is the decision and
// the direction is Maximum, so an unconstrained solve would choose 3 in every state; with le='s0'
// the best decision equals the state, giving 0, 1, 2, 3.
TEST(KeldaModelDocumentTest, ConstraintsOfTheDocumentHoldWhenSolving) {
  KeldaModel c = read(
      document("<NumTimesteps>1</NumTimesteps><States><LinearSpace min='0' max='3' n='4'/></States>"
               "<Decisions><LinearSpace min='0' max='3' n='4' le='s0'/></Decisions>"));
  // The state stays where it is, so the transition cannot influence which decision is best.
  FunctionProcess process(
      [](const KeldaSolutionPoint& p, std::vector<double>& next) {
        next[0] = p.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& p) { return p.decision[0]; });
  c.solve(process);
  std::vector<double> decisions;
  for (const KeldaSolutionPoint& p : c.solution[0].points) decisions.push_back(p.decision[0]);
  EXPECT_EQ(decisions, (std::vector<double>{0, 1, 2, 3}));
}

// A root attribute string and what reading it gives: kPass, or the complete refusal with its
// location. The grids are the same valid ones for every case, so the attributes alone decide the
// outcome.
struct PolicyCase {
  const char* name;
  const char* root;
  std::string message;
};

class KeldaModelDocumentPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(KeldaModelDocumentPolicyTest, RootAttributes) {
  EXPECT_EQ(runtimeErrorOf([&] { read(document(kGrids, GetParam().root)); }), GetParam().message);
}

// The text runtimeErrorOf gives when nothing was thrown, so accepted and refused documents share
// one comparison.
const char* const kPass = "<no exception>";
const char* const kBadAccumulation =
    "Accumulation must be 'Additive', 'Multiplicative', 'MaxStage', or 'MinStage'";
const char* const kBadDirection = "Direction must be 'Minimum' or 'Maximum'";
const char* const kBadTie =
    "Tie must be 'First', 'Last', 'HighDecision', 'LowDecision', 'HighState', or 'LowState'";

// The attributes are examined in the order accumulation, direction, tie, and the first bad one is
// reported. The column is that of the value, not of the attribute name: the root tag up to the
// opening quote of accumulation is 24 characters, so its value starts at 25; with
// accumulation="minstage" before it, the value of direction starts at 46. Letter case is ignored
// in names and values, but a leading blank is not trimmed. A nearest name is suggested for "
// additive" and not for values as far off as sum or up.
INSTANTIATE_TEST_SUITE_P(
    Names, KeldaModelDocumentPolicyTest,
    ::testing::Values(
        PolicyCase{"ValuesInAnyCase",
                   R"(accumulation="ADDITIVE" direction="minimum" tie="LowState")", kPass},
        PolicyCase{"AttributeNamesInAnyCase",
                   R"(ACCUMULATION="MaxStage" Direction="MAXIMUM" TIE="highdecision")", kPass},
        PolicyCase{
            "AccumulationWithASpace", R"(accumulation=" additive" direction="Maximum" tie="First")",
            kBadAccumulation + std::string("\n  keldadef, line 1, column 25: accumulation is  "
                                           "additive; did you mean Additive?")},
        PolicyCase{
            "AllThreeUnknownReportsTheAccumulation",
            R"(accumulation="sum" direction="up" tie="none")",
            kBadAccumulation + std::string("\n  keldadef, line 1, column 25: accumulation is sum")},
        PolicyCase{"DirectionAndTieUnknownReportsTheDirection",
                   R"(accumulation="minstage" direction="up" tie="none")",
                   kBadDirection + std::string("\n  keldadef, line 1, column 46: direction is up")},
        PolicyCase{"TieUnknown", R"(accumulation="minstage" direction="Minimum" tie="none")",
                   kBadTie + std::string("\n  keldadef, line 1, column 60: tie is none")},
        PolicyCase{"NoAccumulation", R"(direction="Minimum" tie="First")",
                   "The keldadef element has no accumulation attribute.\n  keldadef, line 1"},
        PolicyCase{"NoDirection", R"(accumulation="additive" tie="First")",
                   "The keldadef element has no direction attribute.\n  keldadef, line 1"},
        PolicyCase{"NoTie", R"(accumulation="additive" direction="Minimum")",
                   "The keldadef element has no tie attribute.\n  keldadef, line 1"}),
    CaseName());

// The root name must match exactly, while names below it are compared without letter case. Both
// halves are needed, since a reader that ignored case everywhere would pass the second half alone.
TEST(KeldaModelDocumentTest, RootIsMatchedWithLetterCaseChildrenWithout) {
  EXPECT_EQ(runtimeErrorOf([] {
              // The attributes are valid here, so the letter case of the root name is the one
              // reason left for the refusal.
              read(R"(<KeldaDef accumulation="Additive" direction="Maximum" tie="First"/>)");
            }),
            "The model document has no keldadef root element.");
  // Mixes the letter case of attribute names too (MIN, Max, N), so the cardinality of 3 below
  // shows that an n is found as well when written in lower case inside an upper-case element.
  KeldaModel m = read(document(
      "<numtimesteps>2</numtimesteps><STATES><linearspace MIN='0' Max='1' N='2'/></STATES>"
      "<decisions><LINEARSPACE min='0' max='1' n='3'/></decisions><DISCOUNT>0.5</DISCOUNT>"));
  EXPECT_EQ(m.numTimesteps, 2u);
  EXPECT_EQ(m.decisionGrids[0].getCardinality(), 3);
  EXPECT_EQ(m.discount, 0.5);
}

// Indices in these messages count from 0 among siblings of the same name: the faulty space in the
// second position is LinearSpace 1, and the second States element is States element 1.
TEST(KeldaModelDocumentTest, RefusesMissingRequiredParts) {
  EXPECT_EQ(runtimeErrorOf([] { read("<other/>"); }),
            "The model document has no keldadef root element.");
  // Has no Decisions element either; the horizon is reported because it is looked for first.
  EXPECT_EQ(runtimeErrorOf(
                [] { read(document("<States><LinearSpace min='0' max='1' n='2'/></States>")); }),
            "The model document has no NumTimesteps element.");
  EXPECT_EQ(runtimeErrorOf([] {
              read(
                  document("<NumTimesteps>1</NumTimesteps><States><LinearSpace min='0' max='1' "
                           "n='2'/></States><Decisions><LinearSpace min='0' max='1' n='2'/>"
                           "<LinearSpace min='0' n='2'/></Decisions>"));
            }),
            "LinearSpace 1 of Decisions element 0 has no max attribute.\n  LinearSpace 1 of "
            "Decisions element 0, line 1");
  // The empty first States element is passed without a refusal at this stage, so the message names
  // element 1. There is no Decisions element, which shows that attributes of a space are examined
  // before that absence is reported.
  EXPECT_EQ(runtimeErrorOf([] {
              read(
                  document("<NumTimesteps>1</NumTimesteps><States/><States><LinearSpace max='1' "
                           "n='2'/></States>"));
            }),
            "LinearSpace 0 of States element 1 has no min attribute.\n  LinearSpace 0 of States "
            "element 1, line 1");
  EXPECT_EQ(runtimeErrorOf([] {
              read(
                  document("<NumTimesteps>1</NumTimesteps><States><LinearSpace min='0' "
                           "max='1'/></States>"));
            }),
            "LinearSpace 0 of States element 0 has no n attribute.\n  LinearSpace 0 of States "
            "element 0, line 1");
}

// Expects the parser's own exception type, which derives from std::exception and not from
// std::runtime_error, so callers must catch it separately from the reader's refusals.
TEST(KeldaModelDocumentTest, MalformedXmlPassesTheParseErrorThrough) {
  EXPECT_THROW(read("<keldadef accumulation='Additive'"), rapidxml::parse_error);
  // The parser lets any closing tag close the innermost open element, so the closing keldadef here
  // ends NumTimesteps. The root then stays open at the end of the text, and that is the error.
  EXPECT_THROW(read("<keldadef><NumTimesteps>1</keldadef>"), rapidxml::parse_error);
}

// Reads the same grids twice, without settings and with nearly all of them, so a setting that is
// ignored shows up as its default. The values in the second document are chosen to differ from the
// defaults.
TEST(KeldaModelDocumentTest, SettingsAndTheirDefaults) {
  KeldaModel defaults = read(document(kGrids));
  EXPECT_EQ(defaults.numIterations, 1u);
  EXPECT_EQ(defaults.discount, 1.0);
  EXPECT_FALSE(defaults.verbose);
  EXPECT_EQ(defaults.numTraces, 0u);
  // One thread is the default, but an explicit 0 in the second document is a legal value too and
  // is kept as 0.
  EXPECT_EQ(defaults.numThreads, 1u);

  // The parts depend on each other: NumRandomVars must equal the width of the RandomVar, here 1,
  // and since traces are asked for, InitialState must be there with one number per state variable
  // and lie on the grid, here 3 within 0 to 10.
  KeldaModel m = read(
      document(kGrids +
               "<Verbose>1</Verbose><NumIterations>4</NumIterations><ErrorTarget>0.5</ErrorTarget>"
               "<NumThreads>0</NumThreads>"
               "<RiskLowState>0.1</RiskLowState><RiskHighState>0.2</RiskHighState>"
               "<RiskInfValue>0.3</RiskInfValue><Discount>0.9</Discount><Discount>0.1</Discount>"
               "<SalvageValue>2.5</SalvageValue><NumRandomVars>1</NumRandomVars>"
               "<RandomVar><Set>0 1</Set><Probabilities>0.5 0.5</Probabilities></RandomVar>"
               "<NumTraces>2</NumTraces><NumTraceTimesteps>5</NumTraceTimesteps>"
               "<InitialState>3</InitialState><Snap>1</Snap>"));
  EXPECT_TRUE(m.verbose);
  EXPECT_EQ(m.numIterations, 4u);
  EXPECT_EQ(m.numThreads, 0u);
  EXPECT_EQ(m.errorTarget, 0.5);
  EXPECT_EQ(m.riskLowState, 0.1);
  EXPECT_EQ(m.riskHighState, 0.2);
  EXPECT_EQ(m.riskInfValue, 0.3);
  EXPECT_EQ(m.discount, 0.9);  // the first Discount counts
  EXPECT_EQ(m.salvageValue, 2.5);
  // The salvage value is already in the table at timestep 1, state index 4, before any solve, so
  // it is not confined to the end of the horizon.
  EXPECT_EQ(m.solution[1][4].value, 2.5);
  // Points of the table get room for as many random values as NumRandomVars says.
  EXPECT_EQ(m.solution[1][4].random.size(), 1u);
  EXPECT_EQ(m.numRandomVars, 1u);
  ASSERT_EQ(m.randomVars.size(), 1u);
  EXPECT_EQ(m.numTraces, 2u);
  EXPECT_EQ(m.numTraceTimesteps, 5u);
  EXPECT_EQ(m.initialState, (std::vector<double>{3}));
  EXPECT_TRUE(m.snap);
  // Traces were requested without a RandomSeed or RandomTimeseries, so the reader supplies one
  // random series. It is a single one although NumTraces is 2, with NumTraceTimesteps steps of one
  // value for the one random variable.
  ASSERT_EQ(m.randomTimeseries.size(), 1u);  // the default series
  EXPECT_EQ(m.randomTimeseries[0].size(), 5);
  EXPECT_EQ(m.randomTimeseries[0][0].size(), 1u);
  EXPECT_TRUE(m.randomTimeseries[0].isRandom);
}

// The tolerance in grid steps reaches the compiled constraint as steps times the coarser step of
// the two variables (state step 1, decision step 0.5): 0 without the element.
TEST(KeldaModelDocumentTest, ReadsTheConstraintTolerance) {
  // The two grids have different steps on purpose: 10 / (11 - 1) = 1 for the state and 4 / (9 - 1)
  // = 0.5 for the decision. With equal steps the test could not tell which of them scales the
  // tolerance.
  const std::string grids =
      "<NumTimesteps>1</NumTimesteps><States><LinearSpace min='0' max='10' n='11'/></States>"
      "<Decisions><LinearSpace min='0' max='4' n='9' le='s0'/></Decisions>";
  KeldaModel exact = read(document(grids));
  EXPECT_EQ(exact.constraintTolerance, 0.0);
  ASSERT_EQ(exact.constraintsList.decisionConstraints.size(), 1u);
  EXPECT_EQ(exact.constraintsList.decisionConstraints[0].constraints.at(0).tolerance, 0.0);
  KeldaModel within = read(document(grids + "<ConstraintTolerance>0.25</ConstraintTolerance>"));
  EXPECT_EQ(within.constraintTolerance, 0.25);
  // 0.25 steps times the coarser step of 1 gives 0.25. Scaling by the decision step would give
  // 0.125 instead.
  EXPECT_EQ(within.constraintsList.decisionConstraints[0].constraints.at(0).tolerance, 0.25);
}

// Element text is compared after blanks and line ends around it are dropped and without letter
// case, so " multiLinear" followed by a line end is accepted. The values of the root attributes
// are not trimmed in this way.
TEST(KeldaModelDocumentTest, ReadsTheInterpolationAndReoptimize) {
  const KeldaModel plain = read(document(kGrids));
  EXPECT_EQ(plain.interpolation, ValueInterpolation::Nearest);
  EXPECT_FALSE(plain.reoptimize);
  const KeldaModel m = read(document(kGrids + "<Interpolation> multiLinear\n</Interpolation>"
                                              "<Reoptimize>1</Reoptimize>"));
  EXPECT_EQ(m.interpolation, ValueInterpolation::Multilinear);
  EXPECT_TRUE(m.reoptimize);
  EXPECT_EQ(read(document(kGrids + "<Interpolation>Nearest</Interpolation>")).interpolation,
            ValueInterpolation::Nearest);
  // The column points at the text of the element: 66 characters of root tag, 144 of kGrids and 15
  // of the opening Interpolation tag come before it, so the text starts at column 226.
  EXPECT_EQ(
      runtimeErrorOf([] { read(document(kGrids + "<Interpolation>linear</Interpolation>")); }),
      "Interpolation must be 'Nearest' or 'Multilinear'\n  Interpolation, line 1, column 226: "
      "Interpolation is linear");
  // A value that reads well is not enough; the check also has to know both element names, or it
  // would report them as unknown.
  EXPECT_TRUE(KeldaModel::checkDocument(document(kGrids + "<Interpolation>Multilinear"
                                                          "</Interpolation><Reoptimize>0"
                                                          "</Reoptimize>"))
                  .empty());
}

// A word has no leading number and reads as 0, so even true leaves the flag off. The reader goes
// on after a warning, and strict mode refuses such a document instead.
TEST(KeldaModelDocumentTest, FlagsAreNumbersNotWords) {
  EXPECT_FALSE(read(document(kGrids + "<Verbose>true</Verbose>")).verbose);
  EXPECT_FALSE(read(document(kGrids + "<Snap>yes</Snap>")).snap);
}

// An absent element and an empty one differ: without NumTraceTimesteps the horizon of 3 is used,
// while an empty element is read as a number and gives 0.
TEST(KeldaModelDocumentTest, TraceTimestepsDefaultToTheHorizonAndMayBeEmpty) {
  EXPECT_EQ(read(document(kGrids)).numTraceTimesteps, 3u);
  EXPECT_EQ(read(document(kGrids + "<NumTraceTimesteps/>")).numTraceTimesteps, 0u);
  EXPECT_TRUE(read(document(kGrids + "<NumTraces>0</NumTraces>")).randomTimeseries.empty());
}

// 3000000000 fits an unsigned int but exceeds 2147483647, the largest length of a series. It is
// stored as it stands because no series has to be sized to it; with a RandomSeed in the document
// the same number is refused, as the SeededSeriesPastTheIntRange case shows.
TEST(KeldaModelDocumentTest, TraceTimestepsAreNotExaminedWithoutTraces) {
  KeldaModel m = read(document(kGrids + "<NumTraces>0</NumTraces>"
                                        "<NumTraceTimesteps>3000000000</NumTraceTimesteps>"));
  EXPECT_EQ(m.numTraces, 0u);
  EXPECT_EQ(m.numTraceTimesteps, 3000000000u);
  EXPECT_TRUE(m.randomTimeseries.empty());
}

// The document alternates series and seeds, so the expected order 11, 12, then the series of 7 and
// 8, then that of 9 and 10 cannot come from document order alone. Which trace gets which series
// follows from this order, so changing it would change the traces of existing documents.
TEST(KeldaModelDocumentTest, SeedsComeBeforeFixedSeriesEachInDocumentOrder) {
  KeldaModel m = read(
      document(kGrids +
               "<NumTraces>4</NumTraces><InitialState>0</InitialState><NumTraceTimesteps>2</"
               "NumTraceTimesteps>"
               "<RandomTimeseries><Set>7 8</Set></RandomTimeseries><RandomSeed>11</RandomSeed>"
               "<RandomTimeseries><Set>9 10</Set></RandomTimeseries><RandomSeed>12</RandomSeed>"));
  ASSERT_EQ(m.randomTimeseries.size(), 4u);
  EXPECT_EQ(m.randomTimeseries[0].storedSeed, 11u);
  EXPECT_EQ(m.randomTimeseries[1].storedSeed, 12u);
  EXPECT_FALSE(m.randomTimeseries[2].isRandom);
  // Indexed by series, step and variable: the second step of the first fixed series holds 8.
  EXPECT_EQ(m.randomTimeseries[2][1][0], 8.0);
  EXPECT_EQ(m.randomTimeseries[3][0][0], 9.0);
  // A seeded series takes its length from NumTraceTimesteps, whereas a fixed series brings its own
  // steps and is refused when there are too few.
  EXPECT_EQ(m.randomTimeseries[0].size(), 2);
}

// The value x for the long name would be refused if it were parsed, since it names neither a state
// nor a decision, so reading without a refusal already shows that le wins.
TEST(KeldaModelDocumentTest, ConstraintAttributesShortNameWins) {
  KeldaModel m = read(
      document("<NumTimesteps>1</NumTimesteps><States><LinearSpace min='0' max='1' n='2'/></States>"
               "<Decisions><LinearSpace min='0' max='1' n='2' le='s0' lessthanorequalto='x'"
               " GreaterThan='d0' eq='S0'/></Decisions>"));
  const ConstraintParser& parser = m.constraintsList.decisionParsers[0];
  // The constraints are listed in a fixed order of operators and not in document order: eq is
  // written last but comes before the greater-than constraint. The flags in refIsState below run
  // parallel to this list: s0, S0, d0 give true, true, false.
  EXPECT_EQ(parser.types,
            (std::vector<ConstraintType>{ConstraintType::LessThanOrEqualTo, ConstraintType::EqualTo,
                                         ConstraintType::GreaterThan}));
  EXPECT_EQ(parser.refIsState, (std::vector<bool>{true, true, false}));
}

// The records carry one grid pointer for each constraint. Grids built while reading do not outlive
// the call, so a pointer left in the returned model would dangle; it has to be null by then. The
// compiled constraints must nevertheless be there, which the last two expectations check.
TEST(KeldaModelDocumentTest, ConstraintRecordsKeepNoAddressOfTheGridsOfTheReader) {
  KeldaModel m =
      read(document("<NumTimesteps>1</NumTimesteps><States><LinearSpace min='0' max='3' n='4'/>"
                    "<LinearSpace min='0' max='1' n='2' lt='d0'/></States>"
                    "<Decisions><LinearSpace min='0' max='3' n='4' le='s0' ge='s1'/></Decisions>"));
  // One null for the single lt on state variable 1. The decision record below has two, for le and
  // ge.
  EXPECT_EQ(m.constraintsList.stateParsers[0].products,
            (std::vector<const CartesianProduct*>{nullptr}));
  EXPECT_EQ(m.constraintsList.decisionParsers[0].products,
            (std::vector<const CartesianProduct*>{nullptr, nullptr}));
  EXPECT_EQ(m.constraintsList.stateConstraints[0].constraints.size(), 1u);
  EXPECT_EQ(m.constraintsList.decisionConstraints[0].constraints.size(), 2u);
}

// Other elements and comments between the spaces take no variable number. Otherwise the last space
// would not be variable 1 and references such as s1 would shift.
TEST(KeldaModelDocumentTest, OnlyLinearSpaceChildrenCountAsVariables) {
  KeldaModel m = read(document(
      "<NumTimesteps>1</NumTimesteps><States><LinearSpace min='0' max='1' n='2'/><!-- note -->"
      "<Other min='5' max='6' n='9'/><LinearSpace min='0' max='3' n='4' ge='s0'/></States>"
      "<Decisions><LinearSpace min='0' max='1' n='2'/></Decisions>"));
  EXPECT_EQ(m.stateGrids[0].numSets, 2);
  // 2 values times 4 values. Had the Other element with its n of 9 been counted, the product would
  // be 72.
  EXPECT_EQ(m.stateGrids[0].getCardinality(), 8);
  // The constraint sits on the second LinearSpace, so its record names variable 1 whatever stands
  // between the two spaces.
  EXPECT_EQ(m.constraintsList.stateParsers[0].varIndices, (std::vector<int>{1}));
}

// With as many elements as timesteps, grids and constraints belong to the timestep of the same
// position. Constraints are kept apart as well: the lt of the second Decisions element must not
// reach timestep 0.
TEST(KeldaModelDocumentTest, PerTimestepGridsAndParsers) {
  KeldaModel m = read(
      document("<NumTimesteps>2</NumTimesteps><States><LinearSpace min='0' max='1' n='2'/></States>"
               "<States><LinearSpace min='0' max='2' n='3'/></States>"
               "<Decisions><LinearSpace min='0' max='1' n='2'/></Decisions>"
               "<Decisions><LinearSpace min='0' max='1' n='2' lt='s0'/></Decisions>"));
  EXPECT_EQ(m.stateGrids.size(), 2);
  EXPECT_EQ(m.constraintsList.decisionParsers.size(), 2u);
  ASSERT_EQ(m.constraintsList.decisionConstraints.size(), 2u);
  EXPECT_TRUE(m.constraintsList.decisionConstraints[0].constraints.empty());
  EXPECT_EQ(m.constraintsList.decisionConstraints[1].constraints.size(), 1u);
  EXPECT_EQ(m.solution[1].points.size(), 3u);
  // The end-of-horizon row at index 2 lies past the two grids and has the 2 points of the first
  // one, not the 3 of the second.
  EXPECT_EQ(m.solution[2].points.size(), 2u);
}

// Two timesteps of independent inflow and price (5 x 3 joint rows) around one of a plain pair.
const std::string kIndependentSets =
    "<NumRandomVars>2</NumRandomVars>"
    "<RandomVar><Independent><Set>0 1 2 3 4</Set>"
    "<Probabilities>0.1 0.2 0.4 0.2 0.1</Probabilities></Independent>"
    "<Independent><Set>1 2 3</Set><Probabilities>0.25 0.5 0.25</Probabilities></Independent>"
    "</RandomVar>"
    "<RandomVar><Set>1 2</Set><Set>3 1</Set><Probabilities>0.5 0.5</Probabilities></RandomVar>"
    "<RandomVar><Independent><Set>2 3</Set><Probabilities>0.5 0.5</Probabilities></Independent>"
    "<Independent><Set>1 2 3</Set><Probabilities>0.25 0.5 0.25</Probabilities></Independent>"
    "</RandomVar>";

// Independent elements in a document must give the same joint set as
// ProbabilityWeightedSet::product in code, down to the order of the rows. The sizes are 5 * 3 = 15
// and 2 * 3 = 6 for the products, and 2 for the plain pair, whose two Set elements are joined row
// by row.
TEST(KeldaModelDocumentTest, IndependentRandomVariablesSolveAsTheirProductBuiltInCode) {
  KeldaModel fromDocument = read(document(kGrids + kIndependentSets));
  ASSERT_EQ(fromDocument.randomVars.size(), 3u);
  EXPECT_EQ(fromDocument.randomVars[0].size(), 15);
  EXPECT_EQ(fromDocument.randomVars[1].size(), 2);
  EXPECT_EQ(fromDocument.randomVars[2].size(), 6);
  // Starts from the same document, so the two models can differ in nothing but the two sets that
  // are replaced next.
  KeldaModel built = read(document(kGrids + kIndependentSets));
  const ProbabilityWeightedSet price = randomVar({1, 2, 3}, {0.25, 0.5, 0.25});
  // The order of the factors fixes the meaning of the values: inflow comes first and is random[0],
  // price second and is random[1]. Swapping them would break the comparison and the process below.
  built.randomVars[0] = ProbabilityWeightedSet::product(
      {randomVar({0, 1, 2, 3, 4}, {0.1, 0.2, 0.4, 0.2, 0.1}), price});
  built.randomVars[2] = ProbabilityWeightedSet::product({randomVar({2, 3}, {0.5, 0.5}), price});
  // Timestep 1 holds the plain pair, which was not replaced and would be compared with itself.
  for (int t : {0, 2}) {
    EXPECT_EQ(fromDocument.randomVars[t].realizations.rows, built.randomVars[t].realizations.rows);
    EXPECT_EQ(fromDocument.randomVars[t].probabilities, built.randomVars[t].probabilities);
  }
  // Inflow random[0] fills the store, the release is sold at price random[1].
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        // Can leave the state grid, for example 10 + 4 - 0 = 14. Both models deal with it in the
        // same way, so the comparison stands.
        next[0] = c.state[0] + c.random[0] - c.decision[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.decision[0] * c.random[1]; });
  // One process object serves both solves, which works because its functions keep no state between
  // calls.
  fromDocument.solve(process);
  built.solve(process);
  for (int t = 0; t < 3; ++t) {
    for (std::size_t i = 0; i < fromDocument.solution[t].points.size(); ++i) {
      // Compares the doubles exactly rather than within a tolerance. That holds only while both
      // sets list their rows in the same order, since a sum taken in another order may differ in
      // its last digits.
      EXPECT_EQ(fromDocument.solution[t].points[i].value, built.solution[t].points[i].value)
          << t << i;
      EXPECT_EQ(fromDocument.solution[t].points[i].decision, built.solution[t].points[i].decision);
    }
  }
  // Guards against two solutions that agree because nothing was computed: at state 5 there is
  // something to release at a positive price.
  EXPECT_GT(fromDocument.solution[0].points[5].value, 0.0);
}

// A document and what checkDocument finds in it, as "line, column: message" texts.
struct CheckDocumentCase {
  // Becomes the last part of the test's name through CaseName, so it has to be a valid and, within
  // its table, unique identifier.
  const char* name;
  std::string document;
  // In document order, as checkDocument returns them; empty for a document without findings. The
  // fields after it have defaults, so a case that is read without a refusal can end here.
  std::vector<std::string> found;
  // What fromString gives, as before the check existed.
  const char* outcome = "<no exception>";
  // The document as the reader reads it, without the parts it passes over; its model solves to
  // the same values. Empty: not compared.
  std::string readAs = std::string();
};

// Instantiated twice, with the prefix Documents for names and values and with References for
// constraint references.
class CheckDocumentTest : public ::testing::TestWithParam<CheckDocumentCase> {};

const std::string kCheckedRoot =
    "<keldadef accumulation='Additive' direction='Maximum' tie='First'>\n";
const std::string kCheckedStates =
    "<NumTimesteps>3</NumTimesteps>\n"
    "<States><LinearSpace min='0' max='10' n='11'/></States>\n";
const std::string kCheckedGrids =
    kCheckedStates + "<Decisions><LinearSpace min='0' max='4' n='5' le='s0'/></Decisions>\n";
// A random variable of one set starting on line 5 of a document of kCheckedGrids, and its
// Probabilities starting on line 6.
const std::string kRandomVarHead = "<NumRandomVars>1</NumRandomVars><RandomVar><Set>1 2</Set>\n";

// The settings that the documents of the table vary, and the values and decisions of the model
// solved with a process that uses the random values, the grids and the constraints.
std::vector<double> settingsAndValues(KeldaModel m) {
  // Takes the model by value because solving fills its table. The result is one flat list, four
  // settings and then a value and its decisions for every point, so one vector comparison covers
  // both models; grids of different size also show as lists of different length.
  std::vector<double> result = {m.discount, static_cast<double>(m.numIterations),
                                static_cast<double>(m.stateGrids[0].getCardinality()),
                                static_cast<double>(m.decisionGrids[0].getCardinality())};
  // The random vector is empty for a model without random variables, and indexing it would be out
  // of bounds, so 1.0 stands in. The term of -0.1 times the state makes the value depend on the
  // state, so a mix-up between states is visible.
  FunctionProcess process(
      [](const KeldaSolutionPoint& p, std::vector<double>& next) {
        next[0] = p.state[0] + (p.random.empty() ? 1.0 : p.random[0]) - p.decision[0];
        return true;
      },
      [](const KeldaSolutionPoint& p) {
        return p.decision[0] * (p.random.empty() ? 1.0 : p.random[0]) - 0.1 * p.state[0];
      });
  m.solve(process);
  // Includes the end-of-horizon row, so a difference in the final values shows too.
  for (const KeldaSolutionAtTime& atTime : m.solution.timesteps) {
    for (const KeldaSolutionPoint& p : atTime.points) {
      result.push_back(p.value);
      result.insert(result.end(), p.decision.begin(), p.decision.end());
    }
  }
  return result;
}

// Runs the check and the reader over the same document and ties them together: the reader must
// write what checkDocument returned, in that order, and still come to the expected outcome.
TEST_P(CheckDocumentTest, FindsWhatTheReaderPassesOverAndReadsAsBefore) {
  std::vector<std::string> found;
  std::string warnings;
  for (const DocumentDiagnostic& d : KeldaModel::checkDocument(GetParam().document)) {
    found.push_back(d.text());
    warnings += "Warning: " + d.text() + "\n";
  }
  EXPECT_EQ(found, GetParam().found);
  // Captures from just before the read to just after it; the check above is outside the capture.
  // For a document that is refused in the end, the warnings are expected as well, because they are
  // written before the refusal.
  testing::internal::CaptureStderr();
  EXPECT_EQ(runtimeErrorOf([&] { read(GetParam().document); }), GetParam().outcome);
  // The reader writes every finding as a warning.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warnings);
  // The comparison document must itself have no findings, or both sides could be wrong in the same
  // way. Equal settings and solved values then show that the ignored part had no influence on the
  // model.
  if (!GetParam().readAs.empty()) {
    EXPECT_TRUE(KeldaModel::checkDocument(GetParam().readAs).empty());
    EXPECT_EQ(settingsAndValues(read(GetParam().document)),
              settingsAndValues(read(GetParam().readAs)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, CheckDocumentTest,
    ::testing::Values(
        CheckDocumentCase{"CleanDocument", kCheckedRoot + kCheckedGrids + "</keldadef>", {}},
        CheckDocumentCase{"MisspeltElement",
                          kCheckedRoot + kCheckedGrids + "  <Discout>0.9</Discout>\n</keldadef>",
                          {"line 5, column 3: unknown element Discout; did you mean Discount?"}},
        CheckDocumentCase{"LetterCaseIsNoMisspelling",
                          kCheckedRoot + kCheckedGrids + "<discount>0.9</discount></keldadef>",
                          {}},
        CheckDocumentCase{
            "MisspeltConstraintAttribute",
            kCheckedRoot + kCheckedStates +
                "<Decisions><LinearSpace min='0' max='4' n='5' lte='s0'/></Decisions></keldadef>",
            {"line 4, column 47: unknown attribute lte of LinearSpace; did you mean le?"}},
        // Two neighbouring letters swapped are one edit; an operator of another language gets
        // the one of the same meaning.
        CheckDocumentCase{
            "TransposedLetters",
            kCheckedRoot + kCheckedStates +
                "<Decisions><LinearSpace min='0' max='4' n='5' nmae='flow' mxa='4'/></Decisions>"
                "</keldadef>",
            {"line 4, column 47: unknown attribute nmae of LinearSpace; did you mean name?",
             "line 4, column 59: unknown attribute mxa of LinearSpace; did you mean max?"}},
        CheckDocumentCase{
            "OperatorsOfOtherLanguages",
            kCheckedRoot + kCheckedStates +
                "<Decisions><LinearSpace min='0' max='4' n='5' gte='s0' leq='s0'/></Decisions>"
                "</keldadef>",
            {"line 4, column 47: unknown attribute gte of LinearSpace; did you mean ge?",
             "line 4, column 56: unknown attribute leq of LinearSpace; did you mean le?"}},
        CheckDocumentCase{"UnknownNameFarFromEveryKnownOne",
                          kCheckedRoot + kCheckedGrids + "<Colour>red</Colour></keldadef>",
                          {"line 5, column 1: unknown element Colour"}},
        CheckDocumentCase{"ElementInsideASetting",
                          kCheckedRoot + kCheckedGrids +
                              "<NumRandomVars>1</NumRandomVars><RandomVar><Set>1</Set>"
                              "<Probabilities>1<P/></Probabilities></RandomVar></keldadef>",
                          {"line 5, column 72: unknown element P"}},
        CheckDocumentCase{"CommaDecimal",
                          kCheckedRoot + kCheckedGrids + "<Discount>0,97</Discount></keldadef>",
                          {"line 5, column 1: the text 0,97 of Discount is not read whole as a "
                           "number"}},
        CheckDocumentCase{
            "FractionalCount",
            kCheckedRoot + kCheckedGrids + "<NumIterations>41.5</NumIterations></keldadef>",
            {"line 5, column 1: the text 41.5 of NumIterations is not read whole "
             "as a whole number"}},
        CheckDocumentCase{"WordForAFlag",
                          kCheckedRoot + kCheckedGrids + "<Snap>true</Snap></keldadef>",
                          {"line 5, column 1: the text true of Snap is not read whole as a flag "
                           "(0 or 1)"}},
        CheckDocumentCase{
            "CommaSeparatedProbabilities",
            kCheckedRoot + kCheckedGrids +
                "<RandomVar><Set>1 2</Set>\n<Probabilities>0.5,0.5</Probabilities>"
                "</RandomVar></keldadef>",
            {"line 6, column 1: the text 0.5,0.5 of Probabilities is not read whole as numbers"},
            "Must provide same number of realizations and probabilities!\n  RandomVar 0, line 5: "
            "realizations: 2, probabilities: 1"},
        CheckDocumentCase{"LinearSpaceNumbers",
                          kCheckedRoot + kCheckedStates +
                              "<Decisions><LinearSpace min='0' max='4x' n='5.5'/></Decisions>"
                              "</keldadef>",
                          {"line 4, column 33: the text 4x of LinearSpace max is not read whole "
                           "as a number",
                           "line 4, column 42: the text 5.5 of LinearSpace n is not read whole as "
                           "a whole number"}},
        CheckDocumentCase{"UnknownRootAttribute",
                          "<keldadef accumulation='Additive' direction='Maximum' tie='First' "
                          "direktion='x'>" +
                              kCheckedGrids + "</keldadef>",
                          {"line 1, column 67: unknown attribute direktion of keldadef; did you "
                           "mean direction?"}},
        // The reader reads the first element of a setting's name, in any letter case.
        CheckDocumentCase{"DuplicateSetting",
                          kCheckedRoot + kCheckedGrids +
                              "<Discount>0.9</Discount>\n  <DISCOUNT>0.5</DISCOUNT>\n</keldadef>",
                          {"line 6, column 3: duplicate element DISCOUNT is ignored; the first, "
                           "Discount at line 5, is read"},
                          "<no exception>",
                          kCheckedRoot + kCheckedGrids + "<Discount>0.9</Discount>\n</keldadef>"},
        CheckDocumentCase{
            "DuplicateProbabilities",
            kCheckedRoot + kCheckedGrids + kRandomVarHead +
                "<Probabilities>0.5 0.5</Probabilities>\n<Probabilities>1 0</Probabilities>"
                "</RandomVar>\n</keldadef>",
            {"line 7, column 1: duplicate element Probabilities is ignored; the first, "
             "Probabilities at line 6, is read"},
            "<no exception>",
            kCheckedRoot + kCheckedGrids + kRandomVarHead +
                "<Probabilities>0.5 0.5</Probabilities>\n</RandomVar>\n</keldadef>"},
        CheckDocumentCase{
            "DuplicateAttribute",
            kCheckedRoot + kCheckedStates +
                "<Decisions><LinearSpace min='0' max='4' n='5' N='9'/></Decisions>\n</keldadef>",
            {"line 4, column 47: duplicate attribute N of LinearSpace is ignored; the first, n "
             "at line 4, is read"},
            "<no exception>",
            kCheckedRoot + kCheckedStates +
                "<Decisions><LinearSpace min='0' max='4' n='5'/></Decisions>\n</keldadef>"},
        // The short name of a constraint is read, and its long name only without it.
        CheckDocumentCase{"LongNameBesideTheShortOne",
                          kCheckedRoot + kCheckedStates +
                              "<Decisions><LinearSpace min='0' max='4' n='5' le='s0' "
                              "lessthanorequalto='d0'/></Decisions>\n</keldadef>",
                          {"line 4, column 55: duplicate attribute lessthanorequalto of "
                           "LinearSpace is ignored; the first, le at line 4, is read"},
                          "<no exception>",
                          kCheckedRoot + kCheckedGrids + "</keldadef>"},
        CheckDocumentCase{"SecondRootElement",
                          kCheckedRoot + kCheckedGrids +
                              "</keldadef>\n<keldadef accumulation='Additive' "
                              "direction='Minimum' tie='First'/>",
                          {"line 6, column 1: duplicate element keldadef is ignored; the first, "
                           "keldadef at line 1, is read"},
                          "<no exception>",
                          kCheckedRoot + kCheckedGrids + "</keldadef>\n"},
        // The parser takes a closing tag for that of the innermost open element, whatever it
        // names.
        CheckDocumentCase{"ClosingTagOfAnotherName",
                          kCheckedRoot + kCheckedGrids + "<Discount>0.5</Discount>\n</keldadf>",
                          {"line 6, column 1: the closing tag </keldadf> does not match "
                           "<keldadef> of line 1"},
                          "<no exception>",
                          kCheckedRoot + kCheckedGrids + "<Discount>0.5</Discount>\n</keldadef>"},
        // A closing tag is found after the elements; the findings come in document order.
        CheckDocumentCase{
            "ClosingTagInAnotherLetterCaseBeforeAMisspelling",
            kCheckedRoot + kCheckedGrids +
                "<Discount>0.5</discount>\n<Discout>1</Discout>\n</keldadef>",
            {"line 5, column 14: the closing tag </discount> does not match <Discount> of line 5",
             "line 6, column 1: unknown element Discout; did you mean Discount?"},
            "<no exception>",
            kCheckedRoot + kCheckedGrids + "<Discount>0.5</Discount>\n</keldadef>"}),
    CaseName());

// Read strictly (by the argument or by the document's Strict element), the first warning is the
// refusal, at its line and column, and nothing is written to standard error; a document without
// warnings reads as it does otherwise, with strict set.
struct StrictReadingCase {
  // The strict argument and the Strict element are separate ways to the same mode: StrictElement
  // and CleanStrictElement pass false and rely on the document. A refused document yields no
  // model, so its strictModel is false although it was read strictly.
  const char* name;
  std::string document;
  bool strict;
  std::string outcome;
  bool strictModel;
};

class StrictReadingTest : public ::testing::TestWithParam<StrictReadingCase> {};

TEST_P(StrictReadingTest, RefusesTheFirstWarning) {
  std::string text = GetParam().document;
  testing::internal::CaptureStderr();
  std::string outcome = "<no exception>";
  // Keeps its false when fromString throws, because the assignment in the try block is then not
  // reached.
  bool strictModel = false;
  try {
    // The second argument turns strict mode on; passing false does not turn off a Strict element
    // of 1 in the document. The pointer goes to a local copy because GetParam() is const.
    strictModel = KeldaModel::fromString(&text[0], GetParam().strict).strict;
  } catch (const std::runtime_error& e) {
    outcome = e.what();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(outcome, GetParam().outcome);
  EXPECT_EQ(strictModel, GetParam().strictModel);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, StrictReadingTest,
    ::testing::Values(
        StrictReadingCase{"MisspeltDiscount",
                          kCheckedRoot + kCheckedGrids + "  <Discout>0.9</Discout>\n</keldadef>",
                          true,
                          "The model document is refused in strict mode: line 5, column 3: "
                          "unknown element Discout; did you mean Discount?",
                          false},
        StrictReadingCase{"StrictElement",
                          kCheckedRoot + kCheckedGrids +
                              "<Strict>1</Strict>\n<Discount>0,9</Discount>\n</keldadef>",
                          false,
                          "The model document is refused in strict mode: line 6, column 1: the "
                          "text 0,9 of Discount is not read whole as a number",
                          false},
        StrictReadingCase{"FirstOfTwoWarnings",
                          kCheckedRoot + kCheckedStates +
                              "<Decisions><LinearSpace min='0' max='4' n='5' lte='s0'/>"
                              "</Decisions>\n<Snap>true</Snap></keldadef>",
                          true,
                          "The model document is refused in strict mode: line 4, column 47: "
                          "unknown attribute lte of LinearSpace; did you mean le?",
                          false},
        StrictReadingCase{"CleanDocument", kCheckedRoot + kCheckedGrids + "</keldadef>", true,
                          "<no exception>", true},
        StrictReadingCase{"CleanStrictElement",
                          kCheckedRoot + kCheckedGrids + "<strict>1</strict></keldadef>", false,
                          "<no exception>", true},
        StrictReadingCase{"StrictElementOfZero",
                          kCheckedRoot + kCheckedGrids + "<Strict>0</Strict></keldadef>", false,
                          "<no exception>", false}),
    CaseName());

// A document of megabytes is checked and located as one written by hand: the misspelt and the
// repeated setting are warned of at their lines, and a refusal names its line.
TEST(KeldaModelDocumentTest, LargeDocumentIsCheckedAndLocatedThroughout) {
  // The tail begins on line kLargeTailLine. Discount stands there, Snapp one line further after
  // two blanks, hence column 3, and the repeated DISCOUNT two lines further at column 1.
  const std::string tail =
      "<Discount>0.9</Discount>\n  <Snapp>1</Snapp>\n<DISCOUNT>0.5</DISCOUNT>\n";
  const std::string large = largeDocument(tail);
  // Keeps the test meaningful: if the helper produced a short document, the test would stop here
  // instead of passing without having tried a large one.
  ASSERT_GT(large.size(), 2000000u);
  const std::string snapp = std::to_string(kLargeTailLine + 1);
  const std::string second = std::to_string(kLargeTailLine + 2);
  const std::vector<std::string> expected = {
      "line " + snapp + ", column 3: unknown element Snapp; did you mean Snap?",
      "line " + second +
          ", column 1: duplicate element DISCOUNT is ignored; the first, Discount at "
          "line " +
          std::to_string(kLargeTailLine) + ", is read"};
  std::vector<std::string> found;
  for (const DocumentDiagnostic& d : KeldaModel::checkDocument(large)) found.push_back(d.text());
  // Exactly two findings, so nothing in the megabytes before the tail may raise a warning of its
  // own.
  EXPECT_EQ(found, expected);
  testing::internal::CaptureStderr();
  const KeldaModel m = read(large);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: " + expected[0] + "\nWarning: " + expected[1] + "\n");
  EXPECT_EQ(m.discount, 0.9);
  // Shows that the long random variable was read to its end and not cut off somewhere before the
  // tail.
  EXPECT_EQ(m.randomVars[0].size(), kLargeRealizations);
  testing::internal::CaptureStderr();
  // The tail is now one element, on line kLargeTailLine itself, and its refusal has to name that
  // line. There is nothing to warn of, so standard error stays empty, unlike in the read above.
  EXPECT_EQ(runtimeErrorOf([] { read(largeDocument("<NumIterations>0</NumIterations>\n")); }),
            "Must provide more than 0 iterations.\n  NumIterations, line " +
                std::to_string(kLargeTailLine));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A document that the reader refuses and its refusal: the message of the check and the element at
// fault with its line.
struct LocatedCase {
  const char* name;
  std::string document;
  std::string message;
};

class KeldaModelDocumentLocationTest : public ::testing::TestWithParam<LocatedCase> {};

// Compares the whole message: the text of the check, a line break with two blanks, then the
// element, its line and, where there is one, the offending figure.
TEST_P(KeldaModelDocumentLocationTest, RefusalNamesTheElementAndItsLine) {
  EXPECT_EQ(runtimeErrorOf([&] { read(GetParam().document); }), GetParam().message);
}

// Ends with a line break, so a copy takes exactly one line and the cases can place a faulty
// element by the number of copies before it.
const std::string kRandomVar =
    "<RandomVar><Set>1 2</Set><Probabilities>0.5 0.5</Probabilities></RandomVar>\n";

INSTANTIATE_TEST_SUITE_P(
    Documents, KeldaModelDocumentLocationTest,
    ::testing::Values(
        LocatedCase{"ProbabilitiesOfTheThirdRandomVar",
                    kCheckedRoot + kCheckedGrids + "<NumRandomVars>1</NumRandomVars>\n" +
                        kRandomVar + kRandomVar +
                        "<RandomVar><Set>1 2</Set>\n<Probabilities>0.5 0.47</Probabilities>"
                        "</RandomVar>\n</keldadef>",
                    "Probabilities must approximately sum to one!\n  RandomVar 2, line 8: the "
                    "probabilities sum to 0.97"},
        LocatedCase{"CountsOfAnIndependentVariable",
                    kCheckedRoot + kCheckedGrids +
                        "<NumRandomVars>2</NumRandomVars>\n<RandomVar>\n"
                        "<Independent><Set>1 2</Set><Probabilities>0.5 0.5</Probabilities>"
                        "</Independent>\n<Independent><Set>1 2 3</Set>"
                        "<Probabilities>0.5 0.5</Probabilities></Independent>\n</RandomVar>\n"
                        "</keldadef>",
                    "Must provide same number of realizations and probabilities!\n  Independent 1 "
                    "of RandomVar 0, line 8: realizations: 3, probabilities: 2"},
        LocatedCase{"LinearSpaceOnItsOwnLine",
                    kCheckedRoot + kCheckedStates +
                        "<Decisions>\n  <LinearSpace min='0' max='4' n='5'/>\n"
                        "  <LinearSpace min='0' max='1' n='1'/>\n</Decisions>\n</keldadef>",
                    "Must provide more than 1 linear space values when min and max do not "
                    "match.\n  LinearSpace 1 of Decisions element 0, line 6"},
        LocatedCase{"ConstraintOfALinearSpaceOverTwoLines",
                    kCheckedRoot + kCheckedStates +
                        "<Decisions><LinearSpace min='0' max='4' n='5'\n  le='x0'/></Decisions>\n"
                        "</keldadef>",
                    "Cannot parse the constraint, must start with either 'd' (for decision "
                    "variable) or 's' (for state variable).\n  LinearSpace 0 of Decisions "
                    "element 0, line 4"},
        LocatedCase{"ConstraintOnAVariableTheGridLacks",
                    kCheckedRoot + kCheckedStates +
                        "<Decisions>\n<LinearSpace min='0' max='4' n='5'/>\n"
                        "<LinearSpace min='0' max='4' n='5' le='s3'/>\n</Decisions>\n</keldadef>",
                    "A constraint refers to s3, but the grid has 1 variables.\n  LinearSpace 1 of "
                    "Decisions element 0, line 6"},
        LocatedCase{"SecondGridOfTheKind",
                    kCheckedRoot + kCheckedGrids +
                        "<States><LinearSpace min='0' max='1' n='2'/></States>\n</keldadef>",
                    "Must provide 1 or nTimesteps spaces.\n  States 1, line 5: States elements: "
                    "2, timesteps: 3"},
        LocatedCase{
            "UnknownInterpolation",
            kCheckedRoot + kCheckedGrids + "<Interpolation>cubic</Interpolation>\n</keldadef>",
            "Interpolation must be 'Nearest' or 'Multilinear'\n  Interpolation, line 5, column 16: "
            "Interpolation is cubic"},
        // Settings out of their ranges, with the same messages as runChecks gives a model built
        // in code; a negative count wraps and is refused as too large.
        LocatedCase{"NegativeIterations",
                    kCheckedRoot + kCheckedGrids + "<NumIterations>-1</NumIterations>\n</keldadef>",
                    "Must provide at most 2147483647 iterations.\n  NumIterations, line 5: the "
                    "text -1 reads as 4294967295"},
        LocatedCase{"NegativeThreads",
                    kCheckedRoot + kCheckedGrids + "<NumThreads>-2</NumThreads>\n</keldadef>",
                    "Must provide at most 2147483647 threads.\n  NumThreads, line 5: the text -2 "
                    "reads as 4294967294"},
        LocatedCase{
            "RiskAboveOne",
            kCheckedRoot + kCheckedGrids + "<RiskHighState>1.5</RiskHighState>\n</keldadef>",
            "RiskHighState must lie from 0 to 1; it is 1.5.\n  RiskHighState, line 5"},
        LocatedCase{"RiskBelowZero",
                    kCheckedRoot + kCheckedGrids + "<RiskLowState>-0.1</RiskLowState>\n</keldadef>",
                    "RiskLowState must lie from 0 to 1; it is -0.1.\n  RiskLowState, line 5"},
        // A misspelt value is refused at its column with the nearest value.
        LocatedCase{"MisspeltInterpolation",
                    kCheckedRoot + kCheckedGrids +
                        "<Interpolation>\n  Multilinaer </Interpolation>\n</keldadef>",
                    "Interpolation must be 'Nearest' or 'Multilinear'\n  Interpolation, line 6, "
                    "column 3: Interpolation is Multilinaer; did you mean Multilinear?"},
        LocatedCase{"MisspeltDirection",
                    "<keldadef accumulation='Additive'\n direction='Maxium' tie='First'>\n" +
                        kCheckedGrids + "</keldadef>",
                    "Direction must be 'Minimum' or 'Maximum'\n  keldadef, line 2, column 13: "
                    "direction is Maxium; did you mean Maximum?"},
        LocatedCase{"ZeroIterations",
                    kCheckedRoot + kCheckedGrids +
                        "\n<NumIterations>0</NumIterations>\n"
                        "</keldadef>",
                    "Must provide more than 0 iterations.\n  NumIterations, line 6"},
        LocatedCase{"InitialStateOffTheGrid",
                    kCheckedRoot + kCheckedGrids +
                        "<NumTraces>1</NumTraces>\n<InitialState>12</InitialState>\n</keldadef>",
                    "The initial state lies outside the state grid: state variable 0 is 12, and "
                    "its grid values run from 0 to 10.\n  InitialState, line 6"},
        LocatedCase{"ShortSeries",
                    kCheckedRoot + kCheckedGrids + "<NumRandomVars>1</NumRandomVars>\n" +
                        kRandomVar +
                        "<NumTraces>1</NumTraces><InitialState>0</InitialState>\n"
                        "<RandomTimeseries><Set>1 2</Set></RandomTimeseries>\n</keldadef>",
                    "RandomTimeseries must include nTraceTimesteps.\n  RandomTimeseries 0, line 8: "
                    "steps: 2, NumTraceTimesteps: 3"},
        LocatedCase{"NegativeProbability",
                    kCheckedRoot + kCheckedGrids + "<NumRandomVars>1</NumRandomVars>\n" +
                        kRandomVar +
                        "<RandomVar><Set>1 2</Set><Probabilities>1.5 -0.5</Probabilities>"
                        "</RandomVar>\n" +
                        kRandomVar + "</keldadef>",
                    "Probabilities must not be negative.\n  RandomVar 1, line 7: probability 1 "
                    "(counted from 0) is -0.5"}),
    CaseName());

// checkDocument reports documents that cannot be read at all as a diagnostic instead of throwing,
// so a caller gets a list in either case.
TEST(KeldaModelDocumentTest, CheckDocumentReportsAMalformedOrMisnamedDocument) {
  const std::vector<DocumentDiagnostic> malformed =
      KeldaModel::checkDocument("<keldadef>\n<States></Stat");
  ASSERT_EQ(malformed.size(), 1u);
  EXPECT_EQ(malformed[0].message, "the document is not well-formed XML: expected >");
  // The text breaks off inside the closing tag on the second line, and the position is that of the
  // break, not of the start of the document.
  EXPECT_EQ(malformed[0].line, 2);
  const std::vector<DocumentDiagnostic> misnamed = KeldaModel::checkDocument("<keldadf/>");
  ASSERT_EQ(misnamed.size(), 1u);
  EXPECT_EQ(misnamed[0].text(),
            "line 1, column 1: unknown element keldadf; did you mean keldadef?");
  const std::vector<DocumentDiagnostic> deep =
      KeldaModel::checkDocument(std::string(300, '<').replace(0, 300, [] {
        // Builds 300 nested opening tags, which replace all 300 filler characters. None of the
        // elements is closed, so the text is not well-formed either; the depth is nevertheless the
        // single finding, so it is examined before that error can arise. 300 is above the limit of
        // 256.
        std::string text;
        for (int i = 0; i < 300; ++i) text += "<a>";
        return text;
      }()));
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0].text(),
            "line 1, column 1: The model document nests elements more than 256 levels deep.");
}

// The named grids of the checked documents: states inflow and storage [hm3], and a release.
const std::string kNamedStates =
    "<NumTimesteps>3</NumTimesteps>\n"
    "<States><LinearSpace min='0' max='1' n='2' name='inflow'/>"
    "<LinearSpace min='0' max='10' n='11' name='storage' unit='hm3'/></States>\n";
// The reader gives this refusal for a reference that begins with neither letter and is not the
// name of a variable.
const std::string kBadReference =
    "Cannot parse the constraint, must start with either 'd' (for decision variable) or 's' (for "
    "state variable).";
// The reader's refusal of a bad reference on the decision space of line 4.
const std::string kBadReferenceOnLine4 =
    kBadReference + "\n  LinearSpace 0 of Decisions element 0, line 4";

// A reference is first looked up as a name and otherwise read by its first letter and the number
// after it. storag begins with s and has no number, so it reads as s0 with a warning; s1x reads as
// s1 and is refused because the grid has one variable; inflo begins with neither letter, so the
// warning is followed by the refusal. The c_str() pointer stored in a case stays valid because
// kBadReferenceOnLine4 lives as long as the program.
INSTANTIATE_TEST_SUITE_P(
    References, CheckDocumentTest,
    ::testing::Values(
        CheckDocumentCase{"NamesAndNamedReferences",
                          kCheckedRoot + kNamedStates +
                              "<Decisions><LinearSpace min='0' max='4' n='5' name='release' "
                              "le='storage' gt='inflow'/></Decisions>\n</keldadef>",
                          {}},
        CheckDocumentCase{"NumberedReferencesBesideNames",
                          kCheckedRoot + kNamedStates +
                              "<Decisions><LinearSpace min='0' max='4' n='5' le='S1' "
                              "lessthan='d0'/></Decisions>\n</keldadef>",
                          {}},
        CheckDocumentCase{"MisspeltName",
                          kCheckedRoot + kNamedStates +
                              "<Decisions><LinearSpace min='0' max='4' n='5' le='storag'/>"
                              "</Decisions>\n</keldadef>",
                          {"line 4, column 47: the constraint reference storag of LinearSpace is "
                           "neither s<N>, d<N> nor the name of a variable; it reads as s0; did you "
                           "mean storage?"}},
        CheckDocumentCase{"WordWithoutNames",
                          kCheckedRoot + kCheckedStates +
                              "<Decisions><LinearSpace min='0' max='4' n='5' "
                              "lessthanorequalto='Stock2'/></Decisions>\n</keldadef>",
                          {"line 4, column 47: the constraint reference Stock2 of LinearSpace is "
                           "neither s<N>, d<N> nor the name of a variable; it reads as s0"}},
        CheckDocumentCase{"NumberWithTrailingLetters",
                          kCheckedRoot + kCheckedStates +
                              "<Decisions><LinearSpace min='0' max='4' n='5' eq='s1x'/>"
                              "</Decisions>\n</keldadef>",
                          {"line 4, column 47: the constraint reference s1x of LinearSpace is "
                           "neither s<N>, d<N> nor the name of a variable; it reads as s1"},
                          "A constraint refers to s1, but the grid has 1 variables.\n  LinearSpace "
                          "0 of Decisions element 0, line 4"},
        CheckDocumentCase{"MisspeltNameOfAnotherLetter",
                          kCheckedRoot + kNamedStates +
                              "<Decisions><LinearSpace min='0' max='4' n='5' ge='inflo'/>"
                              "</Decisions>\n</keldadef>",
                          {"line 4, column 47: the constraint reference inflo of LinearSpace is "
                           "neither s<N>, d<N> nor the name of a variable; did you mean inflow?"},
                          kBadReferenceOnLine4.c_str()},
        CheckDocumentCase{"NameAttributesOfAnotherElement",
                          kCheckedRoot + kCheckedGrids +
                              "<States name='x'><LinearSpace min='0' max='1' n='2'/></States>"
                              "</keldadef>",
                          {"line 5, column 9: unknown attribute name of States"},
                          "Must provide 1 or nTimesteps spaces.\n  States 1, line 5: States "
                          "elements: 2, timesteps: 3"}),
    CaseName());

// Names are more than labels here: the compiled constraints must point to the variable that was
// named, even where the name begins with s or d.
TEST(KeldaModelDocumentTest, ReadsNamesAndUnitsAndConstraintsByName) {
  KeldaModel m = read(kCheckedRoot + kNamedStates +
                      "<Decisions><LinearSpace min='0' max='4' n='5' name='release' unit='hm3' "
                      "le='storage' gt='inflow'/></Decisions></keldadef>");
  const std::vector<LinearSpace>& states = m.stateGrids[0].linearSpaces;
  EXPECT_EQ(states[0].name, "inflow");
  EXPECT_EQ(states[0].unit, "");
  EXPECT_EQ(states[1].name, "storage");
  EXPECT_EQ(states[1].unit, "hm3");
  EXPECT_EQ(m.decisionGrids[0].linearSpaces[0].name, "release");
  EXPECT_EQ(m.decisionGrids[0].linearSpaces[0].unit, "hm3");
  const std::vector<Constraint>& compiled = m.constraintsList.decisionConstraints[0].constraints;
  // le comes before gt in the fixed order of operators, so entry 0 belongs to storage and entry 1
  // to inflow. The assertion protects the indexing below.
  ASSERT_EQ(compiled.size(), 2u);
  // "storage" would read as s0 by number; it names state variable 1.
  EXPECT_EQ(compiled[0].rightVar, 1);
  EXPECT_TRUE(compiled[0].rightIsState);
  // inflow is the first state variable, so it has index 0, while storage above has index 1.
  EXPECT_EQ(compiled[1].rightVar, 0);
  EXPECT_TRUE(compiled[1].rightIsState);
  // A state constraint may name a decision variable: release begins with neither s nor d.
  KeldaModel d = read(kCheckedRoot +
                      "<NumTimesteps>1</NumTimesteps><States><LinearSpace min='0' max='3' n='4' "
                      "ge='release'/></States><Decisions><LinearSpace min='0' max='3' n='4' "
                      "name='release'/></Decisions></keldadef>");
  // The States element stands before the Decisions in the document, yet its constraint finds
  // release. Names can therefore be resolved only once both kinds of grid are known.
  const Constraint& c = d.constraintsList.stateConstraints[0].constraints[0];
  EXPECT_FALSE(c.rightIsState);
  EXPECT_EQ(c.rightVar, 0);
  // An empty name leaves its variable unnamed.
  KeldaModel e = read(kCheckedRoot + kCheckedStates +
                      "<Decisions><LinearSpace min='0' max='4' n='5' name=''/></Decisions>"
                      "</keldadef>");
  EXPECT_EQ(e.decisionGrids[0].linearSpaces[0].name, "");
}

// The three refusals keep a name unambiguous: states and decisions of a timestep share one set of
// names, a name must not look like a numbered reference, and a variable has the same name at all
// timesteps. These messages name the variable and the timestep and carry no line of the document.
TEST(KeldaModelDocumentTest, RefusesNamesThatCannotStandForOneVariable) {
  EXPECT_EQ(runtimeErrorOf([&] {
              read(kCheckedRoot + kNamedStates +
                   "<Decisions><LinearSpace min='0' max='4' n='5' name='storage'/></Decisions>"
                   "</keldadef>");
            }),
            "Decision variable 0 of timestep 0: its name storage is also the name of state "
            "variable 1; the variables of a timestep have different names.");
  EXPECT_EQ(runtimeErrorOf([&] {
              read(kCheckedRoot + kCheckedStates +
                   "<Decisions><LinearSpace min='0' max='4' n='5' name='d0'/></Decisions>"
                   "</keldadef>");
            }),
            "Decision variable 0 of timestep 0: its name d0 reads as a numbered reference (s<N> "
            "or d<N>); give it another name.");
  // The second States element leaves the name out, and an absent name counts as an empty one that
  // differs from storage. With a grid for each timestep the name has to be repeated in all of
  // them.
  EXPECT_EQ(runtimeErrorOf([&] {
              read(kCheckedRoot +
                   "<NumTimesteps>2</NumTimesteps><States><LinearSpace min='0' max='1' n='2' "
                   "name='storage'/></States><States><LinearSpace min='0' max='1' n='2'/>"
                   "</States><Decisions><LinearSpace min='0' max='4' n='5'/></Decisions>"
                   "</keldadef>");
            }),
            "State variable 0 of timestep 1: its name \"\" and unit \"\" differ from those at "
            "timestep 0, \"storage\" and \"\"; a variable keeps its name and unit at every "
            "timestep.");
}

struct RefusalCase {
  const char* name;
  std::string inner;
  const char* message;
};

class KeldaModelDocumentRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(KeldaModelDocumentRefusalTest, OtherPartsAndTheChecksRefuse) {
  EXPECT_EQ(runtimeErrorOf([&] { read(document(GetParam().inner)); }), GetParam().message);
}

// Several cases fix the order of the checks. A faulty LinearSpace or constraint is refused
// although the document has no Decisions, and zero iterations come before a series that is too
// long. In TimestepsNotANumber, substr(30) removes the valid NumTimesteps element, and ten reads
// as 0. With NumRandomVars at 2000000000 the refusal has to come before a seeded series gets room
// for that many values in each step.
INSTANTIATE_TEST_SUITE_P(
    Documents, KeldaModelDocumentRefusalTest,
    ::testing::Values(
        RefusalCase{"NoDecisionSpaces",
                    "<NumTimesteps>3</NumTimesteps><States><LinearSpace min='0' max='1' "
                    "n='2'/></States>",
                    "Must provide at least one space.\n  keldadef, line 1: no Decisions element"},
        RefusalCase{"TimestepsNotANumber", "<NumTimesteps>ten</NumTimesteps>" + kGrids.substr(30),
                    "Must provide more than 0 timesteps.\n  NumTimesteps, line 1"},
        RefusalCase{"ZeroIterations", kGrids + "<NumIterations>0</NumIterations>",
                    "Must provide more than 0 iterations.\n  NumIterations, line 1"},
        RefusalCase{"OneValueBetweenDifferentEnds",
                    "<NumTimesteps>1</NumTimesteps><States><LinearSpace min='0' max='1' "
                    "n='1'/></States>",
                    "Must provide more than 1 linear space values when min and max do not match.\n "
                    " LinearSpace 0 of States element 0, line 1"},
        RefusalCase{
            "ConstraintOnAnUnknownKind",
            "<NumTimesteps>1</NumTimesteps><States><LinearSpace min='0' max='1' n='2' "
            "lt='x0'/></States>",
            "Cannot parse the constraint, must start with either 'd' (for decision "
            "variable) or 's' (for state variable).\n  LinearSpace 0 of States element 0, line 1"},
        RefusalCase{"ProbabilitiesSumBelowOne",
                    kGrids + "<NumRandomVars>1</NumRandomVars><RandomVar><Set>1 2</Set>"
                             "<Probabilities>0.5 0.4</Probabilities></RandomVar>",
                    "Probabilities must approximately sum to one!\n  RandomVar 0, line 1: the "
                    "probabilities sum to 0.9"},
        RefusalCase{"NegativeProbabilitySummingToOne",
                    kGrids + "<NumRandomVars>1</NumRandomVars><RandomVar><Set>1 2</Set>"
                             "<Probabilities>1.5 -0.5</Probabilities></RandomVar>",
                    "Probabilities must not be negative.\n  RandomVar 0, line 1: probability 1 "
                    "(counted from 0) is -0.5"},
        RefusalCase{"FewerRandomVarsThanNumRandomVars",
                    kGrids + "<NumRandomVars>2</NumRandomVars><RandomVar><Set>1 2</Set>"
                             "<Probabilities>0.5 0.5</Probabilities></RandomVar>",
                    "Number of RandomVar must equal NumRandomVars\n  RandomVar 0, line 1: random "
                    "variables: 1, NumRandomVars: 2"},
        RefusalCase{"TracesWithoutInitialState", kGrids + "<NumTraces>2</NumTraces>",
                    "If tracing, must specify an initial state with the same number of "
                    "dimensions.\n  NumTraces, line 1: no InitialState element"},
        RefusalCase{"RandomTimeseriesWithoutTraceTimesteps",
                    kGrids + "<NumTraces>2</NumTraces><InitialState>1</InitialState>"
                             "<RandomTimeseries><Set>1</Set></RandomTimeseries>",
                    "RandomTimeseries must include nTraceTimesteps.\n  RandomTimeseries 0, line 1: "
                    "steps: 1, NumTraceTimesteps: 3"},
        // A seeded series cannot be sized to more trace timesteps than a series holds, even
        // without traces; that comes after the model checks.
        RefusalCase{
            "SeededSeriesPastTheIntRange",
            kGrids + "<NumTraceTimesteps>3000000000</NumTraceTimesteps>"
                     "<RandomSeed>5</RandomSeed>",
            "Must provide at most 2147483647 trace timesteps.\n  NumTraceTimesteps, line 1"},
        RefusalCase{"ModelChecksComeBeforeTheSeries",
                    kGrids + "<NumIterations>0</NumIterations>"
                             "<NumTraceTimesteps>3000000000</NumTraceTimesteps>"
                             "<RandomSeed>5</RandomSeed>",
                    "Must provide more than 0 iterations.\n  NumIterations, line 1"},
        // A series is not sized to random variables the model checks refuse.
        RefusalCase{"SeriesNotSizedForRefusedRandomVars",
                    kGrids + "<NumRandomVars>2000000000</NumRandomVars>" + kOneVariableSet +
                        "<RandomSeed>5</RandomSeed>",
                    "Number of RandomVar must equal NumRandomVars\n  RandomVar 0, line 1: random "
                    "variables: 1, NumRandomVars: 2000000000"}),
    CaseName());

// The model of kGrids built in code, as a caller would before runChecks.
KeldaModel gridsInCode() {
  // Has to stay equal to kGrids: spaces from 0 to 10 with 11 values and from 0 to 4 with 5, and 3
  // timesteps. The order test applies the same faults to both and expects the same first message.
  return KeldaModel(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                    ObjectiveTie::First, gridSet({LinearSpace(0, 10, 11)}),
                    gridSet({LinearSpace(0, 4, 5)}), 3, noConstraints());
}

// A model with two faults, once as a document and once built in code: the document's refusal is
// the message of the model built in code, and a second line with the element at fault.
struct TwoFaultCase {
  // inner and change must describe the same two faults, one in the document and one in the model.
  // The expected message belongs to the fault that is checked first, so a case pins the order of
  // two checks.
  const char* name;
  std::string inner;
  std::function<void(KeldaModel&)> change;
  const char* message;
  // Added to the message for the document alone, since a model built in code has no element or
  // line to name.
  const char* location;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TwoFaultCase. Without it the parameter would be printed as raw bytes, as the struct has no
// stream operator.
void PrintTo(const TwoFaultCase& c, std::ostream* os) {
  *os << c.name;
}

class KeldaModelDocumentOrderTest : public ::testing::TestWithParam<TwoFaultCase> {};

// The checks in runChecks and those made while reading must come in the same order. If the reader
// tested a setting as soon as it met it, a document with two faults could report the other one
// first.
TEST_P(KeldaModelDocumentOrderTest, FirstMessageIsThatOfTheModelBuiltInCode) {
  KeldaModel inCode = gridsInCode();
  GetParam().change(inCode);
  EXPECT_EQ(runtimeErrorOf([&] { inCode.runChecks(); }), GetParam().message);
  EXPECT_EQ(runtimeErrorOf([&] { read(document(GetParam().inner)); }),
            GetParam().message + std::string(GetParam().location));
}

// The second fault of a case is one that could tempt a reader to refuse early, such as a count too
// large for an int. IterationsBeforeTooManyRandomVars uses 4000000000, which fits an unsigned int
// but not an int, and still has to report the zero iterations.
INSTANTIATE_TEST_SUITE_P(
    TwoFaults, KeldaModelDocumentOrderTest,
    ::testing::Values(
        TwoFaultCase{"IterationsBeforeSetWidth",
                     kGrids + "<NumIterations>0</NumIterations><NumRandomVars>2</NumRandomVars>" +
                         kOneVariableSet,
                     [](KeldaModel& m) {
                       m.numIterations = 0;
                       // The set added next is one variable wide, so asking for 2 makes the second
                       // fault. The iterations are checked before it.
                       m.numRandomVars = 2;
                       m.randomVars = {oneVariableSet()};
                     },
                     "Must provide more than 0 iterations.", "\n  NumIterations, line 1"},
        TwoFaultCase{"IterationsBeforeTooManyRandomVars",
                     kGrids + "<NumIterations>0</NumIterations>"
                              "<NumRandomVars>4000000000</NumRandomVars>",
                     [](KeldaModel& m) {
                       m.numIterations = 0;
                       m.numRandomVars = 4000000000u;
                     },
                     "Must provide more than 0 iterations.", "\n  NumIterations, line 1"},
        TwoFaultCase{"GridCountBeforeTooManyTraceTimesteps",
                     kGrids + "<States><LinearSpace min='0' max='1' n='2'/></States>"
                              "<NumTraces>1</NumTraces><InitialState>0</InitialState>"
                              "<NumTraceTimesteps>4294967295</NumTraceTimesteps>",
                     [](KeldaModel& m) {
                       // Makes two state grids for three timesteps, where either one or three are
                       // accepted.
                       m.stateGrids.addSpace(LinearGrid({LinearSpace(0, 1, 2)}));
                       m.numTraces = 1;
                       m.initialState = {0};
                       // The largest value of a 32-bit unsigned int, far past the 2147483647 that
                       // a series can hold; the model must be refused for the grid count before
                       // this matters.
                       m.numTraceTimesteps = 4294967295u;
                       // A document with traces and no series of its own gets one default series
                       // from the reader, so the model built in code is given one as well.
                       m.randomTimeseries.resize(1);
                     },
                     "Must provide 1 or nTimesteps spaces.",
                     "\n  States 1, line 1: States elements: 2, timesteps: 3"},
        TwoFaultCase{"SetWidthBeforeTooManyTraceTimesteps",
                     kGrids + "<NumRandomVars>2</NumRandomVars>" + kOneVariableSet +
                         "<NumTraces>1</NumTraces><InitialState>0</InitialState>"
                         "<NumTraceTimesteps>4294967295</NumTraceTimesteps>",
                     [](KeldaModel& m) {
                       m.numRandomVars = 2;
                       m.randomVars = {oneVariableSet()};
                       m.numTraces = 1;
                       m.initialState = {0};
                       m.numTraceTimesteps = 4294967295u;
                       m.randomTimeseries.resize(1);
                     },
                     "Number of RandomVar must equal NumRandomVars",
                     "\n  RandomVar 0, line 1: random variables: 1, NumRandomVars: 2"}),
    CaseName());

// What follows the NUL byte is an opening Discount tag outside the root, so reading past the NUL
// would not leave a well-formed document.
TEST(KeldaModelDocumentFileTest, ReadsAFileUpToItsFirstNulByte) {
  const std::string path = testFile("model.xml");
  const std::string text = document(kGrids + "<Discount>0.5</Discount>");
  // The explicit length of 11 covers the NUL and the 10 characters of the tag; without it the
  // constructor would stop at the NUL and give an empty string. Binary mode writes the bytes
  // unchanged. The temporary stream closes the file at the end of this statement, so it is
  // complete before fromFile opens it.
  std::ofstream(path, std::ios::binary) << text << std::string("\0<Discount>", 11);
  KeldaModel m = KeldaModel::fromFile(path.c_str());
  EXPECT_EQ(m.discount, 0.5);
  std::remove(path.c_str());
}

// The same text goes to standard output and into the exception, without a line break after the
// printed one, since the two are compared as equal.
TEST(KeldaModelDocumentFileTest, MissingFileIsReportedOnStandardOutputAndThrown) {
  const std::string path = testFile("missing.xml");
  testing::internal::CaptureStdout();
  const std::string message = runtimeErrorOf([&] { KeldaModel::fromFile(path.c_str()); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
  EXPECT_EQ(message, "The xml file " + path + " does not exist.");
}

}  // namespace

namespace {

// Ties the parser's exception to the lifetime of the text: fromFile holds the text it read itself,
// and that is gone once the exception leaves the call.
TEST(KeldaModelDocumentFileTest, ParseErrorOfAFileKeepsItsMessageWithoutADanglingPosition) {
  const std::string path = testFile("broken.xml");
  std::ofstream(path) << "<keldadef accumulation='Additive'";
  try {
    KeldaModel::fromFile(path.c_str());
    FAIL() << "no exception";
  } catch (const rapidxml::parse_error& e) {
    EXPECT_STREQ(e.what(), "expected >");
    // where() normally points into the parsed text. The caller cannot hold that text here, so the
    // pointer has to be null rather than lead to released memory, while the message stays that of
    // the parser.
    EXPECT_EQ(e.where<char>(), nullptr);
  }
  std::remove(path.c_str());
}

}  // namespace
