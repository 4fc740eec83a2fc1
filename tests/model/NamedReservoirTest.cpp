// The reservoir example with its variables named (examples/reservoir/reservoir-named.xml) against
// the example as it is (reservoir.xml): the same values bit for bit, and the names in the headers.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "Reservoir.h"

namespace {

// Solves and traces the document, as the example program does.
KeldaModel solved(const char* file) {
  // Each call builds its own process, so nothing one document's run leaves in it can reach the
  // other's.
  KeldaModel m = KeldaModel::fromFile((std::string(KELDA_RESERVOIR_DIR) + "/" + file).c_str());
  reservoir::Reservoir process;
  m.solve(process);
  m.trace(process);
  return m;
}

// Comparing bytes instead of using == tells 0.0 from -0.0 and accepts two NaNs of the same
// pattern.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The size test comes first so that memcmp stays within both buffers. Two empty vectors are equal
// without calling it, since data() may then be null.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 8) == 0);
}

// Every field that the solve or the trace sets.
bool samePoints(const KeldaSolutionPoint& a, const KeldaSolutionPoint& b) {
  return a.decisionIndex == b.decisionIndex && a.stateIndex == b.stateIndex &&
         sameBits(a.decision, b.decision) && sameBits(a.state, b.state) &&
         sameBits(a.random, b.random) && sameBits(a.next.values, b.next.values) &&
         a.next.flatIndex == b.next.flatIndex && a.timestep == b.timestep &&
         sameBits(a.value, b.value) && sameBits(a.riskLow, b.riskLow) &&
         sameBits(a.riskHigh, b.riskHigh) && sameBits(a.riskInf, b.riskInf) &&
         a.feasible == b.feasible;
}

// The text's lines after the first.
std::string body(const std::string& text, std::string& header) {
  // The newline stays with the returned part: "A\n1" gives header "A" and returns "\n1". A text
  // without a newline makes the second substr throw std::out_of_range.
  header = text.substr(0, text.find('\n'));
  return text.substr(text.find('\n'));
}

TEST(NamedReservoirTest, GivesTheValuesOfTheUnnamedExampleBitForBitUnderNamedHeaders) {
  KeldaModel unnamed = solved("reservoir.xml");
  KeldaModel named = solved("reservoir-named.xml");
  // Checked first, so that a document read without its names cannot pass for the named one in the
  // comparisons below.
  ASSERT_EQ(named.stateGrids[0].linearSpaces[0].name, "storage");
  ASSERT_EQ(named.decisionGrids[0].linearSpaces[0].unit, "hm3");

  EXPECT_TRUE(sameBits(named.errors, unnamed.errors));
  // This stops the test on a mismatch, because the loop indexes both solutions by the named one's
  // size.
  ASSERT_EQ(named.solution.timesteps.size(), unnamed.solution.timesteps.size());
  // Counting the rows that differ gives one failure with a total instead of a message for each
  // row.
  long long differing = 0;
  for (std::size_t t = 0; t < named.solution.timesteps.size(); ++t) {
    const std::vector<KeldaSolutionPoint>& a = named.solution.timesteps[t].points;
    const std::vector<KeldaSolutionPoint>& b = unnamed.solution.timesteps[t].points;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) differing += samePoints(a[i], b[i]) ? 0 : 1;
  }
  EXPECT_EQ(differing, 0);
  ASSERT_EQ(named.traces.size(), 10u);
  for (std::size_t k = 0; k < named.traces.size(); ++k) {
    for (unsigned int t = 0; t < named.numTraceTimesteps; ++t) {
      EXPECT_TRUE(samePoints(named.traces[k][t], unnamed.traces[k][t])) << k << " " << t;
      // The extras lie in the trace beside its points, so samePoints does not cover them.
      EXPECT_TRUE(sameBits(named.traces[k].extras[t], unnamed.traces[k].extras[t]));
    }
  }

  std::ostringstream a, b, c, d;
  named.saveSolution(a, 0);
  unnamed.saveSolution(b, 0);
  named.saveTraces(c, 0);
  unnamed.saveTraces(d, 0);
  std::string namedHeader, unnamedHeader, namedTraceHeader, unnamedTraceHeader;
  // These two calls also fill the four header strings, so they must run before the header checks.
  EXPECT_EQ(body(a.str(), namedHeader), body(b.str(), unnamedHeader));
  EXPECT_EQ(body(c.str(), namedTraceHeader), body(d.str(), unnamedTraceHeader));
  const std::string tail = "\t          Value\tRiskLowState\tRiskHighState\tRiskInfValue";
  // The names and units replace only the state and decision columns; tail is common to both
  // headers.
  EXPECT_EQ(namedHeader, " Time\tstorage [hm3]\trelease [hm3]" + tail);
  EXPECT_EQ(unnamedHeader, " Time\t state_0  \t   dec_0  " + tail);
  const std::string traceTail = "\t gen_value\t   rnd_0  \tenergy_MWh\tspill_hm3\tshortfall_hm3";
  // A trace header is the solution header between "Trace" and the trace's own columns, where the
  // random variable stays rnd_0 in both models.
  EXPECT_EQ(namedTraceHeader, "Trace\t" + namedHeader + traceTail);
  EXPECT_EQ(unnamedTraceHeader, "Trace\t" + unnamedHeader + traceTail);
}

}  // namespace
