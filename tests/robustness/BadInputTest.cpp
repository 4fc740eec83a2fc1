// Bad inputs from outside the program: model documents, document files and solution texts. Each
// row names the input and the one outcome it must have: the exact exception and message, or the
// exact result. Nothing a document or a solution text holds may crash the library, hang it,
// exhaust the machine or leave a half-built object behind.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <ios>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <rapidxml/rapidxml.hpp>

#include "KeldaModel.h"
#include "KeldaUtils.h"
#include "support/CaseNames.h"
#include "support/Messages.h"
#include "support/Processes.h"
#include "support/ReportedMemory.h"
#include "support/TempFiles.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Outcomes as text, so that every row compares one string.

// The outcome of a call that may throw: "<no exception>" when it returns, else the kind of the
// exception and its message. Unexpected kinds are named by their type, so a failing row shows
// what happened instead.
std::string exceptionOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const rapidxml::parse_error& e) {
    return std::string("parse_error: ") + e.what();
  } catch (const std::length_error&) {
    return "length_error";
  } catch (const std::ios_base::failure& e) {
    return std::string("unexpected std::ios_base::failure: ") + e.what();
  } catch (const std::runtime_error& e) {
    return std::string("runtime_error: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("unexpected ") + typeid(e).name() + ": " + e.what();
  } catch (int error) {
    return "int: " + std::to_string(error);
  }
  return "<no exception>";
}

std::string runtimeError(const std::string& message) {
  return "runtime_error: " + message;
}

std::string parseError(const std::string& message) {
  return "parse_error: " + message;
}

// The documents and files here are read on a machine of 16 GiB whatever the machine running the
// tests has, so that a refusal by memory (and its message) is the same everywhere and a document
// refused here is never allocated on a larger machine.
const double kReportedMachine = 16.0 * 1024 * 1024 * 1024;

// The refusal of the memory guards on that machine, "<what> would need <n> GB, more than the <m> GB
// of memory available to this process.", for the estimate in bytes, formatted as the library
// formats it.
std::string memoryRefusal(const std::string& what, double bytes) {
  std::ostringstream message;
  message.precision(3);
  message << what << " would need " << bytes / 1e9 << " GB, more than the "
          << kReportedMachine / 1e9 << " GB of memory available to this process.";
  return runtimeError(message.str());
}

// Heap bytes of one block of n bytes as the C library's allocator takes them: n and an 8-byte
// header rounded up to 16, at least 32; nothing for no bytes.
double heapBlock(double n) {
  if (n == 0.0) return 0.0;
  const double block = std::ceil((n + 8.0) / 16.0) * 16.0;
  return block < 32.0 ? 32.0 : block;
}

// The lists of one solution point with the given numbers of variables (one of decision values,
// four of state values, one of random values).
double pointListBytes(double stateVars, double decisionVars, double randomVars) {
  return heapBlock(8.0 * decisionVars) + 4.0 * heapBlock(8.0 * stateVars) +
         heapBlock(8.0 * randomVars);
}

// One step of a trace of one state and one decision variable, without random variables or
// extras: the point, its lists, an empty row of the random series with its generated value, and an
// empty extra row.
const double kTraceStepBytes =
    static_cast<double>(sizeof(KeldaSolutionPoint)) + pointListBytes(1, 1, 0) + 24.0 + 8.0 + 24.0;

// ---------------------------------------------------------------------------------------------
// Model documents.

const char* const kPolicies = R"(accumulation="Additive" direction="Maximum" tie="First")";

// A document with the usual root and the given children.
std::string model(const std::string& children) {
  return std::string("<keldadef ") + kPolicies + ">" + children + "</keldadef>";
}

// Two timesteps, one state variable of 3 points (0, 0.5, 1) and one decision variable of 2.
const std::string kHorizon = "<NumTimesteps>2</NumTimesteps>";
const std::string kStates = R"(<States><LinearSpace min="0" max="1" n="3"/></States>)";
const std::string kDecisions = R"(<Decisions><LinearSpace min="0" max="1" n="2"/></Decisions>)";
const std::string kGrids = kHorizon + kStates + kDecisions;
// A grid document with the given decision space attributes.
std::string withDecision(const std::string& attributes) {
  return model(kHorizon + kStates + "<Decisions><LinearSpace " + attributes + "/></Decisions>");
}
// A grid document with the given state space attributes.
std::string withState(const std::string& attributes) {
  return model(kHorizon + "<States><LinearSpace " + attributes + "/></States>" + kDecisions);
}
// A RandomVar element of one random variable of two realisations, and a model of it.
const std::string kRandomVarElement =
    "<RandomVar><Set>0 1</Set><Probabilities>0.5 0.5</Probabilities></RandomVar>";
const std::string kRandomVar = "<NumRandomVars>1</NumRandomVars>" + kRandomVarElement;
// One trace from state 0.5.
const std::string kOneTrace = "<NumTraces>1</NumTraces><InitialState>0.5</InitialState>";

// What was read: the horizon, every grid as [min max n] per space, and every random set as
// realisations x variables.
std::string describe(const KeldaModel& m) {
  std::ostringstream text;
  text << "T=" << m.numTimesteps;
  auto grids = [&text](const char* kind, const LinearGrids& set) {
    text << ", " << kind;
    for (const LinearGrid& grid : set.grids) {
      text << " {";
      for (const LinearSpace& space : grid.linearSpaces) {
        text << " [" << space.min << " " << space.max << " " << space.n << "]";
      }
      text << " }";
    }
  };
  grids("states", m.stateGrids);
  grids("decisions", m.decisionGrids);
  for (const ProbabilityWeightedSet& set : m.randomVars) {
    text << ", random " << set.size() << "x" << set.numVars;
  }
  if (m.numTraces != 0) text << ", traces " << m.numTraces << "x" << m.numTraceTimesteps;
  return text.str();
}

// The text n times over.
std::string repeated(const std::string& text, int n) {
  std::string result;
  for (int i = 0; i < n; ++i) result += text;
  return result;
}

// A process that stays where it is and earns nothing (one grid for all timesteps).
FunctionProcess stayingProcess() {
  return FunctionProcess(
      [](const KeldaSolutionPoint& p, std::vector<double>& next) {
        for (std::size_t i = 0; i < next.size(); ++i) next[i] = p.state[i];
        return true;
      },
      [](const KeldaSolutionPoint&) { return 0.0; });
}

enum class Stage { Read, Trace };

struct DocumentCase {
  const char* name;
  std::string document;
  Stage stage;
  // "accepted: <what was read>", "traced: <what was read>", or the exception.
  std::string outcome;
};

// Reads the document and, for Trace rows, traces the model it gives.
std::string documentOutcome(const DocumentCase& row) {
  std::string result;
  std::string text = row.document;
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  const std::string thrown = exceptionOf([&] {
    KeldaModel m = KeldaModel::fromString(buffer.data());
    if (!m.solutionFitsGrids()) {
      result = "returned a model whose solution table does not fit its grids";
      return;
    }
    if (row.stage == Stage::Read) {
      result = "accepted: " + describe(m);
      return;
    }
    FunctionProcess process = stayingProcess();
    m.trace(process);
    std::ostringstream visited;
    for (const KeldaSolutionPoint& point : m.traces[0].points) visited << " " << point.state[0];
    result = "traced: " + describe(m) + ", trace 0 visits" + visited.str();
  });
  return thrown == "<no exception>" ? result : thrown;
}

void PrintTo(const DocumentCase& row, std::ostream* out) {
  *out << row.name;
}

class BadInputDocumentTest : public ::testing::TestWithParam<DocumentCase> {
 private:
  ReportedMemory machine_{kReportedMachine};
};

TEST_P(BadInputDocumentTest, HasItsOutcome) {
  EXPECT_EQ(documentOutcome(GetParam()), GetParam().outcome);
}

const char* const kNoSuchS5 = "A constraint refers to s5, but the grid has 1 variables.";
const char* const kBadReference =
    "Cannot parse the constraint, must start with either 'd' (for decision variable) or 's' (for "
    "state variable).";
const char* const kBadAccumulation =
    "Accumulation must be 'Additive', 'Multiplicative', 'MaxStage', or 'MinStage'";
const char* const kTooManyTimesteps = "Must provide at most 2147483646 timesteps.";
const char* const kNotFinite = "A linear space must have finite min, max and step.";
const std::string kReadGrids = "T=2, states { [0 1 3] }, decisions { [0 1 2] }";
const std::string kRead = "accepted: " + kReadGrids;

INSTANTIATE_TEST_SUITE_P(
    Documents, BadInputDocumentTest,
    ::testing::Values(
        DocumentCase{"ValidDocumentIsRead", model(kGrids), Stage::Read, kRead},
        // Malformed XML.
        DocumentCase{"Empty", "", Stage::Read,
                     runtimeError("The model document has no keldadef root element.")},
        DocumentCase{"TruncatedInTheRootTag", "<keldadef accumulation=\"Additive", Stage::Read,
                     parseError("expected ' or \"")},
        DocumentCase{"TruncatedAfterAnElement",
                     std::string("<keldadef ") + kPolicies + ">" + kHorizon + kStates, Stage::Read,
                     parseError("unexpected end of data")},
        DocumentCase{"TruncatedInAClosingTag",
                     std::string("<keldadef ") + kPolicies + ">" + kHorizon + "</States",
                     Stage::Read, parseError("expected >")},
        DocumentCase{"TruncatedInAComment", "<keldadef><!-- no end", Stage::Read,
                     parseError("unexpected end of data")},
        DocumentCase{"UnquotedAttribute", "<keldadef accumulation=Additive/>", Stage::Read,
                     parseError("expected ' or \"")},
        DocumentCase{"CharacterReferenceBeyondUnicode", model("&#1114112;" + kGrids), Stage::Read,
                     parseError("invalid numeric character entity")},
        DocumentCase{"NoElementName", "<>", Stage::Read, parseError("expected element name")},
        DocumentCase{"OtherRootElement", "<model></model>", Stage::Read,
                     runtimeError("The model document has no keldadef root element.")},
        // Policies.
        DocumentCase{
            "UnknownAccumulation",
            "<keldadef accumulation=\"Sum\" direction=\"Maximum\" tie=\"First\">" + kGrids +
                "</keldadef>",
            Stage::Read,
            runtimeError(kBadAccumulation +
                         std::string("\n  keldadef, line 1, column 25: accumulation is Sum"))},
        DocumentCase{"UnknownDirection",
                     "<keldadef accumulation=\"Additive\" direction=\"Up\" tie=\"First\">" +
                         kGrids + "</keldadef>",
                     Stage::Read,
                     runtimeError("Direction must be 'Minimum' or 'Maximum'\n  keldadef, line 1, "
                                  "column 46: direction is "
                                  "Up")},
        DocumentCase{
            "UnknownTie",
            "<keldadef accumulation=\"Additive\" direction=\"Maximum\" tie=\"Random\">" + kGrids +
                "</keldadef>",
            Stage::Read,
            runtimeError("Tie must be 'First', 'Last', 'HighDecision', 'LowDecision', "
                         "'HighState', or 'LowState'\n  keldadef, line 1, column 60: tie is "
                         "Random")},
        DocumentCase{
            "EmptyPolicyName",
            "<keldadef accumulation=\"\" direction=\"Maximum\" tie=\"First\">" + kGrids +
                "</keldadef>",
            Stage::Read,
            runtimeError(kBadAccumulation +
                         std::string("\n  keldadef, line 1, column 11: accumulation is "))},
        DocumentCase{
            "MissingTie",
            "<keldadef accumulation=\"Additive\" direction=\"Maximum\">" + kGrids + "</keldadef>",
            Stage::Read,
            runtimeError("The keldadef element has no tie attribute.\n  keldadef, line 1")},
        DocumentCase{"PolicyNamesInAnyCase",
                     "<keldadef accumulation=\"MINSTAGE\" direction=\"minimum\" tie=\"lowState\">" +
                         kGrids + "</keldadef>",
                     Stage::Read, kRead},
        // Number of values of a linear space.
        DocumentCase{"ZeroN", withDecision(R"(min="0" max="1" n="0")"), Stage::Read,
                     runtimeError("Must provide nonzero number of values to a linear space.\n  "
                                  "LinearSpace 0 of Decisions element 0, line 1")},
        DocumentCase{"NegativeNWithDifferentEnds", withDecision(R"(min="0" max="1" n="-5")"),
                     Stage::Read,
                     runtimeError("Must provide more than 1 linear space values when min and max "
                                  "do not match.\n  LinearSpace 0 of Decisions element 0, line 1")},
        // Equal ends pass the checks of the count, and the values cannot be sized.
        DocumentCase{"NegativeNWithEqualEnds", withState(R"(min="1" max="1" n="-5")"), Stage::Read,
                     "length_error"},
        DocumentCase{"NOutOfRangeReadsAsZero",
                     withDecision(R"(min="0" max="1" n="99999999999999999999")"), Stage::Read,
                     runtimeError("Must provide nonzero number of values to a linear space.\n  "
                                  "LinearSpace 0 of Decisions element 0, line 1")},
        DocumentCase{"LargestN", withDecision(R"(min="0" max="1" n="9223372036854775807")"),
                     Stage::Read,
                     // The values of the model's and the table's decision grid, each held by the
                     // linear space and by the grid.
                     memoryRefusal("The model document", 4.0 * 8.0 * 9223372036854775807.0)},
        DocumentCase{"MissingN", withDecision(R"(min="0" max="1")"), Stage::Read,
                     runtimeError("LinearSpace 0 of Decisions element 0 has no n attribute.\n  "
                                  "LinearSpace 0 of Decisions element 0, line 1")},
        // Bounds of a linear space: the document numbers cannot name a NaN or an infinity (they
        // read as 0), but ends a double apart overflow the step.
        DocumentCase{"NaNAndInfinityReadAsZero", withState(R"(min="nan" max="inf" n="1")"),
                     Stage::Read, "accepted: T=2, states { [0 0 1] }, decisions { [0 1 2] }"},
        DocumentCase{"StepOverflows", withState(R"(min="-1e308" max="1e308" n="3")"), Stage::Read,
                     runtimeError(kNotFinite +
                                  std::string("\n  LinearSpace 0 of States element 0, line 1"))},
        // Constraints.
        DocumentCase{"ConstraintOnAMissingStateVariable",
                     withDecision(R"(min="0" max="1" n="2" le="s5")"), Stage::Read,
                     runtimeError(kNoSuchS5 +
                                  std::string("\n  LinearSpace 0 of Decisions element 0, line 1"))},
        DocumentCase{"ConstraintOnAMissingDecisionVariable",
                     withDecision(R"(min="0" max="1" n="2" greaterthan="d1")"), Stage::Read,
                     runtimeError("A constraint refers to d1, but the grid has 1 variables.\n  "
                                  "LinearSpace 0 of Decisions element 0, line 1")},
        DocumentCase{"ConstraintOnANegativeIndex", withState(R"(min="0" max="1" n="3" gt="S-1")"),
                     Stage::Read,
                     runtimeError("A constraint refers to s-1, but the grid has 1 variables.\n  "
                                  "LinearSpace 0 of States element 0, line 1")},
        DocumentCase{"ConstraintOnAnUnknownKind", withState(R"(min="0" max="1" n="3" lt="x0")"),
                     Stage::Read,
                     runtimeError(kBadReference +
                                  std::string("\n  LinearSpace 0 of States element 0, line 1"))},
        DocumentCase{"EmptyConstraint", withState(R"(min="0" max="1" n="3" eq="")"), Stage::Read,
                     runtimeError(kBadReference +
                                  std::string("\n  LinearSpace 0 of States element 0, line 1"))},
        // Random variables.
        DocumentCase{
            "ShorterLaterSet",
            model(kGrids + "<NumRandomVars>2</NumRandomVars><RandomVar><Set>1 2 3</Set>"
                           "<Set>4</Set><Probabilities>0.2 0.3 0.5</Probabilities>"
                           "</RandomVar>"),
            Stage::Read,
            runtimeError("Set 1 holds 1 values, fewer than the first Set.\n  RandomVar 0, line 1")},
        DocumentCase{"LongerLaterSetIsCut",
                     model(kGrids + "<NumRandomVars>2</NumRandomVars><RandomVar><Set>1 2</Set>"
                                    "<Set>4 5 6</Set><Probabilities>0.5 0.5</Probabilities>"
                                    "</RandomVar>"),
                     Stage::Read, kRead + ", random 2x2"},
        DocumentCase{"MoreProbabilitiesThanRealisations",
                     model(kGrids + "<NumRandomVars>1</NumRandomVars><RandomVar><Set>1 2</Set>"
                                    "<Probabilities>0.5 0.25 0.25</Probabilities></RandomVar>"),
                     Stage::Read,
                     runtimeError("Must provide same number of realizations and probabilities!\n  "
                                  "RandomVar 0, line 1: realizations: 2, probabilities: 3")},
        DocumentCase{"ProbabilitiesSumAboveOne",
                     model(kGrids + "<NumRandomVars>1</NumRandomVars><RandomVar><Set>1 2</Set>"
                                    "<Probabilities>0.5 0.6</Probabilities></RandomVar>"),
                     Stage::Read,
                     runtimeError("Probabilities must approximately sum to one!\n  RandomVar 0, "
                                  "line 1: the probabilities sum to 1.1")},
        DocumentCase{"ProbabilitiesSumBelowOne",
                     model(kGrids + "<NumRandomVars>1</NumRandomVars><RandomVar><Set>1 2</Set>"
                                    "<Probabilities>0.5 0.4998</Probabilities></RandomVar>"),
                     Stage::Read,
                     runtimeError("Probabilities must approximately sum to one!\n  RandomVar 0, "
                                  "line 1: the probabilities sum to 0.9998")},
        DocumentCase{
            "NoProbabilities",
            model(kGrids + "<NumRandomVars>1</NumRandomVars><RandomVar><Set>1</Set>"
                           "</RandomVar>"),
            Stage::Read,
            runtimeError(
                "A RandomVar element must have a Probabilities child.\n  RandomVar 0, line 1")},
        DocumentCase{"RandomVarOfAnotherWidthLater",
                     model(kGrids + kRandomVar +
                           "<RandomVar><Set>0 1</Set><Set>2 3</Set><Probabilities>0.5 0.5"
                           "</Probabilities></RandomVar>"),
                     Stage::Read,
                     runtimeError("Number of RandomVar must equal NumRandomVars\n  RandomVar 1, "
                                  "line 1: random variables: 2, NumRandomVars: 1")},
        DocumentCase{"RandomVarsWithoutNumRandomVars",
                     model(kGrids + "<RandomVar><Set>0 1</Set><Probabilities>0.5 0.5"
                                    "</Probabilities></RandomVar>"),
                     Stage::Read,
                     runtimeError("Number of RandomVar must equal NumRandomVars\n  RandomVar 0, "
                                  "line 1: random variables: 1, NumRandomVars: 0")},
        DocumentCase{"ThreeRandomVarsForTwoTimesteps",
                     model(kGrids + kRandomVar + kRandomVarElement + kRandomVarElement),
                     Stage::Read,
                     runtimeError("Must provide 0, 1, or numTimesteps RandomVars.\n  RandomVar 0, "
                                  "line 1: RandomVar elements: 3, timesteps: 2")},
        // Counts: timesteps, iterations, traces, trace timesteps and random variables. Negative
        // counts read modulo 2^32 ("-3" is 4294967293).
        DocumentCase{"ZeroTimesteps",
                     model("<NumTimesteps>0</NumTimesteps>" + kStates + kDecisions), Stage::Read,
                     runtimeError("Must provide more than 0 timesteps.\n  NumTimesteps, line 1")},
        DocumentCase{"NoTimesteps", model(kStates + kDecisions), Stage::Read,
                     runtimeError("The model document has no NumTimesteps element.")},
        DocumentCase{"TimestepsPastTheIntRange",
                     model("<NumTimesteps>4294967295</NumTimesteps>" + kStates + kDecisions),
                     Stage::Read,
                     runtimeError(kTooManyTimesteps + std::string("\n  NumTimesteps, line 1"))},
        DocumentCase{"NegativeTimesteps",
                     model("<NumTimesteps>-3</NumTimesteps>" + kStates + kDecisions), Stage::Read,
                     runtimeError(kTooManyTimesteps + std::string("\n  NumTimesteps, line 1"))},
        // The table of a horizon has one more entry than the horizon, so the largest int is one
        // too many; the largest horizon that fits is refused by the size of its table.
        DocumentCase{"TimestepsAtTheIntLimit",
                     model("<NumTimesteps>2147483647</NumTimesteps>" + kStates + kDecisions),
                     Stage::Read,
                     runtimeError(kTooManyTimesteps + std::string("\n  NumTimesteps, line 1"))},
        DocumentCase{"LargestHorizon",
                     model("<NumTimesteps>2147483646</NumTimesteps>" + kStates + kDecisions),
                     Stage::Read,
                     // Per timestep its record, its prototype's lists and three rows in one block.
                     memoryRefusal("The model document",
                                   2147483647.0 * (sizeof(KeldaSolutionAtTime) +
                                                   4.0 * pointListBytes(1, 1, 0) +
                                                   heapBlock(3.0 * sizeof(KeldaSolutionPoint))))},
        DocumentCase{"ZeroIterations", model(kGrids + "<NumIterations>0</NumIterations>"),
                     Stage::Read,
                     runtimeError("Must provide more than 0 iterations.\n  NumIterations, line 1")},
        DocumentCase{"EnormousNumberOfTraces",
                     model(kGrids + "<NumTraces>2147483647</NumTraces>"
                                    "<InitialState>0.5</InitialState>"),
                     Stage::Trace,
                     memoryRefusal("The traces",
                                   2147483647.0 * (sizeof(KeldaTrace) + 2.0 * kTraceStepBytes))},
        // A count beyond the tables' limit, and a negative one (which wraps), are refused when
        // read, before anything is solved.
        DocumentCase{
            "NumberOfTracesBeyondTheLimit",
            model(kGrids + "<NumTraces>4000000000</NumTraces>"
                           "<InitialState>0.5</InitialState>"),
            Stage::Read,
            runtimeError("Must provide at most 2147483647 traces.\n  NumTraces, line 1: the "
                         "text 4000000000 reads as 4000000000")},
        DocumentCase{
            "NegativeNumberOfTraces",
            model(kGrids + "<NumTraces>-1</NumTraces><InitialState>0.5</InitialState>"),
            Stage::Read,
            runtimeError("Must provide at most 2147483647 traces.\n  NumTraces, line 1: the "
                         "text -1 reads as 4294967295")},
        DocumentCase{"TracesWithoutInitialState", model(kGrids + "<NumTraces>1</NumTraces>"),
                     Stage::Read,
                     runtimeError("If tracing, must specify an initial state with the same number "
                                  "of dimensions.\n  NumTraces, line 1: no InitialState element")},
        DocumentCase{"ZeroTraceTimesteps",
                     model(kGrids + kOneTrace + "<NumTraceTimesteps>0</NumTraceTimesteps>"),
                     Stage::Trace,
                     runtimeError("Cannot trace a timeseries that has no timesteps!")},
        DocumentCase{
            "HugeTraceTimesteps",
            model(kGrids + kOneTrace + "<NumTraceTimesteps>2000000000</NumTraceTimesteps>"),
            // The default series: per step an empty row and its generated value.
            Stage::Read, memoryRefusal("The model document", 2e9 * (24.0 + 8.0))},
        DocumentCase{
            "TraceTimestepsAtTheIntLimit",
            model(kGrids + kOneTrace + "<NumTraceTimesteps>2147483647</NumTraceTimesteps>"),
            Stage::Read, memoryRefusal("The model document", 2147483647.0 * (24.0 + 8.0))},
        DocumentCase{
            "TraceTimestepsPastTheIntRange",
            model(kGrids + kOneTrace + "<NumTraceTimesteps>4294967295</NumTraceTimesteps>"),
            Stage::Read,
            runtimeError(
                "Must provide at most 2147483647 trace timesteps.\n  NumTraceTimesteps, line 1")},
        DocumentCase{
            "SeededSeriesPastTheIntRange",
            model(kGrids + "<NumTraceTimesteps>-1</NumTraceTimesteps>"
                           "<RandomSeed>3</RandomSeed>"),
            Stage::Read,
            runtimeError(
                "Must provide at most 2147483647 trace timesteps.\n  NumTraceTimesteps, line 1")},
        DocumentCase{"RandomVarsWithoutSets", model(kGrids + "<NumRandomVars>3</NumRandomVars>"),
                     Stage::Read,
                     runtimeError("A model with random variables must provide at least one "
                                  "RandomVar.\n  NumRandomVars, line 1")},
        DocumentCase{
            "HugeNumberOfRandomVarsForOneSet",
            model(kGrids + "<NumRandomVars>4000000000</NumRandomVars>" + kRandomVarElement),
            Stage::Read,
            runtimeError(
                "Must provide at most 2147483647 random variables.\n  NumRandomVars, line 1")},
        DocumentCase{
            "SeededSeriesOfTooManyRandomVars",
            model(kGrids + "<NumRandomVars>4294967295</NumRandomVars>"
                           "<RandomSeed>7</RandomSeed>"),
            Stage::Read,
            runtimeError(
                "Must provide at most 2147483647 random variables.\n  NumRandomVars, line 1")},
        DocumentCase{"FixedSeriesOfTheWrongLength",
                     model(kGrids + kRandomVar + kOneTrace +
                           "<RandomTimeseries><Set>0 1 0</Set></RandomTimeseries>"),
                     Stage::Read,
                     runtimeError("RandomTimeseries must include nTraceTimesteps.\n  "
                                  "RandomTimeseries 0, line 1: steps: 3, NumTraceTimesteps: 2")},
        DocumentCase{"FixedSeriesNarrowerThanTheRandomVars",
                     model(kGrids +
                           "<NumRandomVars>2</NumRandomVars><RandomVar><Set>0 1</Set>"
                           "<Set>2 3</Set><Probabilities>0.5 0.5</Probabilities>"
                           "</RandomVar>" +
                           kOneTrace + "<RandomTimeseries><Set>0 1</Set></RandomTimeseries>"),
                     Stage::Read,
                     runtimeError("RandomTimeseries must have one Set per random variable.\n  "
                                  "RandomTimeseries 0, line 1: Set children: 1, NumRandomVars: 2")},
        DocumentCase{"TwoSeriesForThreeTraces",
                     model(kGrids + "<NumTraces>3</NumTraces><InitialState>0.5</InitialState>"
                                    "<RandomSeed>1</RandomSeed><RandomSeed>2</RandomSeed>"),
                     Stage::Read,
                     runtimeError("Must specify 1 or nTraces random timeseries.\n  NumTraces, line "
                                  "1: traces: 3, random series: 2")},
        // Initial states.
        DocumentCase{
            "InitialStateOfTwoValuesOnAGridOfOne",
            model(kGrids + "<NumTraces>1</NumTraces><InitialState>0 1</InitialState>"), Stage::Read,
            runtimeError("If tracing, must specify an initial state with the same number "
                         "of dimensions.\n  InitialState, line 1: values: 2, state variables: 1")},
        // Refused while the document is read, before anything is solved.
        DocumentCase{
            "InitialStateOffTheGrid",
            model(kGrids + "<NumTraces>1</NumTraces><InitialState>50</InitialState>"), Stage::Read,
            runtimeError("The initial state lies outside the state grid: state variable "
                         "0 is 50, and its grid values run from 0 to 1.\n  InitialState, line 1")},
        DocumentCase{
            "InitialStateBelowTheGrid",
            model(kGrids + "<NumTraces>1</NumTraces><InitialState>-0.3</InitialState>"),
            Stage::Read,
            runtimeError(
                "The initial state lies outside the state grid: state variable "
                "0 is -0.3, and its grid values run from 0 to 1.\n  InitialState, line 1")},
        // Within half a step of the last value it snaps onto the grid, as every trace step does.
        DocumentCase{"InitialStateWithinHalfAStepIsTraced",
                     model(kGrids + "<NumTraces>1</NumTraces><InitialState>1.2</InitialState>"),
                     Stage::Trace,
                     "traced: " + kReadGrids + ", traces 1x2, trace 0 visits 1.2 1.2"},
        DocumentCase{"InitialStateOnTheGridIsTraced", model(kGrids + kRandomVar + kOneTrace),
                     Stage::Trace,
                     "traced: " + kReadGrids + ", random 2x1, traces 1x2, trace 0 visits 0.5 0.5"}),
    CaseName());

// Documents that crash the reader while it lacks a guard: they run in their own suite, so that
// the rows above still report when one of these takes the process down.
class BadInputFatalDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(BadInputFatalDocumentTest, HasItsOutcome) {
  EXPECT_EQ(documentOutcome(GetParam()), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, BadInputFatalDocumentTest,
    ::testing::Values(
        // Elements nested 200000 deep: the parser must refuse them before its recursion
        // exhausts the stack.
        DocumentCase{"DeeplyNestedElements", model(repeated("<a>", 200000)), Stage::Read,
                     runtimeError("The model document nests elements more than 256 levels "
                                  "deep.")}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Linear spaces built in code, where a NaN or an infinity can reach them.

struct SpaceCase {
  const char* name;
  double min;
  double max;
  long long n;
  // "values <v0> <v1> ..." or the exception.
  std::string outcome;
};

std::string spaceOutcome(const SpaceCase& row) {
  std::string result;
  const std::string thrown = exceptionOf([&] {
    const LinearSpace space(row.min, row.max, row.n);
    std::ostringstream text;
    text << "values";
    for (double v : space.values) text << " " << v;
    result = text.str();
  });
  return thrown == "<no exception>" ? result : thrown;
}

void PrintTo(const SpaceCase& row, std::ostream* out) {
  *out << row.name;
}

class BadInputLinearSpaceTest : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(BadInputLinearSpaceTest, HasItsOutcome) {
  EXPECT_EQ(spaceOutcome(GetParam()), GetParam().outcome);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Spaces, BadInputLinearSpaceTest,
    ::testing::Values(
        SpaceCase{"Valid", 0, 1, 3, "values 0 0.5 1"},
        SpaceCase{"NaNMin", kNaN, 1, 3, runtimeError(kNotFinite)},
        SpaceCase{"NaNMax", 0, kNaN, 3, runtimeError(kNotFinite)},
        SpaceCase{"NaNEndsOfOneValue", kNaN, kNaN, 1,
                  runtimeError("Must provide more than 1 linear space values when min and max do "
                               "not match.")},
        SpaceCase{"InfiniteMax", 0, kInf, 3, runtimeError(kNotFinite)},
        SpaceCase{"InfiniteEnds", -kInf, kInf, 3, runtimeError(kNotFinite)},
        SpaceCase{"InfiniteEndsOfOneValue", kInf, kInf, 1, runtimeError(kNotFinite)},
        SpaceCase{"StepOverflows", -1e308, 1e308, 3, runtimeError(kNotFinite)},
        SpaceCase{"NegativeN", 2, 2, -1, "length_error"},
        SpaceCase{"LargestNegativeN", 2, 2, std::numeric_limits<long long>::min(), "length_error"}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Document files.

TEST(BadInputFileTest, DocumentThroughAPipeIsRead) {
  // As a shell hands a document over with <(...): the file has no size to ask for.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text = model(kGrids);
  ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(ends[1]);
  const std::string path = "/dev/fd/" + std::to_string(ends[0]);
  std::string result;
  const std::string thrown =
      exceptionOf([&] { result = "accepted: " + describe(KeldaModel::fromFile(path.c_str())); });
  close(ends[0]);
  EXPECT_EQ(thrown == "<no exception>" ? result : thrown, kRead);
}

TEST(BadInputFileTest, UnreadableFilesHaveTheirOutcomes) {
  const std::string missing = testFile("missing.xml");
  const std::string folder = ::testing::TempDir();
  struct Row {
    std::string path;
    std::string outcome;
    std::string printed;
  };
  const std::vector<Row> rows = {
      {missing, runtimeError("The xml file " + missing + " does not exist."),
       "The xml file " + missing + " does not exist."},
      {folder, "int: " + std::to_string(EISDIR), ""},
  };
  for (const Row& row : rows) {
    ::testing::internal::CaptureStdout();
    const std::string outcome = exceptionOf([&] { KeldaModel::fromFile(row.path.c_str()); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.printed) << row.path;
    EXPECT_EQ(outcome, row.outcome) << row.path;
  }
}

// A regular file larger than memory that takes no disk space (a sparse file of 100 GB) is refused
// by its size before anything is read: its contents as a string would be its bytes and a
// terminating NUL in one heap block.
TEST(BadInputFileTest, SparseFileLargerThanMemoryIsRefusedBySize) {
  const ReportedMemory machine(kReportedMachine);
  const std::string path = testFile("sparse.xml");
  const off_t size = static_cast<off_t>(100e9);
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_NE(descriptor, -1);
  ASSERT_EQ(ftruncate(descriptor, size), 0);
  close(descriptor);
  const double contents = heapBlock(static_cast<double>(size) + 1.0);
  EXPECT_EQ(exceptionOf([&] { KeldaModel::fromFile(path.c_str()); }),
            memoryRefusal("The model document", contents));
  EXPECT_EQ(exceptionOf([&] { get_file_contents(path.c_str()); }),
            memoryRefusal("The file", contents));
  std::remove(path.c_str());
}

// ---------------------------------------------------------------------------------------------
// Solution texts read into the table of a model: two timesteps, one state variable of 3 points
// and one decision variable, so 9 rows of 7 numbers, every row starting at the salvage value 9.

KeldaSolution tableOf(int stateVars, int decisionVars, int timesteps = 2, long long points = 3) {
  LinearGrid states, decisions;
  for (int i = 0; i < stateVars; ++i) {
    states.addLinearSpace(i == 0 && points > 1 ? LinearSpace(0, 1, points) : LinearSpace(0, 0, 1));
  }
  for (int i = 0; i < decisionVars; ++i) decisions.addLinearSpace(LinearSpace(0, 1, 2));
  LinearGrids stateSet, decisionSet;
  stateSet.addSpace(states);
  decisionSet.addSpace(decisions);
  KeldaSolution table;
  table.resize(timesteps, stateSet, decisionSet, 0, 9.0);
  return table;
}

// A table of that shape whose row i holds the state of its grid row, the first decision and the
// value 100 + i, as a solved table would.
KeldaSolution filledTable(int stateVars, int decisionVars) {
  KeldaSolution table = tableOf(stateVars, decisionVars);
  double value = 100.0;
  for (KeldaSolutionAtTime& atTime : table.timesteps) {
    for (std::size_t i = 0; i < atTime.points.size(); ++i) {
      table.stateGrids[0].getElement(atTime.points[i].state, static_cast<long long>(i));
      atTime.points[i].value = value++;
    }
  }
  return table;
}

// The text save writes for that table.
std::string savedText(int stateVars, int decisionVars, int maxPrints = 0) {
  KeldaSolution table = filledTable(stateVars, decisionVars);
  std::ostringstream out;
  table.save(out, maxPrints);
  return out.str();
}

// The text up to and including the n-th occurrence of the character.
std::string upTo(const std::string& text, char c, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = text.find(c, at) + 1;
  return text.substr(0, at);
}

struct LoadCase {
  const char* name;
  std::function<std::string()> text;
  // The table to load into; the usual one when empty.
  std::function<KeldaSolution()> table;
  bool exceptions;
  // What load writes to standard error.
  std::string warning;
  // What load returns.
  bool complete;
  // The values of the rows of timestep 0 after the load; not compared when empty.
  std::vector<double> values;
};

std::string loadOutcome(const LoadCase& row, KeldaSolution& table, bool& complete) {
  std::istringstream in(row.text());
  if (row.exceptions) in.exceptions(std::ios::failbit | std::ios::badbit);
  return exceptionOf([&] { complete = table.load(in); });
}

void PrintTo(const LoadCase& row, std::ostream* out) {
  *out << row.name;
}

class BadInputSolutionTextTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(BadInputSolutionTextTest, HasItsOutcome) {
  const LoadCase& row = GetParam();
  KeldaSolution table = row.table ? row.table() : tableOf(1, 1);
  const KeldaSolution before = table;
  ::testing::internal::CaptureStderr();
  bool complete = !row.complete;
  const std::string thrown = loadOutcome(row, table, complete);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.warning);
  EXPECT_EQ(thrown, "<no exception>");
  EXPECT_EQ(complete, row.complete);
  // The table keeps its shape whatever the text holds.
  ASSERT_EQ(table.timesteps.size(), before.timesteps.size());
  for (std::size_t t = 0; t < table.timesteps.size(); ++t) {
    ASSERT_EQ(table[static_cast<int>(t)].points.size(), before[static_cast<int>(t)].points.size());
  }
  if (row.values.empty()) return;
  std::vector<double> values;
  for (const KeldaSolutionPoint& point : table[0].points) values.push_back(point.value);
  EXPECT_EQ(values, row.values);
}

std::string endedAfter(int rows, int of) {
  return "Warning: The solution text ended after " + std::to_string(rows) + " of " +
         std::to_string(of) + " rows; the other rows keep their previous values.\n";
}

// A table of 41 state variables and one decision variable, one point per timestep: its header
// line is 523 characters long.
KeldaSolution wideTable() {
  return tableOf(41, 1, 2, 1);
}

std::string wideText() {
  KeldaSolution table = wideTable();
  table[0][0].value = 100.0;
  std::ostringstream out;
  table.save(out, 0);
  return out.str();
}

// The usual text with the value of row 1 of timestep 0 infinite.
std::string infiniteValueText() {
  KeldaSolution table = filledTable(1, 1);
  table[0][1].value = kInf;
  std::ostringstream out;
  table.save(out, 0);
  return out.str();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadInputSolutionTextTest,
    ::testing::Values(
        LoadCase{
            "WholeText", [] { return savedText(1, 1); }, nullptr, false, "", true, {100, 101, 102}},
        LoadCase{"Empty",
                 [] { return std::string(); },
                 nullptr,
                 false,
                 endedAfter(0, 9),
                 false,
                 {9, 9, 9}},
        LoadCase{"HeaderOnly",
                 [] { return upTo(savedText(1, 1), '\n', 1); },
                 nullptr,
                 false,
                 endedAfter(0, 9),
                 false,
                 {9, 9, 9}},
        LoadCase{"TruncatedAfterTwoRows",
                 [] { return upTo(savedText(1, 1), '\n', 3); },
                 nullptr,
                 false,
                 endedAfter(2, 9),
                 false,
                 {100, 101, 9}},
        // Row 1 ends after its value: the row was not read in full, so it keeps its values.
        LoadCase{"TruncatedMidRow",
                 [] {
                   const std::string text = savedText(1, 1);
                   const std::string head = upTo(text, '\n', 2);
                   return head + upTo(text.substr(head.size()), '\t', 4);
                 },
                 nullptr,
                 false,
                 endedAfter(1, 9),
                 false,
                 {100, 9, 9}},
        LoadCase{"CutByMaxPrints",
                 [] { return savedText(1, 1, 5); },
                 nullptr,
                 false,
                 endedAfter(5, 9),
                 false,
                 {100, 101, 102}},
        LoadCase{"WordInARow",
                 [] {
                   std::string text = savedText(1, 1);
                   return text.replace(text.find("101"), 3, "many");
                 },
                 nullptr,
                 false,
                 "Warning: Line 3, column 9 of the solution text holds \"many\", which is not a "
                 "number (timestep 0, state index 1); the 1 rows before it were read, the other "
                 "rows keep their previous values.\n",
                 false,
                 {100, 9, 9}},
        // A text of a table with fewer columns than the table read into: its first line is
        // short.
        LoadCase{"IntoATableWithTwoDecisions",
                 [] { return savedText(1, 1); },
                 [] { return tableOf(1, 2); },
                 false,
                 "Warning: Line 2 of the solution text does not fit the table (timestep 0, state "
                 "index 0): the line holds 7 of the 8 fields of a row; the 0 rows before it were "
                 "read, the other rows keep their previous values.\n",
                 false,
                 {9, 9, 9}},
        // A text of a table with more columns: its first line is long.
        LoadCase{"FromATableWithTwoDecisions",
                 [] { return savedText(1, 2); },
                 nullptr,
                 false,
                 "Warning: Line 2 of the solution text does not fit the table (timestep 0, state "
                 "index 0): the line holds more than the 7 fields of a row; the 0 rows before it "
                 "were read, the other rows keep their previous values.\n",
                 false,
                 {9, 9, 9}},
        // A text of a table with more timesteps has text left over when the table is full.
        LoadCase{"FromATableWithMoreTimesteps",
                 [] { return savedText(1, 1) + "3\t0\t0\t9\t0\t0\t0\n"; },
                 nullptr,
                 false,
                 "Warning: The solution text holds more than the 9 rows of the table; the rest "
                 "was not read.\n",
                 false,
                 {}},
        LoadCase{"TruncatedWithExceptionsEnabled",
                 [] { return upTo(savedText(1, 1), '\n', 3); },
                 nullptr,
                 true,
                 "Warning: Cannot load previous solution.",
                 false,
                 {9, 9, 9}},
        LoadCase{"EmptyWithExceptionsEnabled",
                 [] { return std::string(); },
                 nullptr,
                 true,
                 "Warning: Cannot load previous solution.",
                 false,
                 {9, 9, 9}},
        // Texts that save writes must read back.
        LoadCase{"HeaderOfFortyTwoColumns", wideText, wideTable, false, "", true, {100}},
        LoadCase{"InfiniteValue", infiniteValueText, nullptr, false, "", true, {100, kInf, 102}}),
    CaseName());

}  // namespace
