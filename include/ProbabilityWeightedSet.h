// The discrete joint distribution of the random variables at one timestep: realisations, each
// one value per random variable, with their probabilities.
#ifndef KELDA_PROBABILITY_WEIGHTED_SET_H
#define KELDA_PROBABILITY_WEIGHTED_SET_H

#include <cstddef>
#include <vector>

#include "KeldaExport.h"
#include "Timeseries.h"

class KELDA_EXPORT ProbabilityWeightedSet {
 public:
  // One row per realisation, one column per random variable. Empty by default.
  Timeseries realizations;
  // One probability per realisation, in row order. Empty by default.
  std::vector<double> probabilities;
  // Number of random variables per realisation, from the table's numVars. Default 0.
  int numVars = 0;

  // An empty set (no realisations); never accepted as a model input.
  ProbabilityWeightedSet() = default;
  // Checks, then copies the realisations and probabilities. Throws std::runtime_error "Must
  // provide same number of realizations and probabilities!" when the counts differ, and
  // "Probabilities must approximately sum to one!" when there are none or |1 - sum| > 1e-4
  // (a NaN sum included).
  // Individual probabilities are not checked.
  ProbabilityWeightedSet(const Timeseries& realizations, const std::vector<double>& probabilities);

  // Number of realisations.
  int size() const { return realizations.size(); }
  // Realisation i; no bounds check.
  std::vector<double>& getVar(long long i) { return realizations[static_cast<int>(i)]; }
  const std::vector<double>& getVar(long long i) const { return realizations[static_cast<int>(i)]; }
  // Probability of realisation i; no bounds check.
  double getProbability(long long i) const { return probabilities[static_cast<std::size_t>(i)]; }

  // The first realisation whose cumulative probability reaches u (u on a boundary selects the
  // lower row; the last row when none reaches u). Throws std::runtime_error "Provided cumulative
  // probability must be between 0 and 1." for u outside [0, 1] or NaN, and "Cannot draw a
  // realization from a set without realizations." for an empty set.
  const std::vector<double>& realize(double u) const;

  // Reads a RandomVar element: its Set children are the columns (see Timeseries::fromXML) and its
  // first Probabilities child lists the probabilities. Throws std::runtime_error when there is no
  // Probabilities child, and the checking constructor's messages.
  static ProbabilityWeightedSet fromXML(rapidxml::xml_node<char>* node);
};

#endif
