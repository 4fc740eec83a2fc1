/*
 * Checks a random timeseries by fixing the seed and comparing against exact numbers. The helper
 * sizes a series, then seeds it. The tests call generate and read back either the uniform numbers
 * or the rows built from them. One engine lives in each series and moves on with every non-empty
 * generate, so the order of calls within a test decides which numbers it sees. Later tests cover
 * the choice of a probability set per timestep, resizing, replacing the rows and reading from XML.
 */
#include "RandomTimeseries.h"

#include <cstdint>
#include <ctime>

#include <gtest/gtest.h>

#include "support/Messages.h"
#include "support/Processes.h"
#include "support/Xml.h"

namespace {

RandomTimeseries seeded(unsigned int seed, int timesteps, int vars) {
  RandomTimeseries r;
  r.resize(timesteps, vars);
  r.seed(seed);
  return r;
}

TEST(RandomTimeseriesTest, UniformNumbersOfTheStandardEngine) {
  RandomTimeseries r = seeded(5489, 2, 1);
  // generate returns the number of timesteps it drew for, here 2; the empty series further down
  // returns 0.
  EXPECT_EQ(r.generate({}, 1), 2);
  // Each number uses two 32-bit engine outputs, the second being the high part: 581869302 / 2^32
  // is about 0.13548, and 3499211612 / 2^64 adds only about 2e-10. The exact comparison therefore
  // fixes the way the outputs are combined too.
  EXPECT_EQ(r.getGeneratedValue(0), 0.1354770042967805);
  EXPECT_EQ(r.getGeneratedValue(1), 0.8350085899945795);
  RandomTimeseries one = seeded(1, 1, 1);
  one.generate({}, 1);
  EXPECT_EQ(one.getGeneratedValue(0), 0.9971848082302656);
}

TEST(RandomTimeseriesTest, EngineOutputsAreTheStandardOnes) {
  RandomTimeseries r = seeded(5489, 0, 0);
  // These are the first two outputs of std::mt19937 for its default seed 5489, the same pair that
  // makes up the first uniform number above.
  EXPECT_EQ(r.generator(), 3499211612u);
  EXPECT_EQ(r.generator(), 581869302u);
}

TEST(RandomTimeseriesTest, WithoutSetsEveryValueOfARowIsItsNumber) {
  RandomTimeseries r = seeded(5489, 3, 2);
  r.generate({}, 3);
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(r[t], (std::vector<double>{r.getGeneratedValue(t), r.getGeneratedValue(t)}));
  }
  EXPECT_EQ(r[0][0], 0.1354770042967805);
}

TEST(RandomTimeseriesTest, SameSeedSameSeriesAndReseedRepeats) {
  RandomTimeseries a = seeded(42, 5, 1), b = seeded(42, 5, 1);
  a.generate({}, 1);
  b.generate({}, 1);
  EXPECT_EQ(a.generatedValues, b.generatedValues);
  const std::vector<double> first = a.generatedValues;
  // The second call goes on from where the engine stands, so the series must differ; only reseed
  // takes the engine back to the stored seed.
  a.generate({}, 1);
  EXPECT_NE(a.generatedValues, first);
  a.reseed();
  a.generate({}, 1);
  EXPECT_EQ(a.generatedValues, first);
  EXPECT_EQ(a.storedSeed, 42u);
}

// Seed 0 takes the calendar time in whole seconds, read between the two clock readings here.
TEST(RandomTimeseriesTest, SeedZeroSeedsFromTheClock) {
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  RandomTimeseries r;
  r.seed(0);
  const auto after = static_cast<std::uint32_t>(std::time(nullptr));
  const std::uint32_t first = r.generator();
  // The second may change between the two readings, so a match with either counts. Comparing first
  // outputs is enough to tell which seed the engine got, and the stored seed stays 0 instead of
  // taking the clock value.
  EXPECT_TRUE(first == std::mt19937(before)() || first == std::mt19937(after)());
  EXPECT_EQ(r.storedSeed, 0u);
}

TEST(RandomTimeseriesTest, CopiesContinueTheSameSequence) {
  RandomTimeseries a = seeded(7, 3, 1);
  a.generate({}, 1);
  // The copy is taken after one series has been drawn, so it has to carry the engine's position. A
  // copy that restarted from the seed would repeat the first series and not match the second.
  RandomTimeseries b = a;
  a.generate({}, 1);
  b.generate({}, 1);
  EXPECT_EQ(a.generatedValues, b.generatedValues);
}

TEST(RandomTimeseriesTest, PerTimestepSetsCycleWithThePeriod) {
  // Each set has a single realization of probability 1, so the drawn number has no influence and
  // the value tells which set was used. With period 3, timestep 6 uses set 6 % 3 = 0 and gives 10.
  std::vector<ProbabilityWeightedSet> sets = {randomVar({10}, {1}), randomVar({11}, {1}),
                                              randomVar({12}, {1})};
  RandomTimeseries r = seeded(3, 7, 1);
  r.generate(sets, 3);
  std::vector<double> values;
  for (int t = 0; t < 7; ++t) values.push_back(r[t][0]);
  EXPECT_EQ(values, (std::vector<double>{10, 11, 12, 10, 11, 12, 10}));
}

TEST(RandomTimeseriesTest, RealizationIsDrawnByTheUniformNumber) {
  RandomTimeseries r = seeded(5489, 2, 1);
  // The single set serves both timesteps. Its probabilities split the unit interval at 0.2 and
  // 0.7, which is why these two numbers pick the first and third realizations.
  r.generate({randomVar({1, 2, 3}, {0.2, 0.5, 0.3})}, 1);
  EXPECT_EQ(r[0][0], 1.0);  // u = 0.135 falls in the first 0.2
  EXPECT_EQ(r[1][0], 3.0);  // u = 0.835 past 0.7
}

TEST(RandomTimeseriesTest, EmptySeriesDrawsNothing) {
  RandomTimeseries a = seeded(9, 0, 1), b = seeded(9, 1, 1);
  EXPECT_EQ(a.generate({}, 1), 0);
  // Had the empty generate advanced the engine, or had resize disturbed it, the first number of a
  // would no longer equal that of the untouched b.
  a.resize(1, 1);
  a.generate({}, 1);
  b.generate({}, 1);
  EXPECT_EQ(a.generatedValues, b.generatedValues);
}

TEST(RandomTimeseriesTest, SeveralSetsNeedAUsablePeriod) {
  std::vector<ProbabilityWeightedSet> sets = {randomVar({1}, {1}), randomVar({2}, {1})};
  RandomTimeseries r = seeded(3, 2, 1);
  const char* message =
      "Cannot generate a random series: the period must be positive and at most the number of "
      "probability sets.";
  // With two sets the usable periods are 1 and 2, so 0 and 3 are the nearest values outside.
  // Without sets the period is not held to this limit: an earlier test passes 3 with an empty
  // list.
  EXPECT_EQ(runtimeErrorOf([&] { r.generate(sets, 0); }), message);
  EXPECT_EQ(runtimeErrorOf([&] { r.generate(sets, 3); }), message);
}

TEST(RandomTimeseriesTest, ResizeAndSetTimeseries) {
  RandomTimeseries r = seeded(3, 2, 1);
  r.generatedValues = {0.5, 0.25};
  // Growing keeps the numbers already there and fills the new timestep with 0.0. setTimeseries
  // below takes over the shape of the given rows, resizes the numbers to 4 and leaves the random
  // flag set.
  r.resize(3, 1);
  EXPECT_EQ(r.generatedValues, (std::vector<double>{0.5, 0.25, 0.0}));
  Timeseries fixed;
  fixed.resize(4, 2);
  fixed[3][1] = 8;
  r.setTimeseries(fixed);
  EXPECT_EQ(r.size(), 4);
  EXPECT_EQ(r[3][1], 8.0);
  EXPECT_EQ(r.generatedValues.size(), 4u);
  EXPECT_TRUE(r.isRandom);
}

TEST(RandomTimeseriesTest, FromXmlSeedAndFixedSeries) {
  // Blanks before the root element and around the number are accepted. The shape comes from the
  // arguments, and the rows stay zero until generate is called.
  XmlDocument seed(" <RandomSeed> 5489 </RandomSeed>");
  RandomTimeseries random = RandomTimeseries::fromXML(seed.root(), 3, 2, true);
  EXPECT_TRUE(random.isRandom);
  EXPECT_EQ(random.storedSeed, 5489u);
  EXPECT_EQ(random.size(), 3);
  EXPECT_EQ(random[2], (std::vector<double>{0, 0}));
  random.generate({}, 1);
  EXPECT_EQ(random.getGeneratedValue(0), 0.1354770042967805);

  XmlDocument series("<RandomTimeseries><Set>1 2 3</Set><Set>4 5 6</Set></RandomTimeseries>");
  // For a fixed series the arguments 9 and 9 have no effect: the three values per Set give three
  // timesteps, and row 1 holds the second value of each Set.
  RandomTimeseries fixed = RandomTimeseries::fromXML(series.root(), 9, 9, false);
  EXPECT_FALSE(fixed.isRandom);
  EXPECT_EQ(fixed.size(), 3);
  EXPECT_EQ(fixed[1], (std::vector<double>{2, 5}));
  EXPECT_EQ(fixed.generatedValues, (std::vector<double>{0, 0, 0}));

  // Text that is not a number does not throw but gives seed 0, the value that selects the clock.
  XmlDocument clock("<RandomSeed>ten</RandomSeed>");
  EXPECT_EQ(RandomTimeseries::fromXML(clock.root(), 1, 1, true).storedSeed, 0u);
}

}  // namespace
