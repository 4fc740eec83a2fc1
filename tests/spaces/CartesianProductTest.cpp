/*
 * Checks how a product of value sets numbers its combinations: a flat index, one coordinate per
 * set, and the values those coordinates select. Most tests start from the same 2 by 3 product,
 * whose last set varies fastest, and convert between the three forms or grow the set list. Others
 * read the sets from XML or push the cardinality to the 64-bit limit. Refused additions must throw
 * with an exact message, and the tests that add sets directly also check that the product keeps
 * its previous size.
 */
#include "CartesianProduct.h"

#include <gtest/gtest.h>
#include <rapidxml/rapidxml.hpp>

#include "support/CaseNames.h"
#include "support/Messages.h"

namespace {

// A = (10, 11), B = (20, 21, 22): flat index = 3 * a + b.
CartesianProduct twoByThree() {
  return CartesianProduct({{10, 11}, {20, 21, 22}});
}

struct FlatCase {
  const char* name;
  long long flat;
  std::vector<long long> coords;
  std::vector<double> values;
};

class CartesianProductFlatTest : public ::testing::TestWithParam<FlatCase> {};

TEST_P(CartesianProductFlatTest, ConvertsBetweenTheThreeForms) {
  CartesianProduct p = twoByThree();
  const FlatCase& c = GetParam();
  // Starting at 99, which no case expects, shows that both coordinates are really written.
  std::vector<long long> coords(2, 99);
  p.getIndices(coords, c.flat);
  EXPECT_EQ(coords, c.coords);
  std::vector<double> values(2, -1.0);
  p.getElement(values, c.flat);
  EXPECT_EQ(values, c.values);
  // Looking up values by flat index leaves the decoded coordinates in the product's own scratch
  // vector, so a later lookup on the same object can overwrite them.
  EXPECT_EQ(p.scratchIndices, c.coords);
  // The way back holds only below the cardinality: flat 7 decodes to (7 / 3 mod 2, 7 mod 3) = (0,
  // 1), which encodes to 1, not 7.
  if (c.flat < p.getCardinality()) {
    EXPECT_EQ(p.getFlatIndex(c.coords), c.flat);
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExample, CartesianProductFlatTest,
    ::testing::Values(
        FlatCase{"Flat0", 0, {0, 0}, {10, 20}}, FlatCase{"Flat1", 1, {0, 1}, {10, 21}},
        FlatCase{"Flat2", 2, {0, 2}, {10, 22}}, FlatCase{"Flat3", 3, {1, 0}, {11, 20}},
        FlatCase{"Flat4", 4, {1, 1}, {11, 21}}, FlatCase{"Flat5", 5, {1, 2}, {11, 22}},
        // Past the cardinality each coordinate wraps modulo its set's size.
        FlatCase{"Flat6WrapsToTheFirst", 6, {0, 0}, {10, 20}},
        FlatCase{"Flat7WrapsToTheSecond", 7, {0, 1}, {10, 21}}),
    CaseName());

TEST(CartesianProductTest, StridesAndCardinalityFollowTheSets) {
  CartesianProduct p = twoByThree();
  EXPECT_EQ(p.getCardinality(), 6);
  EXPECT_EQ(p.numSets, 2);
  // A stride is the product of the sizes of all later sets, so the last one is 1.
  EXPECT_EQ(p.strides, (std::vector<long long>{3, 1}));
  EXPECT_EQ(p.scratchIndices.size(), 2u);

  // A set appended at the end multiplies each earlier stride by its size: 3 and 1 become 12 and 4.
  p.addSet({1, 2, 3, 4});
  EXPECT_EQ(p.getCardinality(), 24);
  EXPECT_EQ(p.strides, (std::vector<long long>{12, 4, 1}));
}

TEST(CartesianProductTest, ProductWithoutSetsIsEmpty) {
  CartesianProduct p;
  EXPECT_EQ(p.getCardinality(), 0);
  EXPECT_EQ(p.getFlatIndex({}), 0);
  std::vector<double> values;
  p.getElement(values, 0);
  // The vector type is spelled out because bare braces could also initialise the flat index of the
  // other overload.
  p.getElement(values, std::vector<long long>{});
  EXPECT_TRUE(values.empty());
  p.addSets({});
  EXPECT_EQ(p.numSets, 0);
}

TEST(CartesianProductTest, SingleSetHasStrideOne) {
  CartesianProduct p({{5, 6, 7}});
  EXPECT_EQ(p.strides, (std::vector<long long>{1}));
  EXPECT_EQ(p.getFlatIndex({2}), 2);
}

TEST(CartesianProductTest, MinusOneMarksOutsideTheProduct) {
  CartesianProduct p = twoByThree();
  // One -1 coordinate makes the whole flat index -1, wherever it stands.
  EXPECT_EQ(p.getFlatIndex({-1, 2}), -1);
  EXPECT_EQ(p.getFlatIndex({1, -1}), -1);
  std::vector<double> values(2);
  p.getElement(values, std::vector<long long>{-1, 2});
  // Unlike the flat index, values are handled per coordinate: the one at -1 reads 0.0 while the
  // other still gives its set's value, 22.
  EXPECT_EQ(values, (std::vector<double>{0.0, 22}));
}

TEST(CartesianProductTest, ConstructorEqualsAddSets) {
  CartesianProduct built;
  built.addSets({{10, 11}, {20, 21, 22}});
  CartesianProduct constructed = twoByThree();
  EXPECT_EQ(built.sets, constructed.sets);
  EXPECT_EQ(built.strides, constructed.strides);
  EXPECT_EQ(built.getCardinality(), constructed.getCardinality());
}

TEST(CartesianProductTest, KeepsValuesInGivenOrderWithDuplicates) {
  CartesianProduct p({{2, 1, 2}});
  EXPECT_EQ(p.sets[0], (std::vector<double>{2, 1, 2}));
  EXPECT_EQ(p.getCardinality(), 3);
}

TEST(CartesianProductTest, RefusesAnEmptySetAndStaysUnchanged) {
  CartesianProduct p = twoByThree();
  // The size checks below show that the refusal comes before any member checked here changes.
  EXPECT_EQ(runtimeErrorOf([&] { p.addSet({}); }),
            "A set of a Cartesian product must hold at least one value.");
  EXPECT_EQ(p.numSets, 2);
  EXPECT_EQ(p.getCardinality(), 6);
  EXPECT_EQ(p.scratchIndices.size(), 2u);
}

}  // namespace

namespace {

// Parses the document in place and reads a product from its root element.
CartesianProduct productFrom(std::string document) {
  // The parsed nodes point into the text buffer, so the by-value string must outlive every use of
  // them; it also gives the parser a private copy to modify.
  rapidxml::xml_document<> doc;
  doc.parse<0>(&document[0]);
  return CartesianProduct::fromXML(doc.first_node());
}

TEST(CartesianProductXmlTest, ReadsSetChildrenInAnyLetterCase) {
  // Only the exact element name counts, apart from case: Sets and other are skipped, and a newline
  // separates numbers as a space does.
  CartesianProduct p = productFrom(
      "<grid a='1'><Set>0 0.5 1</Set><set>10\n20</set><Sets>7</Sets><other>3</other></grid>");
  ASSERT_EQ(p.numSets, 2);
  EXPECT_EQ(p.sets[0], (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(p.sets[1], (std::vector<double>{10, 20}));
  std::vector<double> values(2);
  // With sizes 3 and 2 the strides are 2 and 1, so flat 3 is coordinates (1, 1).
  p.getElement(values, 3);
  EXPECT_EQ(values, (std::vector<double>{0.5, 20}));
}

TEST(CartesianProductXmlTest, ElementWithoutSetsIsEmpty) {
  EXPECT_EQ(productFrom("<grid><x>1</x></grid>").getCardinality(), 0);
}

TEST(CartesianProductXmlTest, KeepsDuplicates) {
  EXPECT_EQ(productFrom("<g><SET>2 1 2</SET></g>").sets[0], (std::vector<double>{2, 1, 2}));
}

TEST(CartesianProductXmlTest, RefusesASetWithoutNumbers) {
  // The number in the message is the zero-based position of the set.
  EXPECT_EQ(runtimeErrorOf([] { productFrom("<g><Set>1</Set><Set>x</Set></g>"); }),
            "Set 1 of a product element holds no numbers.");
  EXPECT_EQ(runtimeErrorOf([] { productFrom("<g><Set/></g>"); }),
            "Set 0 of a product element holds no numbers.");
}

}  // namespace

namespace {

TEST(CartesianProductTest, RefusesACardinalityBeyondA64BitIndex) {
  CartesianProduct p;
  for (int i = 0; i < 62; ++i) p.addSet({0, 1});
  EXPECT_EQ(p.getCardinality(), 1LL << 62);
  // A one-value set multiplies the cardinality by 1, so it still fits at 2^62; the next two-value
  // set would need 2^63, one more than a signed 64-bit integer holds.
  p.addSet({0});
  EXPECT_EQ(runtimeErrorOf([&] {
              p.addSet({0, 1});
            }),
            "The product of the set sizes is too large for a 64-bit flat index.");
  EXPECT_EQ(p.numSets, 63);
  EXPECT_EQ(p.getCardinality(), 1LL << 62);
}

}  // namespace
