/*
 * Tests how constraint records, such as "decision variable 0 <= s0", are registered, compiled
 * against a state grid and a decision grid, and evaluated at grid indices. Records enter a parser
 * through add or addNamed, getConstraints turns them into constraints, and satisfied reads the
 * grid values and compares them. The list tests go one level up: check validates the counts, then
 * compiles one parser per timestep or a shared one, and has to run before satisfied has anything
 * to refuse. The last part runs a whole model to see its tolerance arrive in the comparisons.
 * Errors are compared by their full message through runtimeErrorOf.
 */
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "ConstraintsList.h"
#include "KeldaModel.h"
#include "detail/EvaluationLoop.h"
#include "support/CaseNames.h"
#include "support/Messages.h"

namespace {

const char* const kBadReference =
    "Cannot parse the constraint, must start with either 'd' (for decision variable) or 's' (for "
    "state variable).";

// State takes 0, 1, 2; decision takes 0, 1, 2, 3.
struct Grids {
  // The step of both grids is 1, so a point's index equals its value: satisfied(2, 3) on these
  // grids compares state 2 with decision 3.
  LinearGrid states{{LinearSpace(0, 2, 3)}};
  LinearGrid decisions{{LinearSpace(0, 3, 4)}};
};

// A record is spread over parallel vectors, one entry in each per call. The letter is read in
// either case, so "S1" gives index 1 on the state side. Variable 2 of the one-variable decision
// grid is accepted here, because indices are checked against the grids only when the records are
// compiled.
TEST(ConstraintParserTest, RegistersRecordsByLetterAndIndex) {
  Grids g;
  ConstraintParser parser;
  parser.add(g.states, 0, "S1", ConstraintType::EqualTo);
  parser.add(g.decisions, 2, "d0", ConstraintType::GreaterThan);
  ASSERT_EQ(parser.products.size(), 2u);
  EXPECT_EQ(parser.products[0], &g.states);
  EXPECT_EQ(parser.varIndices, (std::vector<int>{0, 2}));
  EXPECT_EQ(parser.refIndices, (std::vector<int>{1, 0}));
  EXPECT_EQ(parser.refIsState, (std::vector<bool>{true, false}));
  EXPECT_EQ(parser.types[1], ConstraintType::GreaterThan);
}

struct ReferenceCase {
  const char* name;
  const char* text;
};

class ConstraintParserRefusalTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ConstraintParserRefusalTest, RefusesTextsNotStartingWithSOrD) {
  Grids g;
  ConstraintParser parser;
  EXPECT_EQ(
      runtimeErrorOf([&] { parser.add(g.states, 0, GetParam().text, ConstraintType::LessThan); }),
      kBadReference);
  // A refused text must leave no partial record: the vectors are read by a common index, so one
  // extra entry would shift the records added later.
  EXPECT_TRUE(parser.products.empty());
  EXPECT_TRUE(parser.refIsState.empty());
}

// The first character alone decides the refusal. " s0" is refused because leading blanks are not
// skipped, and the empty text gets the same message as a wrong letter.
INSTANTIATE_TEST_SUITE_P(Texts, ConstraintParserRefusalTest,
                         ::testing::Values(ReferenceCase{"OtherLetter", "x0"},
                                           ReferenceCase{"Empty", ""},
                                           ReferenceCase{"LeadingSpace", " s0"},
                                           ReferenceCase{"DigitOnly", "0"},
                                           ReferenceCase{"LetterE", "e1"}),
                         CaseName());

// A record's left side is found by comparing the address of its grid with the two grids passed in,
// not by comparing their points.
TEST(ConstraintParserTest, CompilesTheFourFormsByIdentity) {
  Grids g;
  ConstraintParser parser;
  parser.add(g.states, 0, "s0", ConstraintType::LessThan);
  parser.add(g.states, 0, "d0", ConstraintType::LessThan);
  parser.add(g.decisions, 0, "s0", ConstraintType::LessThan);
  parser.add(g.decisions, 0, "d0", ConstraintType::LessThan);
  LinearGrid elsewhere({LinearSpace(0, 1, 2)});
  parser.add(elsewhere, 0, "s0", ConstraintType::LessThan);  // neither grid: compiles to nothing
  const Constraints compiled = parser.getConstraints(g.states, g.decisions);
  // Five records went in and four constraints come out, in the order of the calls; the loop below
  // relies on that order.
  ASSERT_EQ(compiled.constraints.size(), 4u);
  // Each pair is {left is state, right is state}, in the order the records were added: s against
  // s, s against d, d against s, d against d.
  const bool forms[4][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (int i = 0; i < 4; ++i) {
    const Constraint& c = compiled.constraints[static_cast<std::size_t>(i)];
    EXPECT_EQ(c.leftIsState, forms[i][0]) << i;
    EXPECT_EQ(c.rightIsState, forms[i][1]) << i;
    EXPECT_EQ(c.leftGrid, forms[i][0] ? &g.states : &g.decisions);
    EXPECT_EQ(c.rightGrid, forms[i][1] ? &g.states : &g.decisions);
    // The value buffers hold one entry per variable of the grid, here one, not one per grid point.
    EXPECT_EQ(c.leftValues.size(), 1u);
  }
}

// When one grid serves as both state and decision grid, the record's address matches twice and it
// is compiled once for each kind, the state form first. The buffer size of 2 is the number of
// variables; the spaces themselves have 2 and 3 points.
TEST(ConstraintParserTest, SameGridForBothSidesYieldsTwoConstraints) {
  LinearGrid grid({LinearSpace(0, 1, 2), LinearSpace(0, 1, 3)});
  ConstraintParser parser;
  parser.add(grid, 1, "d0", ConstraintType::LessThan);
  const Constraints compiled = parser.getConstraints(grid, grid);
  ASSERT_EQ(compiled.constraints.size(), 2u);
  EXPECT_TRUE(compiled.constraints[0].leftIsState);
  EXPECT_FALSE(compiled.constraints[1].leftIsState);
  EXPECT_EQ(compiled.constraints[0].leftValues.size(), 2u);
}

TEST(ConstraintParserTest, EmptyParserAdmitsEverything) {
  Grids g;
  Constraints compiled = ConstraintParser().getConstraints(g.states, g.decisions);
  EXPECT_TRUE(compiled.constraints.empty());
  EXPECT_TRUE(compiled.satisfied(2, 3));
}

// Both sides are range checked at compile time, the reference first ("s3") and then the record's
// own variable, reported with the letter of its grid ("d1"). A minus sign is parsed as part of the
// number, so "s-1" reaches the same check instead of being taken for 0.
TEST(ConstraintParserTest, RefusesVariablesThatDoNotExist) {
  Grids g;
  ConstraintParser ref;
  ref.add(g.decisions, 0, "s3", ConstraintType::LessThan);
  EXPECT_EQ(runtimeErrorOf([&] { ref.getConstraints(g.states, g.decisions); }),
            "A constraint refers to s3, but the grid has 1 variables.");
  ConstraintParser own;
  own.add(g.decisions, 1, "d0", ConstraintType::LessThan);
  // The third argument gives the kind of grid the records are declared on: false for the decision
  // grid, true for the state grid.
  EXPECT_EQ(runtimeErrorOf([&] { own.getConstraints(g.states, g.decisions, false); }),
            "A constraint refers to d1, but the grid has 1 variables.");
  ConstraintParser negative;
  negative.add(g.states, 0, "s-1", ConstraintType::LessThan);
  EXPECT_EQ(runtimeErrorOf([&] { negative.getConstraints(g.states, g.decisions, true); }),
            "A constraint refers to s-1, but the grid has 1 variables.");
}

// States inflow (0, 1) and storage (0, 1, 2), decision release (0 ... 3): a reference by name
// compiles to the variable of that name, whatever its numbered reading would be.
struct NamedGrids {
  LinearGrid states{{LinearSpace(0, 1, 2, "inflow"), LinearSpace(0, 2, 3, "storage", "hm3")}};
  LinearGrid decisions{{LinearSpace(0, 3, 4, "release")}};
};

// One row registers a reference on variable 0 of the chosen grid; the last two fields are the side
// and variable it must compile to.
struct NamedReferenceCase {
  const char* name;
  const char* text;
  bool byName;  // registered with addNamed, else with add
  bool onStateGrid;
  bool rightIsState;
  int rightVar;
};

class ConstraintParserNameTest : public ::testing::TestWithParam<NamedReferenceCase> {};

TEST_P(ConstraintParserNameTest, ReferencesCompileToTheVariableOfTheName) {
  const NamedReferenceCase& c = GetParam();
  NamedGrids g;
  ConstraintParser parser;
  // The own grid settles only the left side. Names are looked up in both grids, so a record on the
  // state grid can refer to "release", a decision variable.
  const LinearGrid& own = c.onStateGrid ? g.states : g.decisions;
  // Names such as "release" and "inflow" can be registered only through addNamed, since add
  // refuses a text that does not begin with s or d.
  if (c.byName) {
    parser.addNamed(own, 0, c.text, ConstraintType::LessThanOrEqualTo);
  } else {
    parser.add(own, 0, c.text, ConstraintType::LessThanOrEqualTo);
  }
  const Constraints compiled = parser.getConstraints(g.states, g.decisions);
  ASSERT_EQ(compiled.constraints.size(), 1u);
  EXPECT_EQ(compiled.constraints[0].rightIsState, c.rightIsState);
  EXPECT_EQ(compiled.constraints[0].rightVar, c.rightVar);
  EXPECT_EQ(compiled.constraints[0].rightGrid, c.rightIsState ? &g.states : &g.decisions);
}

// A name match wins over the numbered reading. Without a match the letter picks the grid and the
// digits after it the variable: "stock" has no digits and gives state variable 0, "s1x" gives 1.
// Names are case sensitive although the letter is not, so "Storage" misses "storage" and falls
// back to variable 0.
INSTANTIATE_TEST_SUITE_P(
    References, ConstraintParserNameTest,
    ::testing::Values(
        // "storage" reads as s0, but names state variable 1.
        NamedReferenceCase{"StateNameBeginningWithS", "storage", false, false, true, 1},
        NamedReferenceCase{"StateNameByAddNamed", "storage", true, false, true, 1},
        NamedReferenceCase{"DecisionNameOfAnotherLetter", "release", true, true, false, 0},
        NamedReferenceCase{"StateNameOfAnotherLetter", "inflow", true, false, true, 0},
        // Unmatched names beginning with s or d keep their numbered reading.
        NamedReferenceCase{"UnmatchedNameReadsAsBefore", "stock", false, false, true, 0},
        NamedReferenceCase{"UnmatchedNameByAddNamedReadsAsBefore", "s1x", true, false, true, 1},
        NamedReferenceCase{"NamesMatchInTheirOwnLetterCase", "Storage", false, false, true, 0},
        NamedReferenceCase{"NumberedReferenceIsNoName", "d0", true, true, false, 0}),
    CaseName());

// A purely numbered text stores an empty name. "storage" stores its name and also the numbered
// reading 0 as a fallback, while "release" has no such reading and stores index -1, which leaves
// the name as the only way to resolve it.
TEST(ConstraintParserTest, RecordsTheNameOfAReferenceThatIsNotNumbered) {
  NamedGrids g;
  ConstraintParser parser;
  parser.add(g.decisions, 0, "s1", ConstraintType::LessThan);
  parser.add(g.decisions, 0, "storage", ConstraintType::LessThan);
  parser.addNamed(g.states, 0, "release", ConstraintType::LessThan);
  EXPECT_EQ(parser.refNames, (std::vector<std::string>{"", "storage", "release"}));
  EXPECT_EQ(parser.refIndices, (std::vector<int>{1, 0, -1}));
  EXPECT_EQ(parser.refIsState, (std::vector<bool>{true, true, false}));
}

// addNamed cannot tell whether a name exists, because it sees only the record's own grid; the
// refusal therefore comes from getConstraints.
TEST(ConstraintParserTest, RefusesANameThatNoVariableHasAndThatIsNotNumbered) {
  NamedGrids g;
  ConstraintParser parser;
  parser.addNamed(g.states, 0, "releases", ConstraintType::LessThan);
  EXPECT_EQ(runtimeErrorOf([&] { parser.getConstraints(g.states, g.decisions); }),
            "A constraint refers to releases, but no variable has that name.");
  // Unnamed grids have no names: the same record is refused there too.
  Grids unnamed;
  // The record was registered on g.states, which is neither of these grids. Passing the kind makes
  // it compile all the same; by address it would be skipped and nothing thrown.
  EXPECT_EQ(runtimeErrorOf([&] { parser.getConstraints(unnamed.states, unnamed.decisions, true); }),
            "A constraint refers to releases, but no variable has that name.");
  EXPECT_EQ(runtimeErrorOf([&] { parser.addNamed(g.states, 0, "", ConstraintType::LessThan); }),
            kBadReference);
  // The single record is "releases" from above; the refused empty text added none.
  EXPECT_EQ(parser.products.size(), 1u);
  // add keeps refusing what begins with another letter, even a name a variable has.
  EXPECT_EQ(runtimeErrorOf([&] { parser.add(g.states, 0, "release", ConstraintType::LessThan); }),
            kBadReference);
}

// The vectors are public and may be filled directly. Here refNames stays empty and so is shorter
// than the others, which getConstraints must take as "no name" rather than index past its end.
TEST(ConstraintParserTest, RecordsAppendedWithoutANameCompileByNumber) {
  NamedGrids g;
  ConstraintParser parser;
  parser.products = {&g.decisions};
  parser.varIndices = {0};
  parser.refIndices = {1};
  parser.types = {ConstraintType::LessThan};
  parser.refIsState = {true};
  const Constraints compiled = parser.getConstraints(g.states, g.decisions);
  ASSERT_EQ(compiled.constraints.size(), 1u);
  EXPECT_EQ(compiled.constraints[0].rightVar, 1);
}

// Compiles one record declared on the decision grid against state variable 0.
Constraints decisionVersusState(Grids& g, ConstraintType type) {
  // The compiled constraints point into g, so the caller's grids must outlive the result. The
  // parser is not needed once it has compiled.
  ConstraintParser parser;
  parser.add(g.decisions, 0, "s0", type);
  return parser.getConstraints(g.states, g.decisions);
}

// state and decision are grid indices, which equal the values on these grids.
struct CompareCase {
  const char* name;
  ConstraintType type;
  long long state, decision;
  bool holds;
};

class ConstraintCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(ConstraintCompareTest, ComparesGridValues) {
  Grids g;
  // The decision is the left side: LessThan with state 2 and decision 1 asks 1 < 2. The object is
  // not const because evaluating writes the values it reads into its buffers.
  Constraints c = decisionVersusState(g, GetParam().type);
  EXPECT_EQ(c.satisfied(GetParam().state, GetParam().decision), GetParam().holds);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ConstraintCompareTest,
    ::testing::Values(
        CompareCase{"LessThanOrEqualToHoldsWhenEqual", ConstraintType::LessThanOrEqualTo, 2, 2,
                    true},
        CompareCase{"LessThanOrEqualToFailsAbove", ConstraintType::LessThanOrEqualTo, 2, 3, false},
        CompareCase{"LessThanFailsWhenEqual", ConstraintType::LessThan, 2, 2, false},
        CompareCase{"LessThanHoldsBelow", ConstraintType::LessThan, 2, 1, true},
        CompareCase{"EqualToHoldsWhenEqual", ConstraintType::EqualTo, 1, 1, true},
        CompareCase{"EqualToFailsWhenUnequal", ConstraintType::EqualTo, 1, 2, false},
        CompareCase{"GreaterThanOrEqualToHoldsWhenEqual", ConstraintType::GreaterThanOrEqualTo, 1,
                    1, true},
        CompareCase{"GreaterThanOrEqualToFailsBelow", ConstraintType::GreaterThanOrEqualTo, 1, 0,
                    false},
        CompareCase{"GreaterThanHoldsAbove", ConstraintType::GreaterThan, 1, 2, true},
        CompareCase{"GreaterThanFailsWhenEqual", ConstraintType::GreaterThan, 1, 1, false}),
    CaseName());

// Without a tolerance the comparison is plain floating-point equality: point 3 of the tenths
// misses 0.3 by one rounding error and is refused.
TEST(ConstraintTest, EqualityIsExact) {
  LinearGrid tenths({LinearSpace(0, 1, 11)});
  LinearGrid point3({LinearSpace(0.3, 0.3, 1)});
  ConstraintParser parser;
  parser.add(tenths, 0, "s0", ConstraintType::EqualTo);
  Constraints c = parser.getConstraints(point3, tenths);
  EXPECT_FALSE(c.satisfied(0, 3));  // 3 * 0.1 is 0.30000000000000004
}

// A comparison with NaN is false, so each type has to be written as the condition that must hold.
// GreaterThan written as "not less than or equal" would admit NaN.
TEST(ConstraintTest, NaNFailsEveryType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (ConstraintType type :
       {ConstraintType::LessThan, ConstraintType::LessThanOrEqualTo, ConstraintType::EqualTo,
        ConstraintType::GreaterThanOrEqualTo, ConstraintType::GreaterThan}) {
    CartesianProduct left(std::vector<std::vector<double>>{{nan}});
    CartesianProduct right(std::vector<std::vector<double>>{{1.0}});
    Constraint c;
    c.type = type;
    c.leftGrid = &left;
    c.rightGrid = &right;
    // A constraint built by hand needs its buffers sized to one entry per variable before it is
    // evaluated; the zeros are overwritten by the grid values.
    c.leftValues = {0};
    c.rightValues = {0};
    EXPECT_FALSE(c.satisfied(0, 0));
  }
}

// The value 9 lies outside the enumerators and passes through add and getConstraints, so the type
// is looked at only on evaluation. By then decision 2 and state 1 have been stored in the left and
// right buffers.
TEST(ConstraintTest, UnknownTypeFailsAfterReadingBothSides) {
  Grids g;
  Constraints c = decisionVersusState(g, static_cast<ConstraintType>(9));
  EXPECT_EQ(runtimeErrorOf([&] { c.satisfied(1, 2); }), "A ConstraintType is not implemented!");
  EXPECT_EQ(c.constraints[0].leftValues[0], 2.0);
  EXPECT_EQ(c.constraints[0].rightValues[0], 1.0);
}

// With state 2 and decision 1 the first record asks 1 > 2 and fails, so the second, of unknown
// type, is not reached.
TEST(ConstraintsTest, StopsAtTheFirstFailingConstraint) {
  Grids g;
  ConstraintParser parser;
  parser.add(g.decisions, 0, "s0", ConstraintType::GreaterThan);
  parser.add(g.decisions, 0, "s0", static_cast<ConstraintType>(9));  // would throw if evaluated
  Constraints c = parser.getConstraints(g.states, g.decisions);
  EXPECT_FALSE(c.satisfied(2, 1));
}

// A list with one state parser and one decision parser, each holding the given records.
ConstraintsList listWith(const ConstraintParser& states, const ConstraintParser& decisions) {
  // One parser on each side is shared by all timesteps.
  ConstraintsList list;
  list.stateParsers.push_back(states);
  list.decisionParsers.push_back(decisions);
  return list;
}

LinearGrids single(const LinearGrid& grid) {
  LinearGrids set;
  set.addSpace(grid);
  return set;
}

// A list that was not compiled refuses nothing and gives no error, so forgetting check goes
// unnoticed. After check, one parser and one grid per side give a single compiled entry, which
// also answers for timestep 4.
TEST(ConstraintsListTest, UncompiledListAdmitsEverything) {
  ConstraintsList list;
  EXPECT_TRUE(list.satisfied(3, 1, 2));
  Grids g;
  ConstraintsList empty = listWith(ConstraintParser(), ConstraintParser());
  empty.check(5, single(g.states), single(g.decisions));
  ASSERT_EQ(empty.stateConstraints.size(), 1u);
  EXPECT_TRUE(empty.stateConstraints[0].constraints.empty());
  EXPECT_TRUE(empty.satisfied(4, 2, 3));
}

// The order shows through the throwing type: at state 1 the test 1 > 1 fails and the decision side
// is left alone, at state 2 the test 2 > 1 holds and the decision constraint throws.
TEST(ConstraintsListTest, StateConstraintsAreEvaluatedFirst) {
  Grids g;
  ConstraintParser onState;
  onState.add(g.states, 0, "d0", ConstraintType::GreaterThan);  // state > decision
  ConstraintParser onDecision;
  onDecision.add(g.decisions, 0, "s0", static_cast<ConstraintType>(9));  // throws when reached
  ConstraintsList list = listWith(onState, onDecision);
  list.check(5, single(g.states), single(g.decisions));
  EXPECT_FALSE(list.satisfied(4, 1, 1));  // the state constraint fails first
  EXPECT_EQ(runtimeErrorOf([&] { list.satisfied(4, 2, 1); }),
            "A ConstraintType is not implemented!");
}

struct CountCase {
  const char* name;
  int decisionParsers, stateParsers, nTimesteps;
  const char* message;
};

class ConstraintsListCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ConstraintsListCountTest, ValidatesParserCounts) {
  const CountCase& c = GetParam();
  Grids g;
  ConstraintsList list;
  // The parsers are empty, so the counts alone decide the outcome.
  list.decisionParsers.resize(static_cast<std::size_t>(c.decisionParsers));
  list.stateParsers.resize(static_cast<std::size_t>(c.stateParsers));
  EXPECT_EQ(
      runtimeErrorOf([&] { list.check(c.nTimesteps, single(g.states), single(g.decisions)); }),
      c.message);
}

const char* const kNoParser = "Must provide at least one constraint parser.";
const char* const kParserCount = "Must provide 1 or nTimesteps constraint parsers.";

// The row with no decision parser and three state parsers breaks both rules and expects the "at
// least one" message, which fixes that the decision parsers are counted first. "<no exception>" is
// what runtimeErrorOf returns when nothing is thrown.
INSTANTIATE_TEST_SUITE_P(
    Counts, ConstraintsListCountTest,
    ::testing::Values(CountCase{"ThreeDecisionParsersForTwoTimesteps", 3, 1, 2, kParserCount},
                      CountCase{"NoStateParser", 1, 0, 2, kNoParser},
                      CountCase{"NoDecisionParser", 0, 1, 2, kNoParser},
                      CountCase{"NoDecisionParserBeforeThreeStateParsers", 0, 3, 2, kNoParser},
                      CountCase{"ThreeStateParsersForTwoTimesteps", 2, 3, 2, kParserCount},
                      CountCase{"OnePerTimestep", 2, 2, 2, "<no exception>"},
                      CountCase{"OneDecisionParserForAllTimesteps", 1, 2, 2, "<no exception>"}),
    CaseName());

// The horizon comes first and the number of parsers second. A count of zero or less is reported as
// none given; over 3 timesteps only 1 and 3 pass.
TEST(ConstraintsListTest, SizeCheck) {
  ConstraintsList list;
  EXPECT_EQ(runtimeErrorOf([&] { list.sizeCheck(3, 0); }), kNoParser);
  EXPECT_EQ(runtimeErrorOf([&] { list.sizeCheck(3, -1); }), kNoParser);
  EXPECT_EQ(runtimeErrorOf([&] { list.sizeCheck(3, 2); }), kParserCount);
  EXPECT_EQ(runtimeErrorOf([&] { list.sizeCheck(3, 3); }), "<no exception>");
  EXPECT_EQ(runtimeErrorOf([&] { list.sizeCheck(3, 1); }), "<no exception>");
}

// Two state grids fit neither a shared grid nor one for each of 3 timesteps. The parser counts are
// valid, so the message is about the spaces.
TEST(ConstraintsListTest, CheckRefusesGridSetsThatDoNotFitTheHorizon) {
  Grids g;
  LinearGrids two = single(g.states);
  two.addSpace(g.states);
  ConstraintsList list = listWith(ConstraintParser(), ConstraintParser());
  EXPECT_EQ(runtimeErrorOf([&] { list.check(3, two, single(g.decisions)); }),
            "Must provide 1 or nTimesteps spaces.");
}

// check can be called again on the same list and must clear what it compiled before; appending
// would leave two entries here.
TEST(ConstraintsListTest, RecompilingReplacesTheCompiledLists) {
  Grids g;
  ConstraintsList list = listWith(ConstraintParser(), ConstraintParser());
  list.check(5, single(g.states), single(g.decisions));
  list.check(5, single(g.states), single(g.decisions));
  EXPECT_EQ(list.stateConstraints.size(), 1u);
  EXPECT_EQ(list.decisionConstraints.size(), 1u);
}

// Records registered on grids that are gone by the time the list is compiled still compile,
// against the grids given to check, by the kind of the list they sit in.
ConstraintsList listRegisteredOnTemporaryGrids() {
  // Both grids are destroyed on return while the record still holds the address of one, so
  // compiling must not follow that pointer.
  auto states = std::make_unique<LinearGrid>(std::vector<LinearSpace>{LinearSpace(0, 2, 3)});
  auto decisions = std::make_unique<LinearGrid>(std::vector<LinearSpace>{LinearSpace(0, 3, 4)});
  ConstraintParser onDecision;
  onDecision.add(*decisions, 0, "s0", ConstraintType::LessThanOrEqualTo);  // decision <= state
  return listWith(ConstraintParser(), onDecision);
}

TEST(ConstraintsListTest, RecordsOnGridsThatAreGoneCompileByKind) {
  ConstraintsList list = listRegisteredOnTemporaryGrids();
  Grids g;
  list.check(1, single(g.states), single(g.decisions));
  EXPECT_TRUE(list.satisfied(0, 2, 2));
  EXPECT_FALSE(list.satisfied(0, 2, 3));
}

// A compiled list keeps its own copies of the grids, and its constraints point into them. Copying,
// assigning and moving must therefore redirect those pointers to the new list's grids; a
// memberwise copy would leave them pointing into the source.
TEST(ConstraintsListTest, CopiesAndMovesEvaluateOnTheirOwnGrids) {
  auto original = std::make_unique<ConstraintsList>(listRegisteredOnTemporaryGrids());
  {
    // These grids end with the block, right after check, so the evaluations below depend on the
    // copies inside the list.
    Grids g;
    original->check(1, single(g.states), single(g.decisions));
  }
  ConstraintsList copy(*original);
  ConstraintsList assigned;
  assigned = *original;
  ConstraintsList moved(std::move(*original));
  // Destroying the source before evaluating exposes a pointer that still leads into it.
  original.reset();
  for (ConstraintsList* list : {&copy, &assigned, &moved}) {
    EXPECT_TRUE(list->satisfied(0, 2, 2));
    EXPECT_FALSE(list->satisfied(0, 1, 2));
    const Constraint& c = list->decisionConstraints[0].constraints[0];
    EXPECT_EQ(c.leftGrid, &list->compiledDecisionGrids[0]);
    EXPECT_EQ(c.rightGrid, &list->compiledStateGrids[0]);
  }
}

// Varying decision grids alone are enough to need one compiled entry per timestep on both sides,
// since a constraint holds pointers to both grids. That is why stateConstraints has 2 entries from
// one parser and one grid.
TEST(ConstraintsListTest, PerTimestepDecisionGridsAreHonouredWithOneStateGrid) {
  // Timestep 0: decisions 0..3; timestep 1: decisions 0..6 (step 2). Constraint decision <= state.
  LinearGrids decisions;
  decisions.addSpace(LinearGrid({LinearSpace(0, 3, 4)}));
  decisions.addSpace(LinearGrid({LinearSpace(0, 6, 4)}));
  ConstraintParser perStep0, perStep1;
  perStep0.add(decisions[0], 0, "s0", ConstraintType::LessThanOrEqualTo);
  perStep1.add(decisions[1], 0, "s0", ConstraintType::GreaterThan);
  ConstraintsList list;
  list.stateParsers.push_back(ConstraintParser());
  list.decisionParsers = {perStep0, perStep1};
  list.check(2, single(LinearGrid({LinearSpace(0, 2, 3)})), decisions);
  ASSERT_EQ(list.decisionConstraints.size(), 2u);
  EXPECT_EQ(list.stateConstraints.size(), 2u);
  EXPECT_TRUE(list.satisfied(0, 2, 1));   // 1 <= 2
  EXPECT_FALSE(list.satisfied(1, 2, 1));  // 2 > 2 fails on timestep 1's grid
  // This is the line that tells the two grids apart: index 1 is decision 2 on timestep 1's grid
  // but 1 on timestep 0's, where 1 > 1 would fail.
  EXPECT_TRUE(list.satisfied(1, 1, 1));   // 2 > 1
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The tolerance of the comparisons, in grid steps.

// Consumption c on 1/3 .. 1 (3 values, step 1/3) against wealth W on 0 .. 1 (4 values, step
// 1/3): the grids are meant to share the points 1/3, 2/3 and 1, but c's 2/3 is computed as
// 0.6666666666666667 and W's as 0.6666666666666666, so that with exact comparisons c <= W fails
// and c > W holds where they are meant to be equal.
struct ToleranceCase {
  const char* name;
  ConstraintType type;
  // The tolerance as a fraction of the grid step: 0 compares exactly, and 1e-6 allows a third of a
  // millionth on these grids.
  double steps;
  // The number of admissible decisions at W = 0, 1/3, 2/3 and 1.
  std::vector<int> admissible;
};

class ConstraintToleranceTest : public ::testing::TestWithParam<ToleranceCase> {};

// The model's tolerance reaches the compiled constraints, and the grid points and the exact
// states are judged alike.
TEST_P(ConstraintToleranceTest, AdmitsTheDecisionsMeantToBeEqual) {
  LinearGrid wealth({LinearSpace(0.0, 1.0, 4)});
  LinearGrid consumption({LinearSpace(1.0 / 3.0, 1.0, 3)});
  ConstraintsList constraints;
  constraints.stateParsers.emplace_back();
  constraints.decisionParsers.emplace_back();
  constraints.decisionParsers[0].add(consumption, 0, "s0", GetParam().type);
  LinearGrids states, decisions;
  states.addSpace(wealth);
  decisions.addSpace(consumption);
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               states, decisions, 1, constraints);
  // The tolerance must be set before runChecks, and the list queried only after it: an uncompiled
  // list admits everything and would count 3 decisions at every state.
  m.constraintTolerance = GetParam().steps;
  m.runChecks();
  std::vector<int> admissible;
  for (long long s = 0; s < 4; ++s) {
    int count = 0;
    for (long long d = 0; d < 3; ++d) {
      const bool atPoints = m.constraintsList.satisfied(0, s, d);
      // satisfiedAt takes the values themselves instead of indices, and must apply the same
      // tolerance to reach the same verdict.
      EXPECT_EQ(kelda_detail::satisfiedAt(m.constraintsList, 0, {wealth.linearSpaces[0][s]},
                                          {consumption.linearSpaces[0][d]}),
                atPoints);
      count += atPoints ? 1 : 0;
    }
    admissible.push_back(count);
  }
  EXPECT_EQ(admissible, GetParam().admissible);
}

// The tolerance widens the comparisons that include equality and narrows the strict ones, so
// "equal within the tolerance" counts as equal in all of them. LessWithin and GreaterOrEqualWithin
// give the same counts as exact comparisons would, because the computed 2/3 of c already lies
// above that of W.
INSTANTIATE_TEST_SUITE_P(
    Types, ConstraintToleranceTest,
    ::testing::Values(
        // c <= W: at W = 2/3, c = 2/3 is refused exactly and admitted within a millionth of a step.
        ToleranceCase{"LessOrEqualExact", ConstraintType::LessThanOrEqualTo, 0.0, {0, 1, 1, 3}},
        ToleranceCase{"LessOrEqualWithin", ConstraintType::LessThanOrEqualTo, 1e-6, {0, 1, 2, 3}},
        // Half a step: c <= W + 1/6 admits nothing more.
        ToleranceCase{"LessOrEqualHalfStep", ConstraintType::LessThanOrEqualTo, 0.5, {0, 1, 2, 3}},
        ToleranceCase{"EqualExact", ConstraintType::EqualTo, 0.0, {0, 1, 0, 1}},
        ToleranceCase{"EqualWithin", ConstraintType::EqualTo, 1e-6, {0, 1, 1, 1}},
        // c > W: at W = 2/3, c = 2/3 is admitted exactly and refused within the tolerance.
        ToleranceCase{"GreaterExact", ConstraintType::GreaterThan, 0.0, {3, 2, 2, 0}},
        ToleranceCase{"GreaterWithin", ConstraintType::GreaterThan, 1e-6, {3, 2, 1, 0}},
        ToleranceCase{"LessWithin", ConstraintType::LessThan, 1e-6, {0, 0, 1, 2}},
        ToleranceCase{"GreaterOrEqualWithin", ConstraintType::GreaterThanOrEqualTo, 1e-6,
                      {3, 3, 2, 1}}),
    CaseName());
