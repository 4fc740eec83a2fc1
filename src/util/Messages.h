// The library's fixed messages and the limits they state or that several source files share:
// one catalogue, so that a message or a limit stands once. Internal; no public header includes it.
#ifndef KELDA_SRC_UTIL_MESSAGES_H
#define KELDA_SRC_UTIL_MESSAGES_H

// ---------------------------------------------------------------------------------------------
// Limits and layouts.

// The largest count that the model's int-sized tables hold (the largest int): the random
// variables, the trace timesteps and the entries of a table.
constexpr unsigned int kMaxTableCount = 2147483647u;
// The largest number of timesteps: the solution table has one entry more.
constexpr unsigned int kMaxTimesteps = kMaxTableCount - 1;
// The value written where a report has no number: the decision and risks of a solution row
// written without them, the random values of a trace's closing row, an extra total not kept.
constexpr int kPlaceholder = -999;
// Significant digits of the values that the solution table and the trace records write.
constexpr int kValuePrecision = 9;
// Significant digits of a fresh stream. The state and decision values of the first row of a
// solution table are written before the row sets kValuePrecision, so they have these.
constexpr int kDefaultPrecision = 6;
// The printf layout of a numbered column header of the solution table and the trace report: a tab,
// the label right-aligned in 7 characters and the index left-aligned in 3 ("\t state_0  ").
constexpr const char* kIndexedColumn = "\t%7s%-3d";
// The width a named column header is right-aligned in, after its tab: that of a numbered one.
constexpr int kNamedColumnWidth = 10;

// ---------------------------------------------------------------------------------------------
// Messages written by more than one unit.

// The line that ends a report cut at its maxPrints: the solution table, the error history and
// the trace report.
constexpr const char* kExceeded = "Exceeded max prints...";

// ---------------------------------------------------------------------------------------------
// The memory guard.

// The refusal of a request that does not fit: "<what> would need <n> GB, more than the <m> GB of
// memory available to this process."
constexpr const char* kMemoryNeeds = " would need ";
constexpr const char* kMemoryMoreThan = " GB, more than the ";
constexpr const char* kMemoryAvailableEnd = " GB of memory available to this process.";
// Totals up to this many bytes are compared with the machine's physical memory alone.
constexpr double kUncheckedMemory = 64.0 * 1024.0 * 1024.0;

// ---------------------------------------------------------------------------------------------
// The model, its checks, its traces and its driver.

// What a warning of the document reader begins with: "Warning: line <line>, column <column>:
// <finding>".
constexpr const char* kWarning = "Warning: ";
// The locations of the document reader's refusals: "<message>\n  <element>, line <line>: <detail>".
constexpr const char* kLocation = "\n  ";
constexpr const char* kLocationLine = ", line ";
// A refusal of a misspelt value names its column too: "<message>\n  <element>, line <line>,
// column <column>: <detail>".
constexpr const char* kLocationColumn = ", column ";
constexpr const char* kLocationDetail = ": ";
// The details of the locations: "<label>: <count>, <label>: <count>" and the others.
constexpr const char* kCountIs = ": ";
constexpr const char* kCountsApart = ", ";
constexpr const char* kElementsLabel = " elements";
constexpr const char* kTimestepsLabel = "timesteps";
constexpr const char* kRandomVariablesLabel = "random variables";
constexpr const char* kTracesLabel = "traces";
constexpr const char* kSeriesLabel = "random series";
constexpr const char* kStepsLabel = "steps";
constexpr const char* kSetChildrenLabel = "Set children";
constexpr const char* kValuesLabel = "values";
constexpr const char* kStateVariablesLabel = "state variables";
constexpr const char* kRealizationsLabel = "realizations";
constexpr const char* kProbabilitiesLabel = "probabilities";
// "no <element> element"
constexpr const char* kNoSuch = "no ";
constexpr const char* kNoSuchElement = " element";
constexpr const char* kNoRealizationsDetail = "no realizations";
// "probability <i> (counted from 0) is <p>"
constexpr const char* kProbabilityDetail = "probability ";
constexpr const char* kProbabilityIs = " (counted from 0) is ";
// "the probabilities sum to <sum>"
constexpr const char* kProbabilitiesSumTo = "the probabilities sum to ";
// How the reader names a LinearSpace: "LinearSpace <k> of <States|Decisions> element <e>".
constexpr const char* kSpaceName = "LinearSpace ";
constexpr const char* kSpaceOfElement = " of ";
constexpr const char* kSpaceElement = " element ";
// The deepest nesting of elements that the reader parses, and its refusal.
constexpr int kMaxDocumentDepth = 256;
constexpr const char* kTooDeep = "The model document nests elements more than 256 levels deep.";
// The root element of a model definition document.
constexpr const char* kRootName = "keldadef";

// Model checks.
constexpr const char* kNoTimesteps = "Must provide more than 0 timesteps.";
constexpr const char* kTooManyTimesteps = "Must provide at most 2147483646 timesteps.";
constexpr const char* kTooManyTraceTimesteps = "Must provide at most 2147483647 trace timesteps.";
constexpr const char* kTooManyRandomVars = "Must provide at most 2147483647 random variables.";
constexpr const char* kNoIterations = "Must provide more than 0 iterations.";
constexpr const char* kTooManyIterations = "Must provide at most 2147483647 iterations.";
constexpr const char* kTooManyTraces = "Must provide at most 2147483647 traces.";
constexpr const char* kTooManyThreads = "Must provide at most 2147483647 threads.";
// The settings of a value out of its range: "<setting> must lie from 0 to 1; it is <value>." for
// the risk thresholds, "<setting> must be a finite number; it is <value>." for Discount and
// SalvageValue, and "<setting> must be a number; it is nan." for ErrorTarget. Each names the
// setting as the document does.
constexpr const char* kOutsideProbabilities = " must lie from 0 to 1";
constexpr const char* kNotFinite = " must be a finite number";
constexpr const char* kNotANumber = " must be a number";
// The setting of the constraints' tolerance: "ConstraintTolerance must be a finite number of grid
// steps from 0; it is <value>."
constexpr const char* kNotSteps = " must be a finite number of grid steps from 0";
constexpr const char* kSettingIs = "; it is ";
constexpr const char* kSettingEnd = ".";
// The detail of a count's refusal located at its element: "the text <text> reads as <value>".
constexpr const char* kTextReadsAs = "the text ";
constexpr const char* kTextReadsAsValue = " reads as ";
constexpr const char* kRandomVarCount = "Must provide 0, 1, or numTimesteps RandomVars.";
constexpr const char* kRandomVarWidth = "Number of RandomVar must equal NumRandomVars";
constexpr const char* kNoRealizations = "Must specify nonzero random realizations.";
constexpr const char* kNoRandomVar =
    "A model with random variables must provide at least one RandomVar.";
constexpr const char* kSeriesCount = "Must specify 1 or nTraces random timeseries.";
constexpr const char* kSeriesLength = "RandomTimeseries must include nTraceTimesteps.";
constexpr const char* kSeriesWidth = "RandomTimeseries must have one Set per random variable.";
constexpr const char* kInitialDims =
    "If tracing, must specify an initial state with the same number of dimensions.";

// The names and units of the variables. Each message begins with the variable: "State variable
// <i> of timestep <t>" or "Decision variable <i> of timestep <t>".
constexpr const char* kStateVariable = "State variable ";
constexpr const char* kDecisionVariable = "Decision variable ";
constexpr const char* kOfTimestep = " of timestep ";
// "<variable>: its name must be one line of text without tabs and without white space at either
// end."
constexpr const char* kNameText =
    ": its name must be one line of text without tabs and without white space at either end.";
// "<variable>: its name <name> reads as a numbered reference (s<N> or d<N>); give it another
// name."
constexpr const char* kNameNumbered = ": its name ";
constexpr const char* kNameNumberedEnd =
    " reads as a numbered reference (s<N> or d<N>); give it another name.";
// "<variable>: its unit must hold no tab and no line end."
constexpr const char* kUnitText = ": its unit must hold no tab and no line end.";
// "<variable>: its name "<name>" and unit "<unit>" differ from those at timestep 0, "<name>" and
// "<unit>"; a variable keeps its name and unit at every timestep."
constexpr const char* kNameChanges = ": its name \"";
constexpr const char* kNameChangesUnit = "\" and unit \"";
constexpr const char* kNameChangesFrom = "\" differ from those at timestep 0, \"";
constexpr const char* kNameChangesAnd = "\" and \"";
constexpr const char* kNameChangesEnd = "\"; a variable keeps its name and unit at every timestep.";
// "<variable>: its name <name> is also the name of <state|decision> variable <j>; the variables of
// a timestep have different names."
constexpr const char* kNameTaken = " is also the name of ";
constexpr const char* kNameTakenState = "state variable ";
constexpr const char* kNameTakenDecision = "decision variable ";
constexpr const char* kNameTakenEnd = "; the variables of a timestep have different names.";
// "A constraint refers to <name>, but no variable has that name."
constexpr const char* kNoSuchName = "A constraint refers to ";
constexpr const char* kNoSuchNameEnd = ", but no variable has that name.";

// The messages above state the count limits in figures: the build fails when one disagrees with
// its limit.
namespace kelda_internal {
// True when text holds the decimal figures of number.
constexpr bool statesNumber(const char* text, unsigned int number) {
  char digits[10] = {};
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  for (const char* p = text; *p != '\0'; ++p) {
    int i = 0;
    while (i < length && p[i] == digits[length - 1 - i]) ++i;
    if (i == length) return true;
  }
  return false;
}
}  // namespace kelda_internal
static_assert(kelda_internal::statesNumber(kTooManyTimesteps, kMaxTimesteps), "kTooManyTimesteps");
static_assert(kelda_internal::statesNumber(kTooManyTraceTimesteps, kMaxTableCount),
              "kTooManyTraceTimesteps");
static_assert(kelda_internal::statesNumber(kTooManyRandomVars, kMaxTableCount),
              "kTooManyRandomVars");
static_assert(kelda_internal::statesNumber(kTooManyIterations, kMaxTableCount),
              "kTooManyIterations");
static_assert(kelda_internal::statesNumber(kTooManyTraces, kMaxTableCount), "kTooManyTraces");
static_assert(kelda_internal::statesNumber(kTooManyThreads, kMaxTableCount), "kTooManyThreads");

// What the memory refusal of the model checks names: "<what> would need <n> GB, more than the
// <m> GB of memory available to this process."
constexpr const char* kModelTooLarge = "The model";

// Backward induction.
constexpr const char* kNotCopyable =
    "To solve on several threads, the process must have a copy: derive it from "
    "CopyableProcess<YourClass> or implement clone().";
constexpr const char* kSolveUnsized =
    "To solve, the DP solution must be sized to the model's grids.";

// Solve diagnostics (SolveDiagnostics.h). The one line of the totals: "<n> stage values, <n>
// next states and <n> state values not finite; <n> states without an admissible decision;
// probability <p> below, <p> above and <p> snapped from outside the grid".
constexpr const char* kDiagnosticsStages = " stage values, ";
constexpr const char* kDiagnosticsNexts = " next states and ";
constexpr const char* kDiagnosticsValues = " state values not finite; ";
constexpr const char* kDiagnosticsNoDecision =
    " states without an admissible decision; probability ";
constexpr const char* kDiagnosticsBelow = " below, ";
constexpr const char* kDiagnosticsAbove = " above and ";
constexpr const char* kDiagnosticsSnapped = " snapped from outside the grid";
// The header row of the diagnostics file that execute writes.
constexpr const char* kDiagnosticsHeader =
    "timestep\tnonfinite_stages\tnonfinite_next_states\tmass_below\tmass_above\t"
    "mass_snapped_outside\tstates_without_decision\tstates_nan";
// Significant digits of the masses in that file.
constexpr int kDiagnosticsPrecision = 17;
// The name execute gives the diagnostics file: the solution file's name followed by this.
constexpr const char* kDiagnosticsSuffix = ".diagnostics";
// The line written to standard error after a solve that met a number that is not finite, unless
// the model is quiet: "<this><the summary>".
constexpr const char* kNonFiniteWarning =
    "Warning: the solve met numbers that are not finite (see diagnostics): ";
// The strict solve's refusals: "The solve met a stage value that is not finite: nan at timestep
// <t>, state <i> (<values>), decision (<values>)", followed by ", realisation (<values>)" in a
// model with random variables, and ".".
constexpr const char* kStrictStage = "The solve met a stage value that is not finite: ";
constexpr const char* kStrictNext = "The solve met a next state that is not finite: (";
constexpr const char* kStrictNextEnd = ")";
constexpr const char* kStrictAtTimestep = " at timestep ";
constexpr const char* kStrictState = ", state ";
constexpr const char* kStrictDecision = ", decision (";
constexpr const char* kStrictRealisation = ", realisation (";
constexpr const char* kStrictEnd = ".";
// "The solve met a probability that is not finite: probability <i> of RandomVar <k> is nan."
constexpr const char* kStrictProbability =
    "The solve met a probability that is not finite: probability ";
constexpr const char* kStrictOfSet = " of RandomVar ";
constexpr const char* kStrictIs = " is ";
// The strict reader's refusal of a document with a warning: "<this>line <line>, column <column>:
// <finding>".
constexpr const char* kStrictDocument = "The model document is refused in strict mode: ";

// Tracing and the trace report.
constexpr const char* kTraceUnsized =
    "To trace, the DP solution must be sized to the model's grids.";
constexpr const char* kEmptyInitial = "The initial state must have nonzero size!";
constexpr const char* kNoTraceSteps = "Cannot trace a timeseries that has no timesteps!";
constexpr const char* kTraceShape = "currTrace and the model must have same number of timesteps";
constexpr const char* kExtraHeaders =
    "Must provide extraHeaders() with the same size as extra() within the "
    "SequentialDecisionProcess.";
// "Reached infeasible state <each value followed by a space> at time t <t>!"
constexpr const char* kInfeasible = "Reached infeasible state ";
constexpr const char* kInfeasibleAt = " at time t ";
constexpr const char* kInfeasibleEnd = "!";
// Its second line: "\n  trace <i>, step <t>: the decision (<values>) taken at step <t - 1> in
// state (<values>) led off the state grid", followed by "; with Snap false a trace follows the
// exact next states, not the grid points" when the trace does not snap; for step 0, "the initial
// state is off the state grid". A trace record that is not one of the model's traces is named
// "step <t>" alone.
constexpr const char* kInfeasibleWhere = "\n  ";
constexpr const char* kInfeasibleTrace = "trace ";
constexpr const char* kInfeasibleApart = ", ";
constexpr const char* kInfeasibleStep = "step ";
constexpr const char* kInfeasibleSeparator = ": ";
constexpr const char* kInfeasibleInitial = "the initial state is off the state grid";
constexpr const char* kInfeasibleDecision = "the decision ";
constexpr const char* kInfeasibleTaken = " taken at step ";
constexpr const char* kInfeasibleState = " in state ";
constexpr const char* kInfeasibleLeft = " led off the state grid";
constexpr const char* kInfeasibleExact =
    "; with Snap false a trace follows the exact next states, not the grid points";
constexpr const char* kNoTraces = "To trace, NumTraces must be positive.";
constexpr const char* kStaleTraces = "The traces do not match the trace settings; run trace again.";
// "Warning: The stored solution <file> did not load whole; solving instead."
constexpr const char* kReuseFailed = "Warning: The stored solution ";
constexpr const char* kReuseFailedRest = " did not load whole; solving instead.";
// What the memory refusals of a trace name: "<what> would need <n> GB, more than the <m> GB of
// memory available to this process."
constexpr const char* kTracesTooLarge = "The traces";
constexpr const char* kTraceTooLarge = "A trace";

// Look-ahead at exact states: KeldaModel::policy and value.
constexpr const char* kLookAheadUnsized =
    "To look ahead, the DP solution must be sized to the model's grids.";
constexpr const char* kPolicyTimestep =
    "The timestep of a policy must lie from 0 to the last timestep.";
constexpr const char* kValueTimestep =
    "The timestep of a value must lie from 0 to the end of the horizon.";
constexpr const char* kStateDims = "The state must have one value per state variable.";
// "The state lies outside the state grid: state variable <i> is <v>, and its grid values run from
// <first> to <last>." (the rest as for the initial state)
constexpr const char* kStateOffGrid = "The state lies outside the state grid: ";

// The document's Interpolation element names neither setting.
constexpr const char* kBadInterpolation = "Interpolation must be 'Nearest' or 'Multilinear'";

// A run stopped by its progress callback.
constexpr const char* kSolveStopped = "The solve was stopped by its progress callback.";
constexpr const char* kTraceStopped = "The trace was stopped by its progress callback.";

// Trace records.
constexpr const char* kExtraRows = "No. of timesteps do not match extras!";
constexpr const char* kHeaderCount =
    "Must provide same number of headers as number of extra variables";
constexpr const char* kExtraRange = "Timestep is outside of extra variable range!";
constexpr const char* kExtraLength =
    "Must provide same number of extra variables at every timestep.";
constexpr const char* kDefaultHeader = "ExtraVar";

// Constraints: "A constraint refers to <s|d><index>, but the grid has <n> variables."
constexpr const char* kNoSuchVariable = "A constraint refers to ";
constexpr const char* kNoSuchVariableOf = ", but the grid has ";
constexpr const char* kNoSuchVariableEnd = " variables.";

// Grids.
constexpr const char* kNoGrid = "Must provide at least one space.";
constexpr const char* kGridCount = "Must provide 1 or nTimesteps spaces.";
constexpr const char* kEmptyGrid = "Must provide spaces of nonzero cardinality.";

// Probability sets, and how far the sum of a set's probabilities may lie from 1.
constexpr const char* kRealizationCount =
    "Must provide same number of realizations and probabilities!";
constexpr const char* kProbabilitySum = "Probabilities must approximately sum to one!";
constexpr double kProbabilitySumTolerance = 1e-4;

// Independent random variables and the early checks.
constexpr const char* kNoMarginals =
    "To combine independent random variables, give at least one of them.";
constexpr const char* kEmptyMarginal = "An independent random variable must have realizations.";
constexpr const char* kTooManyJoint =
    "The independent random variables have more than 2147483647 joint realizations.";
constexpr const char* kMixedRandomVar =
    "A RandomVar element holds either Independent children or Set and Probabilities children, "
    "not both.";
constexpr const char* kNestedIndependent =
    "An Independent element holds Set and Probabilities children, not Independent ones.";
constexpr const char* kNoMarginalProbabilities =
    "An Independent element must have a Probabilities child.";
constexpr const char* kNegativeProbability = "Probabilities must not be negative.";
// "The initial state lies outside the state grid: state variable <i> is <v>, and its grid values
// run from <first> to <last>."
constexpr const char* kInitialOffGrid = "The initial state lies outside the state grid: ";
constexpr const char* kInitialVariable = "state variable ";
constexpr const char* kInitialIs = " is ";
constexpr const char* kInitialRange = ", and its grid values run from ";
constexpr const char* kInitialTo = " to ";
constexpr const char* kInitialEnd = ".";
// Document check: "unknown element <name>", "unknown attribute <name> of <element>", each
// followed by "; did you mean <known>?" when a known name is near.
constexpr const char* kUnknownElement = "unknown element ";
constexpr const char* kUnknownAttribute = "unknown attribute ";
constexpr const char* kAttributeOf = " of ";
constexpr const char* kDidYouMean = "; did you mean ";
constexpr const char* kDidYouMeanEnd = "?";
// "duplicate element <name> is ignored; the first, <its name> at line <line>, is read", and the
// same for an attribute: "duplicate attribute <name> of <element> is ignored; ..."
constexpr const char* kDuplicateElement = "duplicate element ";
constexpr const char* kDuplicateAttribute = "duplicate attribute ";
constexpr const char* kDuplicateFirst = " is ignored; the first, ";
constexpr const char* kDuplicateAtLine = " at line ";
constexpr const char* kDuplicateRead = ", is read";
// "the closing tag </<name>> does not match <<element>> of line <line>"
constexpr const char* kClosingTag = "the closing tag </";
constexpr const char* kClosingTagOf = "> does not match <";
constexpr const char* kClosingTagLine = "> of line ";
// "the document is not well-formed XML: <the parser's message>"
constexpr const char* kNotWellFormed = "the document is not well-formed XML: ";
// "the text <text> of <element> is not read whole as <a number|a whole number|a flag (0 or 1)|
// numbers>"
constexpr const char* kNotReadWhole = "the text ";
constexpr const char* kNotReadWholeOf = " of ";
constexpr const char* kNotReadWholeAs = " is not read whole as ";
constexpr const char* kNumber = "a number";
constexpr const char* kCount = "a whole number";
constexpr const char* kFlag = "a flag (0 or 1)";
constexpr const char* kNumbers = "numbers";
// "the constraint reference <text> of LinearSpace is neither s<N>, d<N> nor the name of a
// variable", then "; it reads as <s|d><N>" when it begins with s or d, then the suggestion.
constexpr const char* kUnknownReference = "the constraint reference ";
constexpr const char* kUnknownReferenceOf =
    " of LinearSpace is neither s<N>, d<N> nor the name of a variable";
constexpr const char* kUnknownReferenceReads = "; it reads as ";
constexpr const char* kUncompiled =
    "To solve, the constraints must be compiled: call runChecks before solving.";

// ---------------------------------------------------------------------------------------------
// The kelda-check command.

constexpr const char* kCheckUsage = "usage: kelda-check [--strict] model.xml";
// The option that reads the document strictly.
constexpr const char* kCheckStrict = "--strict";
// "kelda-check: cannot read <file>: <the system's reason>"
constexpr const char* kCheckCannotRead = "kelda-check: cannot read ";
// "<file>: warning: <warning>"
constexpr const char* kCheckWarning = ": warning: ";
constexpr const char* kSalvageMultiplicative =
    "Multiplicative accumulation with SalvageValue 0 makes every value 0; give the SalvageValue "
    "that the end of the horizon is worth";
constexpr const char* kSalvageMinStage =
    "MinStage accumulation with SalvageValue 0 caps every value at 0; give the SalvageValue that "
    "the end of the horizon is worth";
// "<file>: states <n>, decisions <n>, timesteps <T>, realizations <r>, evaluations per sweep <e>,
// solution table <memory>, memory <memory>, run time at least <time>"; the points of grids that
// differ between timesteps are "<smallest> to <largest> in <k> grids", the realizations of the
// timesteps that differ "<smallest> to <largest>".
constexpr const char* kSummaryStates = "states ";
constexpr const char* kSummaryDecisions = ", decisions ";
constexpr const char* kSummaryTimesteps = ", timesteps ";
constexpr const char* kSummaryRealizations = ", realizations ";
constexpr const char* kSummaryEvaluations = ", evaluations per sweep ";
constexpr const char* kSummaryTable = ", solution table ";
// Then ", memory <memory>": what reading, solving and tracing the model hold, the traces without
// the extras of the process.
constexpr const char* kSummaryMemory = ", memory ";
// Then ", run time at least <time>": the sweeps' evaluations (every iteration's) at one
// evaluation per nanosecond on one thread, in ns, us, ms, s, min, hours or days.
constexpr const char* kSummaryRunTime = ", run time at least ";
// "<file>: warning: the model needs <memory> to be read, solved and traced, more than the memory
// available to this process" (whose figure changes from run to run, so it is not written)
constexpr const char* kCheckMemory = "the model needs ";
constexpr const char* kCheckMemoryEnd =
    " to be read, solved and traced, more than the memory available to this process";
// "<file>: warning: the sweeps make <n> evaluations, at least <h> hours on one thread at one
// evaluation per nanosecond", when that least time reaches kCheckLongestSolve seconds. One
// evaluation of the simplest process takes longer than a nanosecond on one thread, so the time is
// a bound from below.
constexpr const char* kCheckSlow = "the sweeps make ";
constexpr const char* kCheckSlowTakes = " evaluations, at least ";
constexpr const char* kCheckSlowEnd = " hours on one thread at one evaluation per nanosecond";
constexpr double kCheckEvaluationsPerSecond = 1e9;
constexpr double kCheckLongestSolve = 86400.0;
// "<file>: warning: constraint <left> <op> <right> compares <left> and <right>, whose grids do not
// share their points: <left> <value> and <right> <value> differ by rounding alone; a
// ConstraintTolerance of a small fraction of a grid step counts them equal", for two values that
// lie less than kCheckNearSteps of the finer grid step apart without being equal.
constexpr const char* kCheckUnshared = "constraint ";
constexpr const char* kCheckUnsharedCompares = " compares ";
constexpr const char* kCheckUnsharedAnd = " and ";
constexpr const char* kCheckUnsharedPoints = ", whose grids do not share their points: ";
constexpr const char* kCheckUnsharedEnd =
    " differ by rounding alone; a ConstraintTolerance of a small fraction of a grid step counts "
    "them equal";
constexpr double kCheckNearSteps = 1e-6;
constexpr const char* kSummaryTo = " to ";
constexpr const char* kSummaryIn = " in ";
constexpr const char* kSummaryGrids = " grids";

// ---------------------------------------------------------------------------------------------
// The solution tables.

constexpr const char* kPrintUnfilled = "To print the DP solution, it must be filled.";
constexpr const char* kLoadUnfilled = "To load the DP solution, it must be filled.";
constexpr const char* kTableNoTimesteps = "A solution table needs at least one timestep.";
// The solution table in "<what> would need <n> GB, more than the <m> GB of memory available to
// this process."
constexpr const char* kTableTooLarge = "The solution table";
constexpr const char* kCannotLoad = "Warning: Cannot load previous solution.";
// Compact storage (SolutionStorage::Compact).
constexpr const char* kCompactAtTime =
    "Compact rows are written and read by KeldaSolution::save and load, which hold the grids that "
    "give their states and decisions.";
constexpr const char* kCompactDecisions =
    "Compact storage keeps decision indices of 32 bits: a decision grid may have at most "
    "2147483648 points.";
constexpr const char* kBadStorage = "Storage must be 'Rows' or 'Compact'";
constexpr const char* kCompactDistributed =
    "The distributed solve keeps full rows: set the model's storage to Rows (the default).";
// "Warning: The solution text ended after <read> of <rows> rows; the other rows keep their
// previous values."
constexpr const char* kEndedEarly = "Warning: The solution text ended after ";
constexpr const char* kEndedEarlyOf = " of ";
constexpr const char* kEndedEarlyRest = " rows; the other rows keep their previous values.";

// "Warning: The solution text holds more than the <rows> rows of the table; the rest was not
// read."
constexpr const char* kMoreRows = "Warning: The solution text holds more than the ";
constexpr const char* kMoreRowsRest = " rows of the table; the rest was not read.";

// "Warning: Line <line> of the solution text does not fit the table (timestep <t>, state index
// <i>): <reason>; the <read> rows before it were read, the other rows keep their previous
// values."
constexpr const char* kMismatch = "Warning: Line ";
constexpr const char* kMismatchAt = " of the solution text does not fit the table (timestep ";
constexpr const char* kMismatchState = ", state index ";
constexpr const char* kMismatchReason = "): ";
constexpr const char* kMismatchRead = "; the ";
constexpr const char* kMismatchRest =
    " rows before it were read, the other rows keep their previous values.";

// The reasons of that warning.
// "Time is <x>, not <t>"
constexpr const char* kTimeIs = "Time is ";
constexpr const char* kTimeNot = ", not ";
// "state_<j> is <x>, not the grid value <g>"
constexpr const char* kValueIs = " is ";
constexpr const char* kStateNot = ", not the grid value ";
// "dec_<j> is <x>, no value of the decision grid"
constexpr const char* kDecisionNot = ", no value of the decision grid";
// "<risk column> is <x>, outside [0, 1]"
constexpr const char* kRiskOutside = ", outside [0, 1]";
// "the line holds <n> of the <m> fields of a row"
constexpr const char* kFewFields = "the line holds ";
constexpr const char* kFewFieldsOf = " of the ";
constexpr const char* kFieldsRest = " fields of a row";
// "the line holds more than the <m> fields of a row"
constexpr const char* kManyFields = "the line holds more than the ";

// The columns of the text.
constexpr const char* kStateColumn = "state_";
constexpr const char* kDecisionColumn = "dec_";
constexpr const char* kRiskLowColumn = "RiskLowState";
constexpr const char* kRiskHighColumn = "RiskHighState";
constexpr const char* kRiskInfColumn = "RiskInfValue";

// "Warning: Line <line>, column <column> of the solution text holds "<word>", which is not a
// number (timestep <t>, state index <i>); the <read> rows before it were read, the other rows keep
// their previous values."
constexpr const char* kUnreadable = "Warning: Line ";
constexpr const char* kUnreadableColumn = ", column ";
constexpr const char* kUnreadableHolds = " of the solution text holds \"";
constexpr const char* kUnreadableNot = "\", which is not a number (timestep ";
constexpr const char* kUnreadableClose = ")";
// The characters of an unreadable word the warning shows; longer words end in "...".
constexpr unsigned kUnreadableShown = 40;

// The binary solution (SolutionBinary.h).
constexpr const char* kBinaryMagic = "KELDASOL";
constexpr const char* kBinaryExtension = ".kbin";
constexpr const char* kBinaryNotKelda = "The data is not a kelda binary solution.";
// "The binary solution has format version <v>; this library reads versions 1 to 1."
constexpr const char* kBinaryVersion = "The binary solution has format version ";
constexpr const char* kBinaryVersionRest = "; this library reads versions 1 to ";
constexpr const char* kBinaryByteOrder =
    "The binary solution was written with the other byte order; this machine cannot read it.";
// "The binary solution is cut short: it ends after <n> bytes, inside its header."
constexpr const char* kBinaryCutHeader = "The binary solution is cut short: it ends after ";
constexpr const char* kBinaryCutHeaderRest = " bytes, inside its header.";
// "The binary solution is cut short: it holds <n> of its <m> bytes."
constexpr const char* kBinaryCut = "The binary solution is cut short: it holds ";
constexpr const char* kBinaryCutOf = " of its ";
constexpr const char* kBinaryBytes = " bytes.";
// "The binary solution holds more than its <m> bytes."
constexpr const char* kBinaryLonger = "The binary solution holds more than its ";
constexpr const char* kBinaryHeaderDamaged =
    "The binary solution is damaged: the checksum of its header does not match its contents.";
constexpr const char* kBinaryRowsDamaged =
    "The binary solution is damaged: the checksum of its rows does not match its contents.";
constexpr const char* kBinaryHeaderSize = "The binary solution's header is malformed.";
// "The binary solution holds <n> timesteps; the model has <m>."
constexpr const char* kBinaryTimesteps = "The binary solution holds ";
constexpr const char* kBinaryTimestepsRest = " timesteps; the model has ";
// "The binary solution is sized for <n> random variables; the model for <m>."
constexpr const char* kBinaryRandom = "The binary solution is sized for ";
constexpr const char* kBinaryRandomRest = " random variables; the model for ";
// "The binary solution has an unknown storage <n>."
constexpr const char* kBinaryStorage = "The binary solution has an unknown storage ";
// "The binary solution does not fit the model's grids: at timestep <t>, " then one of
// "the <kind> grid has <n> variables in the file and <m> in the model.",
// "<kind> variable <j> has <n> points in the file and <m> in the model." and
// "point <k> of <kind> variable <j> is <a> in the file and <b> in the model."
constexpr const char* kBinaryGrids = "The binary solution does not fit the model's grids: at timestep ";
constexpr const char* kBinaryGridThe = "the ";
constexpr const char* kBinaryGridVariables = " grid has ";
constexpr const char* kBinaryGridVariablesRest = " variables in the file and ";
constexpr const char* kBinaryGridVariable = " variable ";
constexpr const char* kBinaryGridPoints = " has ";
constexpr const char* kBinaryGridPointsRest = " points in the file and ";
constexpr const char* kBinaryGridPoint = "point ";
constexpr const char* kBinaryGridPointOf = " of ";
constexpr const char* kBinaryGridPointIs = " is ";
constexpr const char* kBinaryGridPointRest = " in the file and ";
constexpr const char* kBinaryInTheModel = " in the model.";
// "The binary solution holds an impossible row: <field> of row <i> of timestep <t> is <x>."
constexpr const char* kBinaryImpossible = "The binary solution holds an impossible row: ";
constexpr const char* kBinaryImpossibleRow = " of row ";
constexpr const char* kBinaryImpossibleAt = " of timestep ";
constexpr const char* kBinarySizeMismatch =
    "The binary solution's rows do not take the size its prefix gives.";
constexpr const char* kBinaryStreamFailed = "Cannot write the binary solution: the stream failed.";
// "Cannot read <file>: <the system's reason>."
constexpr const char* kCannotRead = "Cannot read ";
// "Warning: The stored solution <file> holds a value that is not a finite number (timestep <t>,
// state index <i>: <x>); solving from the salvage values instead."
constexpr const char* kWarmNotFinite = "Warning: The stored solution ";
constexpr const char* kWarmNotFiniteHolds =
    " holds a value that is not a finite number (timestep ";
constexpr const char* kWarmNotFiniteValue = ": ";
constexpr const char* kWarmNotFiniteRest = "); solving from the salvage values instead.";

// ---------------------------------------------------------------------------------------------
// The distributed solve (mpi/).

// "The ranks of a distributed solve hold different models: <part> differs on rank <r> from rank
// 0's.", the part named as the model's member ("discount", "stateGrids[3]").
constexpr const char* kMpiModelsDiffer =
    "The ranks of a distributed solve hold different models: ";
constexpr const char* kMpiModelsDifferOn = " differs on rank ";
constexpr const char* kMpiModelsDifferEnd = " from rank 0's.";
// What the other ranks throw when the document of the failing one cannot be read (the errno of
// KeldaModel::fromFile): "Cannot read <path>: <the system's reason>."
constexpr const char* kMpiCannotRead = "Cannot read ";
constexpr const char* kMpiCannotReadReason = ": ";
constexpr const char* kMpiCannotReadEnd = ".";
constexpr const char* kMpiTooManyStates =
    "A distributed solve holds at most 2147483647 states per timestep.";
// The exchange lists in "<what> would need <n> GB, more than the <m> GB of memory available to
// this process."
constexpr const char* kMpiExchangeTooLarge = "The exchange lists of the distributed solve";
constexpr const char* kMpiValuesTooLarge = "The values that the reoptimizing traces read on rank 0";
constexpr const char* kMpiUnknownFailure =
    "A rank failed with an exception that is not a std::exception.";

// ---------------------------------------------------------------------------------------------
// The writer of named files.

// "Cannot write <file>: <the system's reason>."
constexpr const char* kCannotWrite = "Cannot write ";
constexpr const char* kCannotWriteReason = ": ";
constexpr const char* kCannotWriteEnd = ".";

// The Python package kelda: a kelda.Process subclass asked to solve on several threads, and a
// Process.extra that returns another number of values than Process.extra_headers names.
constexpr const char* kPythonProcessThreads =
    "A kelda.Process subclass solves on one thread: set model.num_threads = 1, or write the "
    "dynamics as plain functions for kelda.compiled_process, which solves on num_threads "
    "threads.";
constexpr const char* kPythonExtraCount =
    "Process.extra must return one value per name that Process.extra_headers returns.";

// ---------------------------------------------------------------------------------------------
// The expressions of a model definition document (src/expressions/) and the kelda command.

// The refusals of the Expressions element: the first line of "<message>\n  <element>, line
// <line>, column <column>: <detail>".
constexpr const char* kExprUnknownName = "An expression names something the model does not have.";
constexpr const char* kExprSyntax = "An expression cannot be read.";
constexpr const char* kExprDivisionByZero = "An expression divides by a constant zero.";
constexpr const char* kExprAssignment =
    "An expression assigns a value; an expression only computes one.";
constexpr const char* kExprSeveral = "An expression gives several values; it must give one.";
constexpr const char* kExprEmpty = "An expression is empty.";
// "... Next expressions for the <m> state variables." after the count given.
constexpr const char* kExprNextCount = "The Expressions element gives ";
constexpr const char* kExprNextCountOf = " Next expressions for the ";
constexpr const char* kExprNextCountEnd = " state variables.";
constexpr const char* kExprNoStage = "The Expressions element has no Stage expression.";
constexpr const char* kExprNoName = "The element has no name attribute.";
constexpr const char* kExprBadName =
    "A name of the Expressions element is a letter or '_' followed by letters, digits or '_'.";
constexpr const char* kExprNameTaken = "A name of the Expressions element is taken already.";
// "A Table holds one value per timestep: <n> values for <T> timesteps."
constexpr const char* kExprTableCount = "A Table holds one value per timestep: ";
constexpr const char* kExprTableCountOf = " values for ";
constexpr const char* kExprTableCountEnd = " timesteps.";
// "The Expressions element names <n> random variables of the <m> of the model."
constexpr const char* kExprRandomCount = "The Expressions element names ";
constexpr const char* kExprRandomCountOf = " random variables of the ";
constexpr const char* kExprRandomCountEnd = " of the model.";
constexpr const char* kExprGridsDiffer =
    "Expressions need the same number of state and decision variables at every timestep.";
// The prefix that names the value of a next-state variable in a Stage expression.
constexpr const char* kExprNextPrefix = "next_";

// The kelda command (tools/kelda/).
constexpr const char* kKeldaUsage =
    "usage: kelda solve MODEL.xml OUTPUT_DIR [--threads N] [--plot] [--interpret]\n"
    "       kelda trace MODEL.xml OUTPUT_DIR [--plot]";
// "kelda: cannot read <file>: <the system's reason>"
constexpr const char* kKeldaCannotRead = "kelda: cannot read ";
// "kelda: cannot write <folder>: <the system's reason>"
constexpr const char* kKeldaCannotWrite = "kelda: cannot write ";
constexpr const char* kKeldaNoExpressions =
    "The model document has no Expressions element: its dynamics are C++ or Python code, which "
    "solve it.";
constexpr const char* kKeldaNoSolution = "There is no stored solution to trace in ";
constexpr const char* kKeldaNoPlot =
    "kelda: --plot needs python3 with matplotlib (Debian: python3-matplotlib); no pictures drawn.";

#endif
