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

  // The joint set of independent random variables, each given by its own set (its marginal): one
  // realisation per combination of one realisation of every marginal, in the order of counting
  // with the last marginal varying fastest; its values are the marginals' values side by side, in
  // marginal order (numVars is the sum of theirs), and its probability is the product of theirs,
  // multiplied from the first marginal to the last. So marginals {a0, a1} and {b0, b1, b2} give
  // (a0 b0), (a0 b1), (a0 b2), (a1 b0), ... with probabilities p(a0) p(b0), p(a0) p(b1), ....
  // The marginals are not checked again: their probabilities' sums multiply. Throws
  // std::runtime_error "To combine independent random variables, give at least one of them." for
  // no marginals, "An independent random variable must have realizations." for an empty one, "The
  // independent random variables have more than 2147483647 joint realizations." and "A timeseries
  // would need <n> GB, more than the <m> GB of memory available to this process." for a table
  // larger than memory.
  static ProbabilityWeightedSet product(const std::vector<ProbabilityWeightedSet>& marginals);

  // Reads a RandomVar element. Either its Set children are the columns (see Timeseries::fromXML)
  // and its first Probabilities child lists the probabilities, or it holds Independent children,
  // one per independent random variable, each with Set and Probabilities children read the same
  // way, and the set is their product (see product). Throws std::runtime_error "A RandomVar
  // element must have a Probabilities child." ("An Independent element must have a Probabilities
  // child.") when one is missing, "A RandomVar element holds either Independent children or Set
  // and Probabilities children, not both." for a RandomVar with Independent and Set or
  // Probabilities children, "An Independent element holds Set and Probabilities children, not
  // Independent ones." for nested Independent elements, the checking constructor's messages for
  // each set read, and product's messages.
  static ProbabilityWeightedSet fromXML(rapidxml::xml_node<char>* node);
};

#endif
