// kelda-check: checks a model definition document without solving it.
//
//   kelda-check [--strict] model.xml
//
// With --strict the document is read as KeldaModel::fromString(text, true) reads it: its first
// warning is also its refusal ("The model document is refused in strict mode: line <line>,
// column <column>: <message>"), written after the diagnostics as every refusal is, so a document
// with a warning never gets the summary line. A document whose Strict element is 1 is read so
// without the option.
//
// Writes to standard output, in this order, one line per finding:
//   - every diagnostic of KeldaModel::checkDocument, as "<file>:<line>:<column>: <message>";
//   - the refusal that reading the document gives (the reader stops at the first of its own
//     refusals and of those of runChecks, which come in runChecks' order), as "<file>: <message>",
//     its second line, which names the element at fault, indented below; a parse error or a
//     nesting refusal is not repeated, its diagnostic has said it;
//   - for a document that reads, the refusal of its Expressions element, as "<file>: <message>"
//     with its second line;
//   - for a document that reads, "<file>: warning: <accumulation> accumulation with SalvageValue 0
//     ..." when the accumulation is Multiplicative or MinStage and the salvage value is 0, which
//     makes every value 0 (Multiplicative) or caps every value at 0 (MinStage).
//   - "<file>: warning: the model needs <m> to be read, solved and traced, more than the memory
//     available to this process" when the model's memory (the summary's memory figure) exceeds what
//     the process could allocate before reading it: the system's available memory capped by the
//     process's cgroup limits (the reader refuses a model that does not fit then; one that fits
//     but leaves too little for what reading and tracing hold beside it is warned of);
//   - "<file>: warning: the sweeps make <n> evaluations, at least <h> hours on one thread at one
//     evaluation per nanosecond" when that bound from below on the solve's time reaches a day.
//   - "<file>: warning: constraint <left> <op> <right> compares <left> and <right>, whose grids do
//     not share their points: <left> <value> and <right> <value> differ by rounding alone; a
//     ConstraintTolerance of a small fraction of a grid step counts them equal", once for each
//     constraint whose two variables have values meant to be one point (less than a millionth of
//     the finer step apart) that are not equal and lie further apart than its tolerance.
// Exits with 1 when it wrote any of these. Otherwise writes one line,
//   "<file>: states <n>, decisions <n>, timesteps <T>, realizations <r>, evaluations per sweep
//   <e>, solution table <m>, memory <m>, run time at least <time>"
// (the points of a grid that differs between timesteps are given as "<smallest> to <largest> in
// <k> grids", the realizations of the timesteps that differ as "<smallest> to <largest>", the
// table's memory as the reader estimates it, in kB, MB or GB of 1000, then the memory of the whole
// model read, solved and traced: grids, realisation tables, series, table and trace records
// without the process's extras, then the least time of all the sweeps, every iteration's
// evaluations at one per nanosecond on one thread, in ns, us, ms, s, min, hours or days), and
// exits with 0. Exits with 2, after a line on standard error, when it is not given exactly one
// file (after --strict, if given) or cannot read it as a file (a folder, a missing or
// unreadable file).
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "../common/DocumentText.h"
#include "KeldaModel.h"
#include "SharedPoints.h"
#ifdef KELDA_HAS_EXPRESSIONS
#include "ExpressionProcess.h"
#endif
#include "util/MemoryBudget.h"
#include "util/Messages.h"

namespace {

// The refusal of reading the text, empty when it reads; the model read otherwise. Standard error
// is quiet meanwhile: the reader's warnings are the diagnostics written already.
std::string readModel(std::string text, bool strict, std::vector<KeldaModel>& model,
                      bool& parseError) {
  std::streambuf* const errors = std::cerr.rdbuf(nullptr);
  std::string refusal;
  try {
    model.push_back(KeldaModel::fromString(&text[0], strict));
  } catch (const rapidxml::parse_error& e) {
    parseError = true;
    refusal = e.what();
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  std::cerr.clear();
  std::cerr.rdbuf(errors);
  return refusal;
}

// "<smallest> to <largest>" followed by " in <k><what>" when what is not empty, or the one count
// when they are all equal.
std::string range(const std::vector<long long>& counts, const char* what) {
  long long low = counts.empty() ? 0 : counts[0], high = low;
  for (long long c : counts) {
    low = c < low ? c : low;
    high = c > high ? c : high;
  }
  if (low == high) return std::to_string(low);
  const std::string text = std::to_string(low) + kSummaryTo + std::to_string(high);
  return *what == '\0' ? text : text + kSummaryIn + std::to_string(counts.size()) + what;
}

std::vector<long long> cardinalities(const LinearGrids& grids) {
  std::vector<long long> counts;
  for (int g = 0; g < grids.size(); ++g) counts.push_back(grids[g].getCardinality());
  return counts;
}

// Bytes in kB, MB or GB of 1000, to three significant digits.
std::string memoryText(double bytes) {
  const char* units[] = {"bytes", "kB", "MB", "GB", "TB"};
  int unit = 0;
  while (bytes >= 1000.0 && unit < 4) {
    bytes /= 1000.0;
    ++unit;
  }
  std::ostringstream text;
  text.precision(3);
  text << bytes << ' ' << units[unit];
  return text.str();
}

// Bytes of what the model holds once read, solved and traced, as the reader estimates them: its
// grids (twice with constraints, whose compiled form holds a copy), its realisation tables and
// random series, the solution table and the trace records (without the extras of the process,
// which the document does not know).
double modelMemory(const KeldaModel& m) {
  using namespace kelda_internal;
  const std::vector<GridShape> states = shapesOf(m.stateGrids);
  const std::vector<GridShape> decisions = shapesOf(m.decisionGrids);
  bool constrained = false;
  for (const auto* parsers : {&m.constraintsList.stateParsers, &m.constraintsList.decisionParsers})
    for (const ConstraintParser& parser : *parsers) constrained |= !parser.products.empty();
  double bytes = (constrained ? 2.0 : 1.0) * (gridsBytes(states) + gridsBytes(decisions));
  for (const ProbabilityWeightedSet& set : m.randomVars) {
    bytes += static_cast<double>(set.size()) * timeseriesRowBytes(set.numVars) +
             listBytes(static_cast<double>(set.size()));
  }
  const double steps = static_cast<double>(m.numTraceTimesteps);
  for (const RandomTimeseries& series : m.randomTimeseries) {
    bytes += static_cast<double>(series.size()) *
             randomSeriesRowBytes(static_cast<double>(series.series.getNumVars()));
  }
  bytes += solutionTableBytes(static_cast<int>(m.numTimesteps), states, decisions,
                              static_cast<double>(m.numRandomVars), m.storage);
  if (m.numTraces > 0) {
    bytes += static_cast<double>(m.numTraces) *
             traceBytes(steps, states, decisions, static_cast<double>(m.numRandomVars),
                        static_cast<double>(m.numRandomVars), 0.0);
  }
  return bytes;
}

// A duration in seconds in ns, us, ms, s, min, hours or days, to three significant digits.
std::string durationText(double seconds) {
  struct Unit {
    const char* name;
    double seconds;
  };
  const Unit units[] = {{"ns", 1e-9}, {"us", 1e-6},     {"ms", 1e-3},     {"s", 1.0},
                        {"min", 60.0}, {"hours", 3600.0}, {"days", 86400.0}};
  std::size_t unit = 0;
  while (unit + 1 < sizeof units / sizeof units[0] && seconds >= units[unit + 1].seconds) ++unit;
  std::ostringstream text;
  text.precision(3);
  text << seconds / units[unit].seconds << ' ' << units[unit].name;
  return text.str();
}

// The evaluations of one sweep: the sum over the timesteps of states x decisions x realisations.
double sweepEvaluations(KeldaModel& m) {
  double evaluations = 0.0;
  for (int t = 0; t < static_cast<int>(m.numTimesteps); ++t) {
    const double r = m.numRandomVars == 0 ? 1.0 : static_cast<double>(m.getProbSet(t).size());
    evaluations += static_cast<double>(m.stateGrids[t].getCardinality()) *
                   static_cast<double>(m.decisionGrids[t].getCardinality()) * r;
  }
  return evaluations;
}

// The refusal of the document's expressions, empty when it has none or they read.
std::string expressionRefusal(const std::string& text, const KeldaModel& model) {
#ifdef KELDA_HAS_EXPRESSIONS
  try {
    if (ExpressionProcess::hasExpressions(text)) ExpressionProcess::fromString(text, model);
  } catch (const std::exception& e) {
    return e.what();
  }
#else
  (void)text;
  (void)model;
#endif
  return std::string();
}

// The one-line summary of a model that reads.
std::string summary(KeldaModel& m) {
  const int horizon = static_cast<int>(m.numTimesteps);
  std::vector<long long> realizations;
  for (int t = 0; t < horizon; ++t) {
    realizations.push_back(m.numRandomVars == 0 ? 1 : m.getProbSet(t).size());
  }
  const double evaluations = sweepEvaluations(m);
  const double table = kelda_internal::solutionTableBytes(
      horizon, kelda_internal::shapesOf(m.stateGrids), kelda_internal::shapesOf(m.decisionGrids),
      m.numRandomVars, m.storage);
  std::ostringstream text;
  text.precision(15);
  text << kSummaryStates << range(cardinalities(m.stateGrids), kSummaryGrids) << kSummaryDecisions
       << range(cardinalities(m.decisionGrids), kSummaryGrids) << kSummaryTimesteps << horizon
       << kSummaryRealizations << range(realizations, "") << kSummaryEvaluations << evaluations
       << kSummaryTable << memoryText(table) << kSummaryMemory << memoryText(modelMemory(m))
       << kSummaryRunTime
       << durationText(evaluations * static_cast<double>(m.numIterations) /
                       kCheckEvaluationsPerSecond);
  return text.str();
}

// The warning of a model whose memory is more than the bytes available before it was read; empty
// when it fits.
std::string memoryWarning(const KeldaModel& m, double available) {
  const double bytes = modelMemory(m);
  if (bytes <= available) return std::string();
  return kCheckMemory + memoryText(bytes) + kCheckMemoryEnd;
}

// The warning of a solve that takes long even at the fastest evaluation: the least time of all its
// sweeps on one thread; empty when it is below kCheckLongestSolve seconds.
std::string timeWarning(KeldaModel& m) {
  const double evaluations = sweepEvaluations(m) * static_cast<double>(m.numIterations);
  const double seconds = evaluations / kCheckEvaluationsPerSecond;
  if (seconds < kCheckLongestSolve) return std::string();
  std::ostringstream text;
  text.precision(3);
  text << kCheckSlow << evaluations << kCheckSlowTakes << seconds / 3600.0 << kCheckSlowEnd;
  return text.str();
}

// The warning of a salvage value that makes the values meaningless; empty when there is none.
const char* salvageWarning(const KeldaModel& m) {
  if (m.salvageValue != 0.0) return nullptr;
  if (m.accumulator.kind() == ObjectiveAccumulation::Multiplicative) return kSalvageMultiplicative;
  if (m.accumulator.kind() == ObjectiveAccumulation::MinStage) return kSalvageMinStage;
  return nullptr;
}

int check(const char* path, bool strict) {
  std::string text;
  if (!kelda_tools::readText(path, text)) {
    std::cerr << kCheckCannotRead << path << ": " << std::strerror(errno) << std::endl;
    return 2;
  }
  int findings = 0;
  std::vector<std::string> messages;
  for (const DocumentDiagnostic& d : KeldaModel::checkDocument(text)) {
    std::cout << path << ':' << d.line << ':' << d.column << ": " << d.message << '\n';
    messages.push_back(d.message);
    ++findings;
  }
  // The memory available before the model is read: reading it takes its part.
  const double available = kelda_internal::memoryAvailable();
  std::vector<KeldaModel> model;
  bool parseError = false;
  const std::string refusal = readModel(text, strict, model, parseError);
  bool said = parseError;
  for (const std::string& m : messages) said = said || m == refusal;
  if (!refusal.empty() && !said) {
    std::cout << path << ": " << refusal << '\n';
    ++findings;
  }
  if (!model.empty()) {
    const std::string expressions = expressionRefusal(text, model[0]);
    if (!expressions.empty()) {
      std::cout << path << ": " << expressions << '\n';
      ++findings;
    }
    if (const char* warning = salvageWarning(model[0])) {
      std::cout << path << kCheckWarning << warning << '\n';
      ++findings;
    }
    std::vector<std::string> warnings = {memoryWarning(model[0], available),
                                         timeWarning(model[0])};
    for (const std::string& warning : kelda_check::sharedPointWarnings(model[0])) {
      warnings.push_back(warning);
    }
    for (const std::string& warning : warnings) {
      if (warning.empty()) continue;
      std::cout << path << kCheckWarning << warning << '\n';
      ++findings;
    }
    if (findings == 0) std::cout << path << ": " << summary(model[0]) << '\n';
  }
  std::cout << std::flush;
  return findings == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool strict = argc == 3 && std::strcmp(argv[1], kCheckStrict) == 0;
  if (argc != 2 && !strict) {
    std::cerr << kCheckUsage << std::endl;
    return 2;
  }
  return check(argv[argc - 1], strict);
}
