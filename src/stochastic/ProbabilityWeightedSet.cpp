#include "ProbabilityWeightedSet.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <rapidxml/rapidxml.hpp>

#include "KeldaUtils.h"

namespace {

const char* const kCountMismatch = "Must provide same number of realizations and probabilities!";
const char* const kBadSum = "Probabilities must approximately sum to one!";
const char* const kBadCumulative = "Provided cumulative probability must be between 0 and 1.";
const char* const kEmptySet = "Cannot draw a realization from a set without realizations.";
const char* const kNoProbabilities = "A RandomVar element must have a Probabilities child.";

const double kSumTolerance = 1e-4;

}  // namespace

ProbabilityWeightedSet::ProbabilityWeightedSet(const Timeseries& table,
                                               const std::vector<double>& probs) {
  if (static_cast<std::size_t>(table.size()) != probs.size()) {
    throw std::runtime_error(kCountMismatch);
  }
  double sum = 0.0;
  for (double p : probs) sum += p;
  // Written so that a NaN sum fails too.
  if (probs.empty() || !(std::fabs(1.0 - sum) <= kSumTolerance)) throw std::runtime_error(kBadSum);
  realizations = table;
  probabilities = probs;
  numVars = table.getNumVars();
}

const std::vector<double>& ProbabilityWeightedSet::realize(double u) const {
  if (!(u >= 0.0 && u <= 1.0)) throw std::runtime_error(kBadCumulative);
  if (size() == 0) throw std::runtime_error(kEmptySet);
  double cumulative = 0.0;
  for (int i = 0; i < size(); ++i) {
    cumulative += probabilities[static_cast<std::size_t>(i)];
    if (cumulative >= u) return realizations[i];
  }
  return realizations[size() - 1];
}

ProbabilityWeightedSet ProbabilityWeightedSet::fromXML(rapidxml::xml_node<char>* node) {
  const Timeseries table = Timeseries::fromXML(node);
  const rapidxml::xml_node<char>* probs = node->first_node("Probabilities", 13, false);
  if (probs == nullptr) throw std::runtime_error(kNoProbabilities);
  return ProbabilityWeightedSet(table, toDbls(std::string(probs->value(), probs->value_size())));
}
