// The figures a solve collects (SolveDiagnostics.h), their texts, and the refusals of a strict
// solve, which the evaluation loop calls out of line.
#include "SolveDiagnostics.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "KeldaModel.h"
#include "detail/EvaluationLoop.h"
#include "util/Messages.h"

namespace {

// The values as "a, b, c" in the stream's default formatting.
std::string listOf(const double* values, std::size_t n) {
  // The stream's default form keeps six significant digits and writes "inf" or "nan" for
  // non-finite values. With n = 0 the text is empty.
  std::ostringstream text;
  for (std::size_t i = 0; i < n; ++i) text << (i == 0 ? "" : ", ") << values[i];
  return text.str();
}

// A stream is used because std::to_string writes six fixed decimals: 1e-9 would become "0.000000",
// where the stream gives "1e-09".
std::string numberText(double v) {
  std::ostringstream text;
  text << v;
  return text.str();
}

// " at timestep <t>, state <i> (<values>), decision (<values>)[, realisation (<values>)]."
std::string placeText(const kelda_detail::EvaluationPlace& at) {
  std::string text = kStrictAtTimestep + std::to_string(at.timestep) + kStrictState +
                     std::to_string(at.stateIndex) + " (" + listOf(at.state, at.stateVars) + ")" +
                     kStrictDecision + listOf(at.decision, at.decisionVars) + ")";
  // A null random marks an evaluation without a realisation, so that part is left out rather than
  // printed as an empty list.
  if (at.random != nullptr) {
    text += kStrictRealisation + listOf(at.random, at.randomVars) + ")";
  }
  return text + kStrictEnd;
}

}  // namespace

// The mass is a count of units held in two integers, high_ weighing 2^64 units each: high_ = 1 and
// low_ = 3 stand for 2^64 + 3 units. Both halves become doubles before the division, so the result
// is rounded and different counts can give the same value.
double ProbabilityMass::value() const {
  return (static_cast<double>(high_) * 18446744073709551616.0 + static_cast<double>(low_)) /
         kUnitsPerOne;
}

// Adds field by field, so a figure added to the struct must also be added here and in operator==,
// or totals and comparisons will miss it.
void TimestepDiagnostics::add(const TimestepDiagnostics& other) {
  nonFiniteStages += other.nonFiniteStages;
  nonFiniteNexts += other.nonFiniteNexts;
  massBelow.add(other.massBelow);
  massAbove.add(other.massAbove);
  massSnappedOutside.add(other.massSnappedOutside);
  statesWithoutDecision += other.statesWithoutDecision;
  statesNaN += other.statesNaN;
}

// Masses are compared as stored, not through value(), whose rounding could hide a difference.
bool TimestepDiagnostics::operator==(const TimestepDiagnostics& other) const {
  return nonFiniteStages == other.nonFiniteStages && nonFiniteNexts == other.nonFiniteNexts &&
         massBelow == other.massBelow && massAbove == other.massAbove &&
         massSnappedOutside == other.massSnappedOutside &&
         statesWithoutDecision == other.statesWithoutDecision && statesNaN == other.statesNaN;
}

// With no timesteps the sum keeps its initial figures.
TimestepDiagnostics SolveDiagnostics::total() const {
  TimestepDiagnostics sum;
  for (const TimestepDiagnostics& t : timesteps) sum.add(t);
  return sum;
}

bool SolveDiagnostics::nonFinite() const {
  return total().nonFinite();
}

std::string SolveDiagnostics::summary() const {
  const TimestepDiagnostics sum = total();
  std::ostringstream text;
  text << sum.nonFiniteStages << kDiagnosticsStages << sum.nonFiniteNexts << kDiagnosticsNexts
       << sum.statesNaN << kDiagnosticsValues << sum.statesWithoutDecision << kDiagnosticsNoDecision
       << sum.massBelow.value() << kDiagnosticsBelow << sum.massAbove.value() << kDiagnosticsAbove
       << sum.massSnappedOutside.value() << kDiagnosticsSnapped;
  return text.str();
}

void SolveDiagnostics::save(std::ostream& out) const {
  // The stream belongs to the caller, so its precision is kept here and put back after the last
  // row.
  const std::streamsize precision = out.precision(kDiagnosticsPrecision);
  out << kDiagnosticsHeader << '\n';
  for (std::size_t t = 0; t < timesteps.size(); ++t) {
    const TimestepDiagnostics& d = timesteps[t];
    // The masses are the doubles of the row, the figures that the raised precision affects; the
    // rest are counts.
    out << t << '\t' << d.nonFiniteStages << '\t' << d.nonFiniteNexts << '\t' << d.massBelow.value()
        << '\t' << d.massAbove.value() << '\t' << d.massSnappedOutside.value() << '\t'
        << d.statesWithoutDecision << '\t' << d.statesNaN << '\n';
  }
  out.precision(precision);
}

namespace kelda_detail {

void refuseNonFiniteStage(double value, const EvaluationPlace& at) {
  throw std::runtime_error(kStrictStage + numberText(value) + placeText(at));
}

// Lists all n components of the next state, finite ones included, so the message shows which of
// them failed.
void refuseNonFiniteNext(const double* next, std::size_t n, const EvaluationPlace& at) {
  throw std::runtime_error(kStrictNext + listOf(next, n) + kStrictNextEnd + placeText(at));
}

void checkStrictProbabilities(const KeldaModel& model) {
  // Without random variables the sets are not examined, even if some are stored.
  if (model.numRandomVars == 0) return;
  for (std::size_t k = 0; k < model.randomVars.size(); ++k) {
    const std::vector<double>& probabilities = model.randomVars[k].probabilities;
    for (std::size_t i = 0; i < probabilities.size(); ++i) {
      // Refuses NaN and both infinities; a finite probability passes whatever its sign or size.
      // Both indices in the message count from 0.
      if (std::isfinite(probabilities[i])) continue;
      throw std::runtime_error(kStrictProbability + std::to_string(i) + kStrictOfSet +
                               std::to_string(k) + kStrictIs + numberText(probabilities[i]) +
                               kStrictEnd);
    }
  }
}

void finishDiagnostics(KeldaModel& model) {
  // Testing quiet first spares a quiet model the sum over its timesteps.
  if (model.quiet || !model.solveDiagnostics.nonFinite()) return;
  std::cerr << kNonFiniteWarning << model.solveDiagnostics.summary() << std::endl;
}

}  // namespace kelda_detail
