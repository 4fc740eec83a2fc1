// The fixed messages of the model, its checks, its traces and its driver, shared by the source
// files of the model.
#ifndef KELDA_SRC_MODEL_MODEL_MESSAGES_H
#define KELDA_SRC_MODEL_MODEL_MESSAGES_H

// Model checks.
constexpr const char* kNoTimesteps = "Must provide more than 0 timesteps.";
constexpr const char* kTooManyTimesteps = "Must provide at most 2147483646 timesteps.";
constexpr const char* kTooManyTraceTimesteps = "Must provide at most 2147483647 trace timesteps.";
constexpr const char* kTooManyRandomVars = "Must provide at most 2147483647 random variables.";
constexpr const char* kNoIterations = "Must provide more than 0 iterations.";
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
// What the memory refusal of the model checks names: "<what> would need <n> GB, more than the
// <m> GB of memory of this machine."
constexpr const char* kModelTooLarge = "The model";

// Backward induction.
constexpr const char* kNotCopyable =
    "To solve on several threads, the process must have a copy: derive it from "
    "CopyableProcess<YourClass> or implement clone().";
constexpr const char* kSolveUnsized =
    "To solve, the DP solution must be sized to the model's grids.";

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
constexpr const char* kNoTraces = "To trace, NumTraces must be positive.";
constexpr const char* kStaleTraces = "The traces do not match the trace settings; run trace again.";
constexpr const char* kExceeded = "Exceeded max prints...";
// "Warning: The stored solution <file> did not load whole; solving instead."
constexpr const char* kReuseFailed = "Warning: The stored solution ";
constexpr const char* kReuseFailedRest = " did not load whole; solving instead.";
// What the memory refusals of a trace name: "<what> would need <n> GB, more than the <m> GB of
// memory of this machine."
constexpr const char* kTracesTooLarge = "The traces";
constexpr const char* kTraceTooLarge = "A trace";

// Trace records.
constexpr const char* kExtraRows = "No. of timesteps do not match extras!";
constexpr const char* kHeaderCount =
    "Must provide same number of headers as number of extra variables";
constexpr const char* kExtraRange = "Timestep is outside of extra variable range!";
constexpr const char* kExtraLength =
    "Must provide same number of extra variables at every timestep.";
constexpr const char* kDefaultHeader = "ExtraVar";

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
constexpr const char* kUncompiled =
    "To solve, the constraints must be compiled: call runChecks before solving.";

#endif
