// The model and solver: grids, constraints, random variables, objective policies and settings
// of a finite-horizon stochastic dynamic program; backward induction into a solution table;
// forward traces of the optimal policy; and the readers of model definition documents.
//
// Life of a model: construct it (or read it with fromFile/fromString), set its public members,
// call runChecks and size the solution table (fromString does both), then solve or
// loadSolution, then trace; the save operations write the results, execute does it all.
#ifndef KELDA_MODEL_H
#define KELDA_MODEL_H

#include <chrono>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <vector>

#include "Bounds.h"
#include "ConstraintsList.h"
#include "DocumentDiagnostic.h"
#include "KeldaExport.h"
#include "KeldaProgress.h"
#include "KeldaSolution.h"
#include "KeldaTrace.h"
#include "LinearGrids.h"
#include "ObjectiveAccumulation.h"
#include "ObjectiveDirection.h"
#include "ObjectiveTie.h"
#include "OwnedPolicy.h"
#include "ProbabilityWeightedSet.h"
#include "RandomTimeseries.h"
#include "SequentialDecisionProcess.h"
#include "SolutionFiles.h"
#include "SolutionStorage.h"
#include "SolveDiagnostics.h"
#include "ValueInterpolation.h"

class KELDA_EXPORT KeldaModel {
 public:
  using Clock = std::chrono::system_clock;

  // Results of the last trace, one record per trace. Empty by default.
  std::vector<KeldaTrace> traces;
  // The run-time report has been printed during the current solve. Default false.
  bool timeReported = false;
  // Per timestep, the measured seconds per evaluation of each state solved while verbose. Empty by
  // default; solve brings it to numTimesteps entries and only ever appends to them.
  std::vector<std::vector<double>> evalTimes;
  // Start of the current solve or trace. Default: the clock's epoch.
  Clock::time_point startTime{};
  // The latest reading of the clock. Default: the clock's epoch.
  Clock::time_point currentTime{};
  // How a stage value and the value of the following state combine. From the constructor; the
  // evaluation loop calls the concrete policy of its kind directly, without a virtual call.
  OwnedPolicy<ObjectiveAccumulator, ObjectiveAccumulation> accumulator;
  // Minimise or maximise; supplies the worst value. From the constructor.
  OwnedPolicy<ObjectiveDirector, ObjectiveDirection> director;
  // Choice among decisions of equal value. From the constructor.
  OwnedPolicy<ObjectiveTieBreaker, ObjectiveTie> tieBreaker;
  // One state grid for all timesteps, or one per timestep. From the constructor.
  LinearGrids stateGrids;
  // One decision grid for all timesteps, or one per timestep. From the constructor.
  LinearGrids decisionGrids;
  // Which decisions are admissible in which state; compiled by runChecks. From the constructor.
  ConstraintsList constraintsList;
  // Number of timesteps T of the horizon; the solution table has T + 1. From the constructor.
  unsigned int numTimesteps = 0;
  // Maximum number of backward sweeps. Default 1.
  unsigned int numIterations = 1;
  // Number of random variables; 0 (the default) means a deterministic model.
  unsigned int numRandomVars = 0;
  // Number of forward traces that trace runs. Default 0.
  unsigned int numTraces = 0;
  // Number of steps of each trace. Default 0 (fromString defaults it to numTimesteps).
  unsigned int numTraceTimesteps = 0;
  // The random variables: one probability set for every timestep, or one per timestep. Empty by
  // default.
  std::vector<ProbabilityWeightedSet> randomVars;
  // Highest tolerated probability that the next state falls below the state grid. Default 0.0.
  double riskLowState = 0.0;
  // Highest tolerated probability that the next state falls above the state grid. Default 0.0.
  double riskHighState = 0.0;
  // Highest tolerated probability that the stage value is the worst value. Default 0.0.
  double riskInfValue = 0.0;
  // Sweeping stops once the largest change between two sweeps is at most this. Default 0.0.
  double errorTarget = 0.0;
  // The largest change after each sweep of the last solve. Empty by default.
  std::vector<double> errors;
  // Factor applied to the value of the following state. Default 1.0.
  double discount = 1.0;
  // The solution table; sized by fromString, or by the caller after runChecks. Empty by default.
  KeldaSolution solution;
  // Traces continue from the snapped grid state (true) or from the exact next state. Default false.
  bool snap = false;
  // Each trace step takes the decision that policy finds at the step's state (the exact state
  // when snap is false), evaluating every decision there, instead of the stored decision of the
  // grid point the state snaps to; so a trace from exact states keeps the constraints at those
  // states. Costs one evaluation of every decision and realisation per step instead of one
  // transition. Default false.
  bool reoptimize = false;
  // State values at which every trace starts. Empty by default.
  std::vector<double> initialState;
  // Random series for tracing: one shared by all traces, or one per trace. Empty by default.
  std::vector<RandomTimeseries> randomTimeseries;
  // Value of every state at the end of the horizon, and initial value of every row. Default 0.0.
  double salvageValue = 0.0;
  // Print timing and convergence reports to standard output. Default false.
  bool verbose = false;
  // Number of threads solve evaluates the states of a timestep on: 1 (the default) solves on the
  // caller's thread alone; 0 takes as many as the machine has. With more than one, every thread
  // evaluates its states with its own copy of the process (SequentialDecisionProcess::clone).
  unsigned int numThreads = 1;
  // Called after each timestep of every sweep of solve and after each trace of trace, on the
  // calling thread; returning false stops the run with KeldaStopped (see KeldaProgress.h). Empty
  // by default: no reports, and the run is the same bit for bit.
  KeldaProgressCallback progress;
  // How solve, policy and value read the value of a next state from the values stored at the
  // next timestep: Nearest (the default) takes the value of the grid point it snaps to,
  // Multilinear interpolates between the 2^n grid points around it (see ValueInterpolation.h).
  // Either way the next state is snapped and stored as it is, its risks are counted alike, and a
  // next state off the grid is below or above the grid. Multilinear costs per realisation, with m
  // of the n next-state variables between two grid values, 2^m stored values read and about
  // 2^m (m + 1) multiplications more than Nearest; it allocates nothing per evaluation either.
  ValueInterpolation interpolation = ValueInterpolation::Nearest;
  // How the solution table keeps its rows (see SolutionStorage.h): Rows (the default), complete
  // points, or Compact, a few bytes a row (13 without random variables, 37 with them, against
  // about 417 for one variable of each kind), from which KeldaSolution::row rebuilds every field
  // but the random values and the next state. fromString sizes the table in this storage; solve
  // and loadSolution lay out a table sized otherwise in it first (KeldaSolution::useStorage,
  // keeping its values), so setting solution.storage as well before sizing the table in code
  // avoids holding both layouts at once. The memory checks count the rows of this storage. Solve
  // gives the same values, decisions, risks and feasibility, and save the same text, either way;
  // the distributed solve (kelda::mpi) keeps full rows and refuses Compact.
  SolutionStorage storage = SolutionStorage::Rows;
  // The tolerance of the constraints' comparisons, in grid steps: the two sides of a constraint
  // count as equal when they lie at most this many steps apart, a step being the coarser of the
  // steps of the two variables compared (a variable of one value has none), so that values of
  // different grids meant to be equal, such as 0.060000000000000005 and 0.06, compare as meant.
  // Default 0: the exact comparisons of doubles. runChecks refuses a negative or infinite value
  // or NaN and sets the tolerance into the compiled constraints; a document sets it with its
  // ConstraintTolerance element.
  double constraintTolerance = 0.0;
  // Strict mode. Reading a document (fromFile, fromString, or one whose Strict element is 1)
  // refuses it at the first warning; solve stops at the first stage value or next state that is
  // not finite, and before sweeping at a probability that is not finite (see solve); policy, and
  // the traces that reoptimize, stop at such a stage value or next state as well. Default false:
  // warnings are written and the solve goes on, its diagnostics counting what it met.
  bool strict = false;
  // No warning line on standard error after a solve that met numbers that are not finite (the
  // diagnostics count them all the same). Default false.
  bool quiet = false;
  // The figures of the last solve (see SolveDiagnostics.h): per timestep, summed over its sweeps.
  // Empty before the first solve; every solve starts them afresh.
  SolveDiagnostics solveDiagnostics;

  // Builds a model with the defaults above, the three policies selected from the enumerations,
  // and copies of the grids and constraints. Throws std::runtime_error "Objective accumulation
  // type is not implemented.", "Objective direction type is not implemented." or "Objective tie
  // type is not implemented." for a value outside its enumeration.
  KeldaModel(ObjectiveAccumulation accumulation, ObjectiveDirection direction, ObjectiveTie tie,
             const LinearGrids& states, const LinearGrids& decisions, unsigned int numTimesteps,
             const ConstraintsList& constraints);

  // Reads the model definition document at path. Throws std::runtime_error "The xml file <path>
  // does not exist." (after writing the same text to standard output) when the file cannot be
  // opened, the int errno when it cannot be read, "The model document would need <n> GB, more
  // than the <m> GB of memory available to this process." for a regular file larger than memory (by
  // its size, before anything is read) or a pipe that no longer fits while it is read, and
  // everything fromString throws (with its locations, after its warnings), the file's text counted
  // in the document's memory budget; a
  // rapidxml::parse_error keeps its message, its position (where) is null since the text it
  // pointed into is released.
  static KeldaModel fromFile(const char* path);
  // The same, strict: every warning of the reader is a refusal instead (see fromString).
  static KeldaModel fromFile(const char* path, bool strict);
  // Reads a model definition document from a modifiable, NUL-terminated buffer, which the parse
  // alters. Returns a model that has passed runChecks with its solution table sized, or throws:
  // rapidxml::parse_error for malformed XML, std::runtime_error for a document the reader or the
  // model checks refuse (a missing root, root attribute, NumTimesteps or LinearSpace attribute,
  // elements nested more than 256 levels deep, counts too large for the model's tables, grids or
  // a table larger than memory), std::length_error for a LinearSpace of a negative number of
  // equal values. No partly built model is ever returned. The model checks report in runChecks'
  // order, so a document gives the first message the same model built in code gives. Before them
  // come only refusals of what is read (the document's structure, a LinearSpace, a constraint, a
  // RandomVar or series element, "Interpolation must be 'Nearest' or 'Multilinear'" for an
  // Interpolation element naming neither, in any letter case, and "Storage must be 'Rows' or
  // 'Compact'" likewise for a Storage element) and of memory; after them, "Must
  // provide at most 2147483647 trace timesteps." for a RandomSeed without traces, whose series
  // cannot be sized. Memory is one budget for the whole document: its parsed tree, grids,
  // realisation tables, random series and solution table are estimated together from the parsed
  // text, and "The model document would need <n> GB, more than the <m> GB of memory available to
  // this process." is thrown before anything large is built, after the LinearSpace elements are
  // read at 2 values each and after the checks of runChecks that need only counts (timesteps,
  // iterations, random variables, the number of grids and which of them lack variables), so a cheap
  // refusal never waits for a large allocation.
  //
  // Locations. A std::runtime_error or std::length_error of what a document element gives keeps
  // the message above as its first line, exactly, and names the element at fault in a second:
  // "<message>\n  <element>, line <line>", followed by ": <detail>" when there is more to say, for
  // instance "Probabilities must approximately sum to one!\n  RandomVar 2, line 14: the
  // probabilities sum to 0.97". Code that compares the message compares its first line (the text
  // up to the first '\n'). The elements of which there may be several are counted from 0 in
  // document order ("LinearSpace 1 of Decisions element 0", "RandomVar 2", "Independent 1 of
  // RandomVar 0", "RandomSeed 0", "RandomTimeseries 0", "States 1"); the others are named alone
  // ("NumIterations", "InitialState", and keldadef for its attributes). Located are the refusals of
  // the root's attributes, of a LinearSpace (its attributes, its values, its constraints, and a
  // constraint on a variable that the grids lack), of a RandomVar (its Set and Probabilities
  // children, with the realisation and probability counts or the sum of the probabilities, and
  // a negative probability), of a series, and the model checks' refusals of the counts, the grid
  // elements, the RandomVar elements, the series, the number of traces and the initial state.
  // Not located: the missing root and NumTimesteps element, the nesting refusal, the memory
  // refusals and rapidxml::parse_error, whose position is its where().
  //
  // Warnings. Before reading, the reader checks the text as checkDocument does and writes every
  // finding to standard error, one line each, "Warning: line <line>, column <column>: <message>"
  // (for instance "Warning: line 7, column 3: unknown element Discout; did you mean Discount?"),
  // except for a text that is not well-formed or nests too deep, which it refuses as above. The
  // warnings change nothing of what is read or refused. The check parses a copy of the text,
  // which is released before the reader parses the text itself; it is made for a text of any
  // length, in time proportional to it, and the memory budget above counts it (the copy, its
  // tree and the findings, asked for before they are held) and the index of the text's lines,
  // which the refusals' locations use. The refusal of a root attribute's or Interpolation's
  // value names its column too and suggests the nearest value: "Accumulation must be ...\n
  // keldadef, line 1, column 25: accumulation is Additiv; did you mean Additive?".
  static KeldaModel fromString(char* text);
  // The same, strict when strict is true or the document has a Strict element whose text reads as
  // 1: the first warning that the reader would write is thrown instead, as std::runtime_error
  // "The model document is refused in strict mode: line <line>, column <column>: <finding>",
  // before anything of the document is read (for instance "... line 5, column 3: unknown element
  // Discout; did you mean Discount?"). The model read has strict set.
  static KeldaModel fromString(char* text, bool strict);
  // Checks a model definition document without building the model, and returns what the reader
  // would pass over silently, in document order: every element that is not read where it stands
  // ("unknown element Discout; did you mean Discount?"; names match in any letter case, as the
  // reader's do, but the root must be keldadef), every attribute that is not read ("unknown
  // attribute lte of LinearSpace; did you mean le?"), and every text that is not read whole
  // ("the text 0,97 of Discount is not read whole as a number"; a whole number for the counts,
  // a flag (0 or 1) for Verbose, Snap and Reoptimize, numbers for InitialState, Set and
  // Probabilities), and every constraint reference that is neither s<N>, d<N> nor the name of a
  // variable of the document ("the constraint reference storag of LinearSpace is neither s<N>,
  // d<N> nor the name of a variable; it reads as s0; did you mean storage?", the reading given
  // for a reference that begins with s or d, the suggestion among the document's names). A
  // name is suggested when a known one lies within a third of its length in edits (at least
  // one; two neighbouring letters swapped count as one edit, so "nmae" gets "name"), and a
  // constraint operator of another language gets the one of the same meaning ("lte" and "leq"
  // get "le", "gte" gets "ge"). Besides, every repeated element or attribute that the reader
  // passes over, since it
  // reads only the first of a name in any letter case (the settings, the Probabilities of a
  // RandomVar or an Independent element, the attributes) and only the first keldadef root:
  // "duplicate element
  // Discount is ignored; the first, Discount at line 5, is read" (also for the long name of a
  // constraint beside its short one, "duplicate attribute lessthanorequalto of LinearSpace is
  // ignored; the first, le at line 4, is read"); and every closing tag whose name, letter case
  // counting, is not that of the element it closes, which the parser accepts: "the closing tag
  // </keldadf> does not match <keldadef> of line 1". A document that is not well-formed gives
  // one diagnostic, "the document is not
  // well-formed XML: <the parser's message>", at the parser's position, and one nested more than
  // 256 levels deep gives "The model document nests elements more than 256 levels deep." at its
  // start. The text ends at its first NUL byte. Refusals of the model checks are not looked for:
  // fromString gives them. Throws only std::bad_alloc.
  static std::vector<DocumentDiagnostic> checkDocument(const std::string& text);

  // Number of variables of the state grid of timestep t.
  int numStateVars(int t) const { return stateGrids[t].numSets; }
  // Number of variables of the decision grid of timestep t.
  int numDecisionVars(int t) const { return decisionGrids[t].numSets; }
  // {min, max} of the state grid of timestep t.
  Bounds getStateBounds(int t) const;
  // {min, max} of the decision grid of timestep t.
  Bounds getDecisionBounds(int t) const;
  // The probability set of timestep t: the only one when there is one, else set t; unchecked.
  ProbabilityWeightedSet& getProbSet(int t);
  // The state grid on which the next state of timestep t is snapped and judged: grid t when it
  // has the same spaces as the grid of t + 1 (grid 0 after the last timestep), otherwise the grid
  // of t + 1, so that a flat index always names the same physical state in the rows of t + 1.
  // With one grid, always that grid.
  const LinearGrid& nextStateGrid(int t) const;
  // True when the solution table has numTimesteps + 1 timesteps, each with one row per point of
  // its state grid (the end of the horizon on grid 0).
  bool solutionFitsGrids() const;
  // The solution table.
  KeldaSolution& getSolution() { return solution; }
  // Reads a stored solution into the table, laid out in storage first (KeldaSolution::useStorage);
  // true when it loaded completely and every row fits the grids (see KeldaSolution::load).
  bool loadSolution(std::istream& in);
  // Writes the solution table (see KeldaSolution::save).
  void saveSolution(std::ostream& out, int maxPrints);
  // Writes the solution table to path in the format, text or binary, by default by the name
  // (".kbin" is binary), through a temporary put in place once complete (see saveSolutionFile in
  // SolutionFiles.h, which gives what it throws).
  void saveSolution(const std::string& path, SolutionFormat format = SolutionFormat::ByExtension,
                    int maxPrints = 0);
  // Reads a stored solution from path in the format, by default by the name, into the table laid
  // out in storage first: a text returns what loadSolution(istream) returns; a binary file
  // returns true or throws the refusals of loadSolutionBinary (SolutionBinary.h), the table then
  // left as it was. Throws std::runtime_error "Cannot read <path>: <the system's reason>." when
  // the file cannot be opened.
  bool loadSolution(const std::string& path, SolutionFormat format = SolutionFormat::ByExtension);
  // Writes the solution table in the exact binary form (see saveSolutionBinary).
  void saveSolutionBinary(std::ostream& out) const;
  // Reads a table written by saveSolutionBinary into the table laid out in storage first; throws
  // the refusals of loadSolutionBinary, the table then left as it was.
  void loadSolutionBinary(std::istream& in);

  // Refuses inconsistent settings with std::runtime_error, at the first failed check, in this
  // order: "Must provide more than 0 timesteps.", "Must provide at most 2147483646 timesteps.",
  // "Must provide more than 0 iterations.", "Must provide at most 2147483647 iterations.", "Must
  // provide at most 2147483647 random variables.", the decision then state grid checks of
  // LinearGrids::check, the settings out of their ranges ("Must provide at most 2147483647
  // traces.", "... threads.", "RiskLowState must lie from 0 to 1; it is 1.5." and likewise for
  // RiskHighState and RiskInfValue, NaN included, "Discount must be a finite number; it is inf.",
  // "ErrorTarget must be a number; it is nan.", "SalvageValue must be a finite number; it is
  // nan.", "ConstraintTolerance must be a finite number of grid steps from 0; it is -1."; a
  // negative discount or error target is accepted), the checks of the variables' names
  // and units (see LinearSpace.h; for the state grids and then the decision grids, grid by grid:
  // "State variable <i> of timestep <t>: its name must be one line of text without tabs and
  // without white space at either end.", "...: its name <name> reads as a numbered reference
  // (s<N> or d<N>); give it another name.", "...: its unit must hold no tab and no line end.",
  // "...: its name "<name>" and unit "<unit>" differ from those at timestep 0, "<name>" and
  // "<unit>"; a variable keeps its name and unit at every timestep."; then, timestep by timestep,
  // "...: its name <name> is also the name of <state|decision> variable <j>; the variables of a
  // timestep have different names."; "Decision variable" for a decision variable), "The model
  // would need <n> GB, more
  // than the <m> GB of memory available to this process." when the compiled constraints (copies of
  // the grids, when there are constraints) and the solution table of these grids would together not
  // fit in memory (checked before anything is compiled, so that sizing the table after these
  // checks cannot exhaust the machine), the constraint checks of
  // ConstraintsList::check (which also compiles the constraints), "Must provide 0, 1, or
  // numTimesteps RandomVars.", "Number of RandomVar must equal NumRandomVars" (every set with
  // realisations is examined; an empty set at a later timestep is accepted, and solve gives every
  // decision of that timestep value 0 and risks 0 without calling the process), "Must specify
  // nonzero random realizations." (the first set), "A model with random variables must provide at
  // least one RandomVar." (numRandomVars above 0 and no sets), "Probabilities must not be
  // negative." (any probability of any set below 0, even when the sum is 1); then,
  // when numTraces is not 0, "Must provide at most 2147483647 trace timesteps.", "Must specify 1
  // or nTraces random timeseries.", "RandomTimeseries must include nTraceTimesteps." (the first
  // series), "RandomTimeseries must have one Set per random variable." (a fixed series of a model
  // with random variables), "If tracing, must specify an initial state with the same number of
  // dimensions." and "The initial state lies outside the state grid: state variable <i> is <v>,
  // and its grid values run from <first> to <last>." for an initial state that snaps to no point
  // of state grid 0 (a value more than half a step beyond its variable's values, or not a
  // number; i is the first such variable), which the first trace step would refuse only after
  // the solve.
  void runChecks();
  // After each solved state while verbose: records the seconds per evaluation of timestep t and,
  // once the solve has lasted over 30 seconds and the estimated total reaches 45 seconds, prints
  // the run-time report to standard output, once per solve. Timestep 0 without measurements takes
  // the average of the nearest measured timestep.
  void _checkTotalTime(double stateStart, double now, int t);

  // Solves the model by backward induction into the solution table, repeating the sweep with the
  // values of timestep 0 as new end values up to numIterations times while the largest change
  // exceeds errorTarget. In a model with random variables a realisation counts only when the
  // decision values the process changed lie within the decision grid's bounds and the next state
  // within the bounds of the grid it is snapped on (bounds given high to low are read low to
  // high); the decision values the library wrote are grid values and always admissible. A
  // realisation whose transition returns false counts in riskInf as a worst stage value does
  // (once, even when its stage value is worst too) unless its next state left the grid. With
  // saveIterations, the solution and error history are written to the two files (a null name is
  // skipped) before every repeated sweep: both are written to temporaries beside them and, once
  // complete, put in place in this order: the previous error history is removed, then the solution
  // and the error history are renamed over their targets. So a crash or a failed write never
  // leaves a file cut short, and an error history beside a solution is of the same sweep (see
  // execute for how targets are treated). The next state of timestep t is
  // snapped on state grid t when grid t + 1 has the same spaces, else on grid t + 1, so that its
  // flat index names the same state in the rows of t + 1 (the end of the horizon is laid out on
  // grid 0); the process is given the bounds of the grids of t. With numThreads other than 1 the
  // states of each timestep are evaluated in chunks on a pool of threads started for this solve,
  // each with its own copy of the process (clone, made once per solve), giving the rows, errors
  // and final process.current of one thread for the processes SequentialDecisionProcess
  // describes; a chunk whose rows depended on the states before it is evaluated again in order, on
  // the caller's thread and process. An exception from any thread stops the chunks past its state
  // and the first in state order is passed on, the caller's process.current at that point; rows of
  // that timestep past the failing state may then hold new values. Throws std::runtime_error
  // "To solve, the DP solution must be sized to the model's grids." when the table does not fit the
  // grids, "To solve, the constraints must be compiled: call runChecks before solving." when the
  // constraint parsers hold constraints that runChecks never compiled (ConstraintsList::compiled),
  // which would otherwise be solved as if there were none, "To solve on several threads, the
  // process must have a copy: derive it from CopyableProcess<YourClass> or implement clone()." when
  // numThreads is not 1 and the process has no clone; with saveIterations and numIterations above
  // 1, "Cannot write <file>: <the system's reason>." before the first sweep when a file could not
  // be created (a missing folder, no permission), and the same message when writing a file fails
  // (for instance "No space left on device"), with the previous files whole; and passes the
  // process's exceptions on. The model must not change while it solves: its grids and probability
  // sets are read once per timestep.
  //
  // Diagnostics. Every solve starts solveDiagnostics afresh and counts into it, per timestep and
  // over the sweeps, what SolveDiagnostics.h lists, changing nothing it stores: per evaluation a
  // test of the stage value (the pure loop tests the sum of an evaluation's stage values and looks
  // into them only when it is not finite), per realisation that does not contribute a test of
  // the next state, per state the probability off the grid. Each thread counts its chunks of
  // states; a chunk evaluated again in order counts anew, and the chunks' figures are added in
  // state order, so that they are those of one thread. After the sweeps, when a stage value, next
  // state or stored value was not finite and quiet is false, one line goes to standard error:
  // "Warning: the solve met numbers that are not finite (see diagnostics): <summary>" (see
  // SolveDiagnostics::summary). NaN values compare as they always do.
  //
  // Strict. With strict, before anything is evaluated, "The solve met a probability that is not
  // finite: probability <i> of RandomVar <k> is <p>." for the first such probability, and during
  // the sweeps "The solve met a stage value that is not finite: <value> at timestep <t>, state <i>
  // (<values>), decision (<values>)[, realisation (<values>)]." or "The solve met a next state that
  // is not finite: (<values>) at timestep ..." for the first one met: in state order within the
  // timestep, then in decision and realisation order, a stage value before the next state of the
  // same realisation. It is thrown as the process's exceptions are (on several threads the first
  // in state order is passed on), so it is the same on every thread count; the table then holds a
  // partly swept state.
  void solve(SequentialDecisionProcess& process, bool saveIterations = false,
             const char* solutionFile = nullptr, const char* errorsFile = nullptr);
  // The compiled-in path, which model.solve(process) takes for a process class declared final:
  // the same solve, bit for bit, with the process's transition and stageValue called directly, so
  // that the compiler can inline them into the evaluation loop. On several threads such a class is
  // copied by its copy constructor when it has one, else by clone. A final class derived from
  // PureProcess<Derived> takes the pure loop instead (see PureProcess.h): the same rows, errors
  // and final process.current, bit for bit, with the kernels next and stage called on local
  // values.
  template <class Process,
            class = std::enable_if_t<std::is_final_v<Process> &&
                                     std::is_base_of_v<SequentialDecisionProcess, Process>>>
  void solve(Process& process, bool saveIterations = false, const char* solutionFile = nullptr,
             const char* errorsFile = nullptr);
  // Solves every state of timestep t into atTime with the values stored in next (timestep t + 1).
  void _evalStates(KeldaSolutionAtTime& atTime, SequentialDecisionProcess& process, int t,
                   KeldaSolutionAtTime& next);
  // Finds the best decision of one state and leaves it in best.
  void _bestDecision(KeldaSolutionPoint& best, SequentialDecisionProcess& process, int t,
                     long long stateIndex, KeldaSolutionAtTime& next, Bounds& stateBounds,
                     Bounds& decisionBounds);
  // Evaluates one state and decision into process.current: value, risks, feasibility and the
  // (expected) next state.
  void _expectedValue(SequentialDecisionProcess& process, int t, long long stateIndex,
                      long long decisionIndex, KeldaSolutionAtTime& next, Bounds& stateBounds,
                      Bounds& decisionBounds);
  // The best decision at timestep t (0 to numTimesteps - 1) for the exact state given (one value
  // per state variable of timestep t; it need not be a grid point, nor inside the grid), by one
  // step of look-ahead: every decision of the decision grid of t is evaluated at that state with
  // process, as solve
  // evaluates a state (the constraints judged at the state's values, the values of timestep
  // t + 1 read by the interpolation setting, the risks counted), and the best is kept with the
  // model's tie rule. Returns the evaluated point of the chosen decision: decision and its
  // index, value, risks, feasibility and expected next state, with stateIndex the flat index of
  // the grid point the state snaps to (-1 when it snaps to none). When no decision is admissible
  // at the state (every one evaluates to the direction's worst value: inadmissible, failed or too
  // risky), the point has feasible false and the worst value; the decision is then the one the tie
  // rule keeps and means nothing. At a grid point after solve it gives that point's stored row
  // (same decision, value and risks; the stored row of a state without an admissible decision
  // keeps feasible true). Costs one solve's work for
  // one state: every decision times every realisation of timestep t calls transition and
  // stageValue once; allocates only the working point. Calls the process as solve does
  // (process.tracing false) and leaves process.current at the last evaluation; gives the process
  // copies of the grids when it holds none. Throws std::runtime_error "To look ahead, the DP
  // solution must be sized to the model's grids." for an unsized table, "The timestep of a
  // policy must lie from 0 to the last timestep." for t outside, "The state must have one value
  // per state variable." for a state of another size, and passes the process's exceptions on.
  KeldaSolutionPoint policy(SequentialDecisionProcess& process, int t,
                            const std::vector<double>& state);
  // The value at timestep t (0 to numTimesteps, the end of the horizon on state grid 0) of the
  // exact state given (one value per state variable), read from the stored values of t by the
  // interpolation setting: the value of the grid point it snaps to (Nearest), or the multilinear
  // interpolation of the grid points around it, worst when one of non-zero weight is worst. At a
  // grid point both give the stored value exactly. Costs one snap and, for Multilinear, 2^n
  // reads; allocates small working lists. Throws std::runtime_error "To look ahead, the DP
  // solution must be sized to the model's grids." for an unsized table, "The timestep of a value
  // must lie from 0 to the end of the horizon." for t outside, "The state must have one value per
  // state variable." for a state of another size, and "The state lies outside the state grid:
  // state variable <i> is <v>, and its grid values run from <first> to <last>." for a state that
  // snaps to no grid point.
  double value(int t, const std::vector<double>& state) const;
  // Writes the error history: the header " Iteration\t      Max Error", then one line per sweep;
  // when maxPrints is not 0, stops after that many lines with "Exceeded max prints...".
  void saveErrors(std::ostream& out, int maxPrints);

  // The figures of the last solve (solveDiagnostics).
  const SolveDiagnostics& diagnostics() const { return solveDiagnostics; }

  // The traces of the last trace call.
  std::vector<KeldaTrace>& getTraces() { return traces; }
  // Reseeds every random series (see RandomTimeseries::reseed).
  void reseed();
  // Appends a copy of the series to randomTimeseries.
  void addRandomTimeseries(const RandomTimeseries& series);
  // Copies the stored series of trace i (the only one when there is one) into out, regenerating
  // a random series in place first; unchecked.
  void getRandomTimeseries(RandomTimeseries& out, int i);

  // Runs numTraces forward simulations of the stored optimal policy from initialState into
  // traces; with numTraces 0 it only clears traces, without calling the process or looking at the
  // grids and the other trace settings. Throws std::runtime_error with the trace checks' messages
  // when the random series or the initial state do not fit, "To trace, the DP solution must be
  // sized to the model's grids." for an unsized table or a model without state or decision grids,
  // "The traces would need <n> GB, more than the <m> GB of memory available to this process."
  // before anything is allocated when the process's copies of the grids and the trace records (each
  // with its points, random series and extra rows) together would not fit in memory, and the
  // messages of _trace. Prints "Traced in <s> seconds." when verbose.
  void trace(SequentialDecisionProcess& process);
  // Runs one trace into a record shaped by trace; every step hands transition the bounds of the
  // state and decision grids of its model timestep afresh, whatever the process did to the bounds
  // of earlier steps. A step takes the stored row of the grid point its state snaps to, or with
  // reoptimize the point policy finds at the step's state (its decision, risks and
  // feasibility). A compact table's row is rebuilt (KeldaSolution::row) with the prototype's next
  // state, so a step's next.below and next.above are those its own snapping set, and its
  // next.snappedValues are 0 when it leaves the grid, where a full row leaves the stored row's. Throws std::runtime_error "The initial state must have nonzero size!",
  // "Cannot trace a timeseries that has no timesteps!", "currTrace and the model must have same
  // number of timesteps", "Must provide extraHeaders() with the same size as extra() within the
  // SequentialDecisionProcess." or "Reached infeasible state <values> at time t <t>!" when a step
  // starts off the state grid. That refusal has a second line, "\n  trace <i>, step <t>: the
  // decision (<values>) taken at step <t - 1> in state (<values>) led off the state grid", with
  // "; with Snap false a trace follows the exact next states, not the grid points" when snap is
  // false; "trace <i>, " is there when currTrace is one of traces, and for step 0 the line ends
  // "the initial state is off the state grid".
  void _trace(KeldaTrace& currTrace, SequentialDecisionProcess& process);
  // Writes the trace report: a header (its state and decision columns named as in the solution
  // table, see KeldaSolution::save), one row per step and a closing row per trace with the
  // total value and extra totals; when maxPrints is not 0, stops after that many rows with
  // "Exceeded max prints...". Both totals fold the trace backwards with the accumulation policy
  // (KeldaTrace::totalValue, extraTotalValue). The Value total starts from 0 with Additive
  // accumulation (the discounted sum of the stage values) and from salvageValue with the others,
  // as backward induction does; an extra's total starts from the value that leaves the fold
  // unchanged: 0 (Additive), 1 (Multiplicative: the product of the extras times discount once per
  // step), -infinity (MaxStage) or +infinity (MinStage: with a discount of at least 0, the largest
  // or smallest extra, each discounted by its step). Throws std::runtime_error "To trace, NumTraces
  // must be positive." without traces, and "The traces do not match the trace settings; run trace
  // again." when the settings changed since the last trace.
  void saveTraces(std::ostream& out, int maxPrints);

  // Solves (or, with reuseSolution and a readable solutionFile, loads the stored solution
  // instead; with warmStart, loads it before solving), writes the solution and error history
  // when saveResults, traces, and writes the trace report when saveResults.
  //
  // The solution file is binary when its name ends in ".kbin" (SolutionBinary.h), else text; solve
  // writes its intermediate solutions in the same format. A stored solution is used only when it
  // loads whole (KeldaSolution::load returns true: every row read and fitting the grids; a binary
  // file that loadSolutionBinary does not refuse, whose refusal execute writes to standard error
  // as "Warning: <the refusal>" followed by a line end). Otherwise, after load's own warning,
  // execute writes
  // "Warning: The stored solution <solutionFile> did not load whole; solving instead." to standard
  // error, sizes the table afresh (so no row read from the file stays) and solves as without
  // reuseSolution; warmStart does not load that file again. A warm start from a table that loads
  // whole but holds a value that is not a finite number (a NaN stays NaN through every sweep, and
  // the largest change ignores it) writes "Warning: The stored solution <solutionFile> holds a
  // value that is not a finite number (timestep <t>, state index <i>: <value>); solving from the
  // salvage values instead." to standard error and solves from a table sized afresh; a warm start
  // whose file does not load whole solves from the rows it read, as before.
  //
  // Files, with saveResults. Before it loads or solves, execute checks that it can create each
  // file it will write (all three, or only the trace report when it reuses a stored solution) and
  // throws std::runtime_error "Cannot write <file>: <the system's reason>." (for instance "No
  // such file or directory" for a missing folder) when it cannot, before calling the process.
  // Every file is written to a temporary in its folder, flushed line by line, checked, written to
  // disk and closed; only then are the files put in place, in this order: the previous trace
  // report is removed, then the solution, the error history and the trace report are renamed over
  // their targets. With saveIterations and numIterations above 1, solve replaces the solution and
  // the error history while it runs (see solve), so the previous trace report is removed before
  // solving. What a crash leaves:
  //   - while loading, solving, writing the temporaries or tracing: the previous three files,
  //     whole (temporaries named ".<name>.<pid>-<n>.tmp" may remain beside them); with
  //     saveIterations, no trace report, and the solution and the error history each the previous
  //     or an intermediate one, as solve leaves them;
  //   - while the files are put in place: no trace report, and each of the solution and the error
  //     history either the previous or the new one.
  // So a trace report beside a solution and an error history means all three are of the same run.
  // A write that fails (open, write, fsync or close; a full disk, an I/O error) throws
  // "Cannot write <file>: <reason>." and puts no file in place: every temporary is removed and the
  // previous files stay whole. A rename that fails throws the same message and leaves the files
  // as a crash while they are put in place does. When tracing or the trace report is refused, or
  // the process throws while tracing, the files of the run are put in place with an empty trace
  // report and the exception passes on (unless putting them in place fails, whose message is then
  // raised). A symbolic link is followed and its target replaced, the link staying; an existing
  // target that is not a regular file (a device, a FIFO) is written in place, when its turn comes,
  // and never replaced or removed. A reused solution leaves the solution and error files as they
  // are.
  //
  // Diagnostics. With saveResults, a run that solves also writes the figures of the solve
  // (SolveDiagnostics::save) to "<solutionFile>.diagnostics" beside the solution, checked
  // writable with the others before solving, and put in place after the error history and before
  // the trace report; a crash leaves it as the error history is left. A reused solution leaves
  // that file as it is.
  void execute(SequentialDecisionProcess& process, bool reuseSolution, bool saveResults,
               bool saveIterations, bool warmStart, const char* solutionFile,
               const char* errorsFile, const char* tracesFile);
};

// The evaluation loop, which the template solve above instantiates.
#include "detail/EvaluationLoop.h"

#endif
