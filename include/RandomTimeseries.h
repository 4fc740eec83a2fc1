// The random-variable values that drive a forward trace: either drawn per timestep from a seeded
// MT19937 generator through the timestep's probability-weighted set, or a fixed series.
#ifndef KELDA_RANDOM_TIMESERIES_H
#define KELDA_RANDOM_TIMESERIES_H

#include <cstddef>
#include <random>
#include <vector>

#include "KeldaExport.h"
#include "ProbabilityWeightedSet.h"
#include "Timeseries.h"

class KELDA_EXPORT RandomTimeseries {
 public:
  // 32-bit Mersenne Twister with its standard parameters and seeding. Seeded from the clock by
  // default.
  std::mt19937 generator;
  // Bounds a = 0.0 and b = 1.0 of the uniform numbers: u = (b - a) * u0 + a.
  std::uniform_real_distribution<double> distribution{0.0, 1.0};
  // Realised values: one row per timestep, one column per random variable. Empty by default.
  Timeseries series;
  // The seed last given; 0 (the default) means the clock seed.
  unsigned int storedSeed = 0;
  // The uniform number drawn for each timestep by the last generate; 0.0 until then.
  std::vector<double> generatedValues;
  // True (the default): generate rebuilds the series before use; false: the series is fixed.
  bool isRandom = true;

  // An empty random series seeded from the clock (seconds since 1970, truncated to 32 bits).
  RandomTimeseries();

  // Stores s and seeds the generator with it, or with the clock seed when s is 0.
  void seed(unsigned int s);
  // Seeds the generator again with the stored seed (the clock seed when it is 0).
  void reseed();

  // Number of timesteps of the series.
  int size() const { return series.size(); }
  // Realised values at timestep t; no bounds check.
  std::vector<double>& operator[](int t) { return series[t]; }
  const std::vector<double>& operator[](int t) const { return series[t]; }
  // The uniform number of timestep t; no bounds check.
  double getGeneratedValue(int t) const { return generatedValues[static_cast<std::size_t>(t)]; }

  // Reshapes the series (as Timeseries::resize) and brings generatedValues to numTimesteps entries.
  // Throws std::runtime_error "A random series would need <n> GB, more than the <m> GB of memory
  // available to this process." before anything is allocated when the new rows and values together
  // would not fit in memory, and what Timeseries::resize throws.
  void resize(int numTimesteps, int numVars);
  // Replaces the series by a copy of ts and sizes generatedValues to it; isRandom is unchanged.
  void setTimeseries(const Timeseries& ts);

  // Draws one uniform number per timestep from two successive 32-bit outputs x0, x1 as
  // (x0 + x1 * 2^32) / 2^64 and stores it; row t becomes the realisation of probSets[t mod
  // period] (the only set when there is one) drawn by that number, or, without sets, every value
  // of row t becomes the number. Returns the number of timesteps. Throws std::runtime_error when
  // there are several sets and period is not positive or exceeds their number.
  int generate(const std::vector<ProbabilityWeightedSet>& probSets, int period);

  // Reads a RandomSeed element (random true: its text is the seed, 0 or empty for the clock; the
  // series is sized numTimesteps by numVars) or a RandomTimeseries element (random false: a fixed
  // series read from its Set children, whose shape comes from the document).
  static RandomTimeseries fromXML(rapidxml::xml_node<char>* node, int numTimesteps, int numVars,
                                  bool random);
};

#endif
