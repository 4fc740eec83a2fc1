// The memory budgets of the library measured against the heap bytes its operations really hold:
// every estimate is within 10 % of the peak, a refused operation allocates next to nothing, and
// requests that each fit but together do not are refused as one.
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "KeldaUtils.h"
#include "support/AllocationCounter.h"
#include "support/Messages.h"
#include "support/Processes.h"
#include "support/ReportedMemory.h"
#include "support/TempFiles.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Documents and models.

const char* const kPolicies = R"(accumulation="Additive" direction="Maximum" tie="First")";

std::string model(const std::string& children) {
  return std::string("<keldadef ") + kPolicies + ">" + children + "</keldadef>";
}

// The extra text goes inside the tag right after the closing quote of n, so it must bring its own
// leading space, as in R"( le="s0")".
std::string space(long long n, const std::string& extra = "") {
  return R"(<LinearSpace min="0" max="1" n=")" + std::to_string(n) + "\"" + extra + "/>";
}

std::string element(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}

// The text n times over.
std::string repeated(const std::string& text, int n) {
  std::string result;
  for (int i = 0; i < n; ++i) result += text;
  return result;
}

// These constants are initialized in the order they stand in, and kSmallGrids joins the three
// before it; the tables of cases below use them in turn, so they must stay above those.
const std::string kTwoSteps = element("NumTimesteps", "2");
const std::string kThreeStates = element("States", space(3));
const std::string kTwoDecisions = element("Decisions", space(2));
const std::string kSmallGrids = kTwoSteps + kThreeStates + kTwoDecisions;

// A RandomVar of the given number of variables, each of the realisations 0 and 1.
std::string randomVars(int variables) {
  // The declared number and the number of Set elements come from the same argument, so they agree.
  // The two probabilities go with the two realisations and don't grow with the variables.
  return element("NumRandomVars", std::to_string(variables)) +
         element("RandomVar", repeated("<Set>0 1</Set>", variables) +
                                  "<Probabilities>0.5 0.5</Probabilities>");
}

// Traces from state 0.5 over the given number of steps.
std::string traces(int count, int steps) {
  // The initial state is a single number, so this goes with grids of one state variable.
  return element("NumTraces", std::to_string(count)) + element("InitialState", "0.5") +
         element("NumTraceTimesteps", std::to_string(steps));
}

KeldaModel read(const std::string& document) {
  // The reader parses in place, so it gets a writable copy ending in a null and the caller's
  // document stays as it was. Where a test counts allocations around this call, the copy is
  // counted too.
  std::vector<char> buffer(document.begin(), document.end());
  buffer.push_back('\0');
  return KeldaModel::fromString(buffer.data());
}

// A process that stays where it is, earns its decision and reports two extra values.
class StayingProcess : public FunctionProcess {
 public:
  // The next state is the present one, so a trace can run for as many steps as wanted without
  // leaving the grid.
  StayingProcess()
      : FunctionProcess(
            [](const KeldaSolutionPoint& p, std::vector<double>& next) {
              for (std::size_t i = 0; i < next.size(); ++i) next[i] = p.state[i];
              return true;
            },
            [](const KeldaSolutionPoint& p) { return p.decision[0]; }) {}
  // The headers and the values must be equal in number: two names here, two values below.
  std::vector<std::string> extraHeaders() override { return {"a", "b"}; }
  std::vector<double> extra() override { return {1.0, 2.0}; }
};

// A model of one state variable of the given points and two decisions, checked and sized.
std::shared_ptr<KeldaModel> sizedModel(long long states) {
  auto m = std::make_shared<KeldaModel>(
      ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
      gridSet({LinearSpace(0, 1, states)}), gridSet({LinearSpace(0, 1, 2)}), 2, noConstraints());
  // The count and the list are separate fields and have to agree before prepare looks at the
  // model.
  m->numRandomVars = 1;
  m->randomVars.push_back(randomVar({0.0, 0.0}, {0.5, 0.5}));
  prepare(*m);
  return m;
}

// ---------------------------------------------------------------------------------------------
// Every estimate against the bytes used.

// An operation under a budget: setUp builds what it works on (not measured) and returns the
// operation; its refusal names what.
struct EstimateCase {
  const char* name;
  // Called anew for each run, as an operation may use up what it works on. The inner function is
  // what gets measured, and what it captures is built before the counting starts.
  std::function<std::function<void()>()> setUp;
  // The start of the refusal, up to " would need ".
  const char* what;
};

// GoogleTest prints a parameter through this function; without it, a failure would show the raw
// bytes of the row.
void PrintTo(const EstimateCase& row, std::ostream* out) {
  *out << row.name;
}

// The most heap bytes the operation holds at once while it runs on a machine of its own size.
long long peakOf(const EstimateCase& row) {
  // The set-up must come before the counter, so that the objects the operation works on aren't
  // part of its peak.
  const std::function<void()> operation = row.setUp();
  AllocationCounter counter;
  operation();
  return counter.peakBytes();
}

class MemoryEstimateTest : public ::testing::TestWithParam<EstimateCase> {};

// On a machine of 90 % of the bytes the operation held it is refused, having allocated less than
// a twentieth of them; on one of 110 % it runs.
TEST_P(MemoryEstimateTest, IsWithinTenPercentOfTheBytesUsed) {
  const long long used = peakOf(GetParam());
  // Below this size fixed costs, such as the text of a message, would blur the ten percent. It
  // also keeps the twentieth allowed for a refusal at 100000 bytes or more.
  ASSERT_GT(used, 2000000) << "the operation is too small to measure";
  {
    // Set up again because the measured run may have changed its objects, and before the memory is
    // lowered, so that the set-up isn't what gets refused. The block ends the small machine before
    // the larger one is made: the destructor of ReportedMemory goes back to the machine's own
    // figure and not to a previous one.
    const std::function<void()> operation = GetParam().setUp();
    // A peak of 3000000 bytes gives 2700000, which with pages of 4096 bytes is reported as 659
    // whole pages, or 2699264 bytes.
    const ReportedMemory machine(0.9 * static_cast<double>(used));
    AllocationCounter counter;
    const std::string refusal = runtimeErrorOf(operation);
    // If the operation wasn't refused for memory, find gives npos and the whole text is compared,
    // so the failure shows what came instead.
    EXPECT_EQ(refusal.substr(0, refusal.find(" would need ")), GetParam().what) << refusal;
    // Shows that the estimate was made before the allocations and not after some of them.
    EXPECT_LT(counter.peakBytes(), used / 20);
  }
  // A third set-up, as a refused operation may also have touched its objects.
  const std::function<void()> operation = GetParam().setUp();
  const ReportedMemory machine(1.1 * static_cast<double>(used));
  EXPECT_EQ(runtimeErrorOf(operation), "<no exception>");
}

// Reads the document from a buffer made before the operation, which the reader parses in place;
// the model it returns is released when the operation ends.
std::function<std::function<void()>()> reading(std::string document) {
  // Keeps its own copy of the document and makes a new buffer from it per call, since parsing
  // changes the buffer.
  return [document] {
    // Shared because a std::function must be copyable; the copies of the operation then use one
    // buffer, and copying them doesn't copy the text.
    auto buffer = std::make_shared<std::vector<char>>(document.begin(), document.end());
    buffer->push_back('\0');
    return [buffer] { KeldaModel::fromString(buffer->data()); };
  };
}

// The values of a Set, one "0" per value.
std::string zeros(int count) {
  // Two characters a value, so 40000 values are 80000 bytes of text; the rest of what such a
  // document holds comes from reading it.
  return repeated("0 ", count);
}

const std::string kFile = "estimate_contents.txt";

// The sizes are chosen to take each operation past the two million bytes the test asks for: a grid
// of 400000 values of eight bytes is 3.2 MB for one copy. Counts inside a document have to agree,
// or it would be refused for another reason: four traces come with four seeds, three timesteps
// with three grids of states and of decisions, and 40000 probabilities of 0.000025 add up to 1.
INSTANTIATE_TEST_SUITE_P(
    Operations, MemoryEstimateTest,
    ::testing::Values(
        EstimateCase{"DocumentWithALargeDecisionGrid",
                     reading(model(kTwoSteps + kThreeStates + element("Decisions", space(400000)))),
                     "The model document"},
        EstimateCase{"DocumentWithAConstrainedDecisionGrid",
                     reading(model(kTwoSteps + kThreeStates +
                                   element("Decisions", space(400000, R"( le="s0")")))),
                     "The model document"},
        EstimateCase{"DocumentWithALargeStateGrid",
                     reading(model(kTwoSteps + element("States", space(20000)) + kTwoDecisions)),
                     "The model document"},
        EstimateCase{"DocumentWithGridsPerTimestep",
                     reading(model(element("NumTimesteps", "3") +
                                   element("States", space(100) + space(60)) +
                                   element("States", space(50) + space(40)) +
                                   element("States", space(30) + space(20)) +
                                   repeated(kTwoDecisions, 3) + randomVars(2))),
                     "The model document"},
        EstimateCase{"DocumentWithALargeRandomVar",
                     reading(model(kSmallGrids + element("NumRandomVars", "2") +
                                   element("RandomVar", element("Set", zeros(40000)) +
                                                            element("Set", zeros(40000)) +
                                                            element("Probabilities",
                                                                    repeated("0.000025 ", 40000))))),
                     "The model document"},
        EstimateCase{"DocumentWithSeededSeries",
                     reading(model(kSmallGrids + randomVars(1) + traces(4, 100000) +
                                   repeated("<RandomSeed>3</RandomSeed>", 4))),
                     "The model document"},
        EstimateCase{"DocumentWithTheDefaultSeries",
                     reading(model(kSmallGrids + traces(1, 400000))), "The model document"},
        EstimateCase{"DocumentWithTheDefaultSeriesOfThreeVariables",
                     reading(model(kSmallGrids + randomVars(3) + traces(1, 100000))),
                     "The model document"},
        EstimateCase{"DocumentWithAFixedSeries",
                     reading(model(kSmallGrids + randomVars(2) + traces(1, 50000) +
                                   element("RandomTimeseries", element("Set", zeros(50000)) +
                                                                   element("Set", zeros(50000))))),
                     "The model document"},
        EstimateCase{"DocumentOfManyElements",
                     reading(model(kSmallGrids + repeated(R"(<Note a="1"/>)", 40000))),
                     "The model document"},
        EstimateCase{"FileContents",
                     [] {
                       // The file is removed when the last copy of the operation is gone.
                       const std::shared_ptr<const std::string> path(
                           new std::string(testFile(kFile)), [](const std::string* name) {
                             // The custom deleter ties the file to the operation: it must still be
                             // there when the operation runs, which is after the set-up has
                             // returned.
                             std::remove(name->c_str());
                             delete name;
                           });
                       // The temporary stream closes with the statement, so the 3000000 bytes are
                       // in the file before the operation reads it.
                       std::ofstream(*path) << std::string(3000000, 'x');
                       return [path] { get_file_contents(path->c_str()); };
                     },
                     "The file"},
        EstimateCase{"SolutionTable",
                     [] {
                       // Built in the set-up and shared, so that the peak is that of the table and
                       // not of the grids it is sized from. Two spaces of 100 points make 10000
                       // states.
                       auto states = std::make_shared<LinearGrids>(
                           gridSet({LinearSpace(0, 1, 100), LinearSpace(0, 1, 100)}));
                       auto decisions = std::make_shared<LinearGrids>(
                           gridSet({LinearSpace(0, 1, 2), LinearSpace(0, 1, 2)}));
                       return [states, decisions] {
                         KeldaSolution table;
                         table.resize(4, *states, *decisions, 3, 0.0);
                       };
                     },
                     "The solution table"},
        EstimateCase{"ChecksAndSizingWithConstraints",
                     [] {
                       LinearGrid decisions({LinearSpace(0, 1, 300000)});
                       LinearGrid states({LinearSpace(0, 1, 3)});
                       ConstraintsList constraints;
                       // One parser for the states and one for the decisions, as there is one grid
                       // of each; the constraint goes into the decision parser at index 0.
                       constraints.stateParsers.emplace_back();
                       constraints.decisionParsers.emplace_back();
                       constraints.decisionParsers[0].add(decisions, 0, "s0",
                                                          ConstraintType::LessThanOrEqualTo);
                       LinearGrids stateSet, decisionSet;
                       stateSet.addSpace(states);
                       decisionSet.addSpace(decisions);
                       auto m = std::make_shared<KeldaModel>(
                           ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                           ObjectiveTie::First, stateSet, decisionSet, 2, constraints);
                       // prepare changes the model it works on, so a run needs one that hasn't
                       // been prepared; the set-up is called again for that.
                       return [m] { prepare(*m); };
                     },
                     "The model"},
        EstimateCase{"Traces",
                     [] {
                       // The model is already prepared here, so its table isn't part of the peak.
                       // The trace settings follow by hand, and the series gets 20000 steps to
                       // match numTraceTimesteps.
                       std::shared_ptr<KeldaModel> m = sizedModel(11);
                       m->numTraces = 3;
                       m->numTraceTimesteps = 20000;
                       m->initialState = {0.5};
                       m->randomTimeseries.resize(1);
                       m->randomTimeseries[0].resize(20000, 1);
                       m->randomTimeseries[0].seed(7);
                       return [m] {
                         StayingProcess process;
                         m->trace(process);
                         // Gives the traces back inside the operation. The peak has been reached
                         // by then, and the shared model doesn't carry them into a later run.
                         m->traces.clear();
                       };
                     },
                     "The traces"},
        EstimateCase{"TraceRecord",
                     [] {
                       return [] {
                         KeldaTrace trace;
                         // These grids are made inside the operation and so are counted, but they
                         // hold eight values in all, nothing beside the 20000 steps.
                         trace.resize(20000, gridSet({LinearSpace(0, 1, 3), LinearSpace(0, 1, 3)}),
                                      gridSet({LinearSpace(0, 1, 2)}), 2, 3);
                       };
                     },
                     "A trace"},
        EstimateCase{"RandomSeries",
                     [] {
                       return [] {
                         RandomTimeseries series;
                         series.resize(300000, 1);
                       };
                     },
                     "A random series"},
        EstimateCase{"Timeseries",
                     [] {
                       return [] {
                         Timeseries table;
                         table.resize(300000, 4);
                       };
                     },
                     "A timeseries"},
        EstimateCase{"LinearSpace", [] { return [] { LinearSpace(0, 1, 2000000); }; },
                     "A linear space"}),
    [](const ::testing::TestParamInfo<EstimateCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Documents on a machine of 100 MB: what is accepted fits in it, what would not fit is refused
// whole.

const double kSmallMachine = 100e6;
// Takes the place of a refusal in the table, so that one string comparison covers both outcomes.
const char* const kAccepted = "accepted within memory";

struct SmallMachineCase {
  const char* name;
  std::string document;
  // kAccepted, or the refusal.
  std::string outcome;
};

void PrintTo(const SmallMachineCase& row, std::ostream* out) {
  *out << row.name;
}

class SmallMachineDocumentTest : public ::testing::TestWithParam<SmallMachineCase> {};

TEST_P(SmallMachineDocumentTest, HasItsOutcome) {
  // With pages of 4096 bytes this reports 24414 pages, or 99999744 bytes, a little under the 100
  // MB that the peak is compared with below.
  const ReportedMemory machine(kSmallMachine);
  AllocationCounter counter;
  std::string outcome = runtimeErrorOf([&] { read(GetParam().document); });
  // Being accepted isn't enough: the peak must also fit in the machine. If it doesn't, the outcome
  // becomes a text with the number of bytes, which matches no row and shows by how much the
  // estimate was too low.
  if (outcome == "<no exception>") {
    outcome = counter.peakBytes() <= kSmallMachine
                  ? kAccepted
                  : "accepted, holding " + std::to_string(counter.peakBytes()) + " bytes";
  } else {
    // Leaves room for the copy of the document, its parsing and the message, but not for one of
    // the large series or grids.
    EXPECT_LT(counter.peakBytes(), 1000000) << "refused after allocating";
  }
  EXPECT_EQ(outcome, GetParam().outcome);
}

// Each of these series alone fits in the machine; 80 of them do not.
const int kEightySeriesSteps = 20000;
// Series steps between 100 MB / 64 and 100 MB / 56: an empty row and its generated value take 32
// bytes, a row of one variable 64.
const int kSteps = 1666666;

// The eighty series have 80 * 20000 = 1600000 steps, at 64 bytes about 102.4 MB, while one of them
// takes about 1.3 MB. The 1666666 steps take about 53 MB without variables and 107 MB with one, so
// those two rows fall on either side of the limit. A grid of 4000000 decisions is 32 MB a copy,
// and the 0.128 GB of its refusal is four times that.
INSTANTIATE_TEST_SUITE_P(
    Documents, SmallMachineDocumentTest,
    ::testing::Values(
        SmallMachineCase{"EightySeededSeries",
                         model(kSmallGrids + randomVars(1) + traces(80, kEightySeriesSteps) +
                               repeated("<RandomSeed>3</RandomSeed>", 80)),
                         "The model document would need 0.103 GB, more than the 0.1 GB of memory "
                         "available to this process."},
        SmallMachineCase{"OneSeededSeriesOfTheSameSteps",
                         model(kSmallGrids + randomVars(1) + traces(1, kEightySeriesSteps) +
                               "<RandomSeed>3</RandomSeed>"),
                         kAccepted},
        SmallMachineCase{"DefaultSeriesOfNoVariables", model(kSmallGrids + traces(1, kSteps)),
                         kAccepted},
        SmallMachineCase{"DefaultSeriesOfOneVariable",
                         model(kSmallGrids + randomVars(1) + traces(1, kSteps)),
                         "The model document would need 0.107 GB, more than the 0.1 GB of memory "
                         "available to this process."},
        SmallMachineCase{"GridsThatFitOnlyOnce",
                         model(kTwoSteps + kThreeStates + element("Decisions", space(4000000))),
                         "The model document would need 0.128 GB, more than the 0.1 GB of memory "
                         "available to this process."}),
    [](const ::testing::TestParamInfo<SmallMachineCase>& info) { return info.param.name; });

// A model built in code whose table fits beside the caller's grids, but not with the copy of the
// grids that its compiled constraints hold: runChecks refuses it before compiling anything.
TEST(SmallMachineModelTest, ChecksRefuseWhatSizingWouldNotFit) {
  // At eight bytes a value this grid is 20 MB a copy, and the 0.08 GB of the expected refusal is
  // four times that.
  LinearGrid decisions({LinearSpace(0, 1, 2500000)});
  LinearGrid states({LinearSpace(0, 1, 3)});
  ConstraintsList constraints;
  constraints.stateParsers.emplace_back();
  constraints.decisionParsers.emplace_back();
  constraints.decisionParsers[0].add(decisions, 0, "s0", ConstraintType::LessThanOrEqualTo);
  LinearGrids stateSet, decisionSet;
  stateSet.addSpace(states);
  decisionSet.addSpace(decisions);
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               stateSet, decisionSet, 2, constraints);
  // Set after the model is built, so that prepare is what meets the limit and not the making of
  // the grids. The counter starts here as well, which leaves the caller's own copies out of the
  // peak.
  const ReportedMemory machine(70e6);
  AllocationCounter counter;
  EXPECT_EQ(
      runtimeErrorOf([&] { prepare(m); }),
      "The model would need 0.08 GB, more than the 0.07 GB of memory available to this process.");
  // A twentieth of one copy of the decision grid, so a single copy made before the refusal would
  // fail this.
  EXPECT_LT(counter.peakBytes(), 1000000);
}

// ---------------------------------------------------------------------------------------------
// Refusals that need no memory come before any large allocation.

struct CheapRefusalCase {
  const char* name;
  std::string document;
  // The whole message, including the place in the document, so a refusal for another reason
  // doesn't pass.
  const char* message;
};

void PrintTo(const CheapRefusalCase& row, std::ostream* out) {
  *out << row.name;
}

class CheapRefusalTest : public ::testing::TestWithParam<CheapRefusalCase> {};

TEST_P(CheapRefusalTest, ComesBeforeAnyLargeAllocation) {
  // The machine's memory isn't lowered here, so the refusal has to come from the order of the
  // reader's checks and not from a budget.
  AllocationCounter counter;
  EXPECT_EQ(runtimeErrorOf([&] { read(GetParam().document); }), GetParam().message);
  // Looks at the largest single request and not at the peak: a grid of five million values would
  // need tens of megabytes at once, while the small pieces of parsing may add up without harm.
  EXPECT_LT(counter.largestRequest(), 100000);
}

// Five million decision values: 40 MB a copy.
const std::string kLargeDecisions = element("Decisions", space(5000000));

// Apart from NoDecisions, whose large grid is that of the states, and the row of three hundred
// million, the rows carry the large decision grid next to their mistake. The mistake must be found
// first, even where it stands after the grid, as in ZeroIterations and
// MissingAttributeAfterALargeGrid. TooManyRandomVars asks for 4294967295, above the largest 32-bit
// signed number, and the two decision grids are neither one nor as many as the three timesteps.
INSTANTIATE_TEST_SUITE_P(
    Documents, CheapRefusalTest,
    ::testing::Values(
        CheapRefusalCase{"NoStates", model(element("NumTimesteps", "1") + kLargeDecisions),
                         "Must provide at least one space.\n  keldadef, line 1: no States element"},
        // One line and no States: the decision grid alone would hold 2.4 GB a copy.
        CheapRefusalCase{
            "NoStatesBesideThreeHundredMillionDecisions",
            model(element("NumTimesteps", "1") + element("Decisions", space(300000000))),
            "Must provide at least one space.\n  keldadef, line 1: no States element"},
        CheapRefusalCase{
            "NoDecisions", model(element("NumTimesteps", "1") + element("States", space(5000000))),
            "Must provide at least one space.\n  keldadef, line 1: no Decisions element"},
        CheapRefusalCase{"ZeroTimesteps", model(element("NumTimesteps", "0") + kLargeDecisions),
                         "Must provide more than 0 timesteps.\n  NumTimesteps, line 1"},
        CheapRefusalCase{
            "ZeroIterations",
            model(kTwoSteps + kThreeStates + kLargeDecisions + element("NumIterations", "0")),
            "Must provide more than 0 iterations.\n  NumIterations, line 1"},
        CheapRefusalCase{
            "TooManyRandomVars",
            model(kTwoSteps + kThreeStates + kLargeDecisions +
                  element("NumRandomVars", "4294967295")),
            "Must provide at most 2147483647 random variables.\n  NumRandomVars, line 1"},
        CheapRefusalCase{
            "TwoDecisionGridsForThreeTimesteps",
            model(element("NumTimesteps", "3") + kThreeStates + kLargeDecisions + kLargeDecisions),
            "Must provide 1 or nTimesteps spaces.\n  Decisions 1, line 1: Decisions elements: 2, "
            "timesteps: 3"},
        CheapRefusalCase{"EmptyStateGrid", model(kTwoSteps + "<States></States>" + kLargeDecisions),
                         "Must provide spaces of nonzero cardinality.\n  States 0, line 1: no "
                         "LinearSpace child"},
        CheapRefusalCase{"MissingAttributeAfterALargeGrid",
                         model(kTwoSteps + kThreeStates + kLargeDecisions +
                               element("Decisions", R"(<LinearSpace min="0" max="1"/>)")),
                         "LinearSpace 0 of Decisions element 1 has no n attribute.\n  LinearSpace "
                         "0 of Decisions element 1, line 1"}),
    [](const ::testing::TestParamInfo<CheapRefusalCase>& info) { return info.param.name; });

}  // namespace
