/*
 * Fills a series by drawing one uniform number per timestep and looking it up in a probability
 * set, or copying it across the row when there are no sets. The number drawn is kept beside the
 * row, so the list of draws is sized along with the series. Reseeding with a nonzero seed before
 * generating repeats the same draws.
 */
#include "RandomTimeseries.h"

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

#include <rapidxml/rapidxml.hpp>

#include "KeldaUtils.h"
#include "util/MemoryBudget.h"

namespace {

const char* const kBadPeriod =
    "Cannot generate a random series: the period must be positive and at most the number of "
    "probability sets.";

// What the memory refusal names: "<what> would need <n> GB, more than the <m> GB of memory
// available to this process."
const char* const kSeriesTooLarge = "A random series";

const double kTwoTo32 = 4294967296.0;
const double kTwoTo64 = 18446744073709551616.0;

std::uint32_t clockSeed() {
  return static_cast<std::uint32_t>(std::time(nullptr));
}

// The 53-bit canonical conversion of two successive engine outputs, the first the low half.
double canonical(std::mt19937& generator) {
  // Two statements fix which output is the low half; within one expression C++ leaves the order of
  // the calls open.
  const double x0 = static_cast<double>(generator());
  const double x1 = static_cast<double>(generator());
  return (x0 + x1 * kTwoTo32) / kTwoTo64;
}

}  // namespace

RandomTimeseries::RandomTimeseries() : generator(clockSeed()) {}

void RandomTimeseries::seed(unsigned int s) {
  storedSeed = s;
  // Seed 0 takes the clock, and storedSeed stays 0, so a later reseed reads the clock again
  // instead of repeating the sequence.
  generator.seed(s == 0 ? clockSeed() : s);
}

void RandomTimeseries::reseed() {
  seed(storedSeed);
}

void RandomTimeseries::resize(int numTimesteps, int numVars) {
  if (numTimesteps > 0) {
    const double generated = static_cast<double>(generatedValues.size());
    kelda_internal::MemoryBudget budget(kSeriesTooLarge);
    budget.add(kelda_internal::timeseriesResizeBytes(series.size(), numTimesteps, numVars));
    if (numTimesteps > generated) budget.add(kelda_internal::listBytes(numTimesteps));
  }
  // The series goes first because it refuses a negative count, which the cast below would turn
  // into a huge size.
  series.resize(numTimesteps, numVars);
  generatedValues.resize(static_cast<std::size_t>(numTimesteps), 0.0);
}

void RandomTimeseries::setTimeseries(const Timeseries& ts) {
  series = ts;
  generatedValues.resize(static_cast<std::size_t>(ts.size()), 0.0);
}

int RandomTimeseries::generate(const std::vector<ProbabilityWeightedSet>& probSets, int period) {
  if (probSets.size() > 1 && (period <= 0 || static_cast<std::size_t>(period) > probSets.size())) {
    throw std::runtime_error(kBadPeriod);
  }
  for (int t = 0; t < size(); ++t) {
    const double u =
        (distribution.b() - distribution.a()) * canonical(generator) + distribution.a();
    generatedValues[static_cast<std::size_t>(t)] = u;
    if (probSets.empty()) {
      for (double& value : series[t]) value = u;
    } else {
      // With several sets, the first period of them repeat: for period 3, timestep 7 uses set 1. A
      // single set serves every timestep and period is ignored.
      const ProbabilityWeightedSet& set =
          probSets.size() == 1 ? probSets[0] : probSets[static_cast<std::size_t>(t % period)];
      // Replaces the whole row, so its width becomes that of the realization.
      series[t] = set.realize(u);
    }
  }
  return size();
}

RandomTimeseries RandomTimeseries::fromXML(rapidxml::xml_node<char>* node, int numTimesteps,
                                           int numVars, bool random) {
  RandomTimeseries result;
  if (random) {
    const unsigned int s = toUInt(std::string(node->value(), node->value_size()));
    result.resize(numTimesteps, numVars);
    result.seed(s);
    result.isRandom = true;
  } else {
    const Timeseries table = Timeseries::fromXML(node);
    result.resize(table.size(), table.getNumVars());
    result.setTimeseries(table);
    result.isRandom = false;
  }
  return result;
}
