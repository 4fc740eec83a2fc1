/*
 * Checks the plain timeseries, a table with one row per timestep and one column per variable. The
 * first test follows a series through growing and clearing; the others read it from XML, where
 * each Set element lists one variable over time and so becomes a column.
 */
#include "Timeseries.h"

#include <gtest/gtest.h>

#include "support/Messages.h"
#include "support/Xml.h"

namespace {

TEST(TimeseriesTest, ResizeKeepsOldRowsAndTheirLengths) {
  Timeseries t;
  EXPECT_EQ(t.size(), 0);
  t.resize(2, 3);
  EXPECT_EQ(t.rows, (std::vector<std::vector<double>>{{0, 0, 0}, {0, 0, 0}}));
  t[1][2] = 5;
  // Only the two added rows get the new width 1; the old rows keep their three values. getNumVars
  // reports the width last asked for, so it need not match the length of every row.
  t.resize(4, 1);
  EXPECT_EQ(t.rows, (std::vector<std::vector<double>>{{0, 0, 0}, {0, 0, 5}, {0}, {0}}));
  EXPECT_EQ(t.getNumVars(), 1);
  EXPECT_EQ(t.getNumTimesteps(), 4);
  t.resize(0, 2);
  EXPECT_TRUE(t.rows.empty());
  EXPECT_EQ(t.size(), 0);
}

TEST(TimeseriesTest, FromXmlTransposesSetColumns) {
  // Element names match without regard to case, and other elements such as x are skipped. The
  // first Set fixes the number of timesteps at 3, so the fourth value of the second Set is
  // dropped.
  XmlDocument doc("<r><Set>5 6 7</Set><x>9</x><SET>1 2 3 4</SET></r>");
  Timeseries t = Timeseries::fromXML(doc.root());
  EXPECT_EQ(t.rows, (std::vector<std::vector<double>>{{5, 1}, {6, 2}, {7, 3}}));
  EXPECT_EQ(t.getNumTimesteps(), 3);
  EXPECT_EQ(t.getNumVars(), 2);
}

TEST(TimeseriesTest, FromXmlSingleSetAndNoSet) {
  XmlDocument one("<r><Set>1 2 3 4</Set></r>");
  EXPECT_EQ(Timeseries::fromXML(one.root()).rows,
            (std::vector<std::vector<double>>{{1}, {2}, {3}, {4}}));
  // Without a Set element the result is an empty series with zero variables, not an error.
  XmlDocument none("<r><Probabilities>1</Probabilities></r>");
  Timeseries empty = Timeseries::fromXML(none.root());
  EXPECT_EQ(empty.getNumTimesteps(), 0);
  EXPECT_EQ(empty.getNumVars(), 0);
}

TEST(TimeseriesTest, FromXmlRefusesALaterShorterSet) {
  // Sets are numbered from 0 in the message, so the third one is Set 2. A longer later Set is cut,
  // but a shorter one would leave timesteps without a value and is refused.
  XmlDocument doc("<r><Set>1 2 3</Set><Set>4 5 6</Set><Set>7</Set></r>");
  EXPECT_EQ(runtimeErrorOf([&] { Timeseries::fromXML(doc.root()); }),
            "Set 2 holds 1 values, fewer than the first Set.");
}

}  // namespace
