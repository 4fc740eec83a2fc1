#include "ProbabilityWeightedSet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <rapidxml/rapidxml.hpp>

#include "KeldaUtils.h"
#include "util/Messages.h"

namespace {

const char* const kBadCumulative = "Provided cumulative probability must be between 0 and 1.";
const char* const kEmptySet = "Cannot draw a realization from a set without realizations.";
const char* const kNoProbabilities = "A RandomVar element must have a Probabilities child.";

// The most realisations an int-sized table holds.
const long long kMostRealizations = 2147483647;

using Node = rapidxml::xml_node<char>;

// The first child element of that name, in any letter case; null when there is none.
Node* childNamed(Node* parent, const char* name) {
  return parent->first_node(name, 0, false);
}

// The Set children as columns and the first Probabilities child as probabilities; throws
// noProbabilities when there is none, and the checking constructor's messages.
ProbabilityWeightedSet readColumns(Node* node, const char* noProbabilities) {
  const Timeseries table = Timeseries::fromXML(node);
  const Node* probs = childNamed(node, "Probabilities");
  if (probs == nullptr) throw std::runtime_error(noProbabilities);
  return ProbabilityWeightedSet(table, toDbls(std::string(probs->value(), probs->value_size())));
}

// The Independent children of a RandomVar element, each read as one marginal.
std::vector<ProbabilityWeightedSet> readMarginals(Node* node) {
  if (childNamed(node, "Set") != nullptr || childNamed(node, "Probabilities") != nullptr) {
    throw std::runtime_error(kMixedRandomVar);
  }
  std::vector<ProbabilityWeightedSet> marginals;
  for (Node* marginal = childNamed(node, "Independent"); marginal != nullptr;
       marginal = marginal->next_sibling("Independent", 0, false)) {
    if (childNamed(marginal, "Independent") != nullptr) {
      throw std::runtime_error(kNestedIndependent);
    }
    marginals.push_back(readColumns(marginal, kNoMarginalProbabilities));
  }
  return marginals;
}

// Number of joint realisations of the marginals; throws when it exceeds an int-sized table.
int jointSize(const std::vector<ProbabilityWeightedSet>& marginals) {
  if (marginals.empty()) throw std::runtime_error(kNoMarginals);
  long long rows = 1;
  for (const ProbabilityWeightedSet& marginal : marginals) {
    if (marginal.size() == 0) throw std::runtime_error(kEmptyMarginal);
    rows *= marginal.size();
    if (rows > kMostRealizations) throw std::runtime_error(kTooManyJoint);
  }
  return static_cast<int>(rows);
}

// Writes the joint realisation of the marginals' rows picked into row and returns its probability.
double combine(const std::vector<ProbabilityWeightedSet>& marginals, const std::vector<int>& picked,
               std::vector<double>& row) {
  std::size_t column = 0;
  double probability = 1.0;
  for (std::size_t m = 0; m < marginals.size(); ++m) {
    const std::vector<double>& values = marginals[m].getVar(picked[m]);
    const std::size_t count =
        std::min(values.size(), static_cast<std::size_t>(std::max(marginals[m].numVars, 0)));
    for (std::size_t v = 0; v < count; ++v) row[column + v] = values[v];
    column += static_cast<std::size_t>(std::max(marginals[m].numVars, 0));
    probability *= marginals[m].getProbability(picked[m]);
  }
  return probability;
}

// Moves to the next combination, the last marginal fastest.
void advance(const std::vector<ProbabilityWeightedSet>& marginals, std::vector<int>& picked) {
  for (std::size_t m = marginals.size(); m-- > 0;) {
    if (++picked[m] < marginals[m].size()) return;
    picked[m] = 0;
  }
}

}  // namespace

ProbabilityWeightedSet::ProbabilityWeightedSet(const Timeseries& table,
                                               const std::vector<double>& probs) {
  if (static_cast<std::size_t>(table.size()) != probs.size()) {
    throw std::runtime_error(kRealizationCount);
  }
  double sum = 0.0;
  for (double p : probs) sum += p;
  // Written so that a NaN sum fails too.
  if (probs.empty() || !(std::fabs(1.0 - sum) <= kProbabilitySumTolerance))
    throw std::runtime_error(kProbabilitySum);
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

ProbabilityWeightedSet ProbabilityWeightedSet::product(
    const std::vector<ProbabilityWeightedSet>& marginals) {
  const int rows = jointSize(marginals);
  int width = 0;
  for (const ProbabilityWeightedSet& marginal : marginals) width += marginal.numVars;
  ProbabilityWeightedSet joint;
  joint.realizations.resize(rows, width);
  joint.probabilities.resize(static_cast<std::size_t>(rows));
  joint.numVars = width;
  std::vector<int> picked(marginals.size(), 0);
  for (int r = 0; r < rows; ++r) {
    joint.probabilities[static_cast<std::size_t>(r)] =
        combine(marginals, picked, joint.realizations[r]);
    advance(marginals, picked);
  }
  return joint;
}

ProbabilityWeightedSet ProbabilityWeightedSet::fromXML(rapidxml::xml_node<char>* node) {
  if (childNamed(node, "Independent") != nullptr) return product(readMarginals(node));
  return readColumns(node, kNoProbabilities);
}
