/*
 * Keeps a list of value sets and numbers the combinations of their values with one flat 64-bit
 * index. The constructor, addSets and fromXML all add through addSet, which refuses a set that is
 * empty or would overflow the index before it changes anything, then has _updateCardinality
 * rebuild the element count and the strides.
 */
#include "CartesianProduct.h"

#include <cstddef>
#include <stdexcept>
#include <string>

#include <rapidxml/rapidxml.hpp>

#include "KeldaUtils.h"

namespace {

const char* const kEmptySet = "A set of a Cartesian product must hold at least one value.";
const char* const kTooManyElements =
    "The product of the set sizes is too large for a 64-bit flat index.";
const char* const kSetWithoutNumbers = "Set ";
const char* const kSetWithoutNumbersEnd = " of a product element holds no numbers.";

}  // namespace

CartesianProduct::CartesianProduct(const std::vector<std::vector<double>>& sets) {
  addSets(sets);
}

void CartesianProduct::addSet(const std::vector<double>& set) {
  if (set.empty()) throw std::runtime_error(kEmptySet);
  long long grown = 0;
  // An empty product has cardinality 0, so the first set is multiplied by 1 instead.
  if (__builtin_mul_overflow(sets.empty() ? 1LL : cardinality, static_cast<long long>(set.size()),
                             &grown)) {
    throw std::runtime_error(kTooManyElements);
  }
  ++numSets;
  sets.push_back(set);
  scratchIndices.resize(static_cast<std::size_t>(numSets));
  _updateCardinality();
}

void CartesianProduct::addSets(const std::vector<std::vector<double>>& newSets) {
  for (const std::vector<double>& set : newSets) addSet(set);
}

void CartesianProduct::_updateCardinality() {
  if (sets.empty()) {
    cardinality = 0;
    strides.clear();
    return;
  }
  cardinality = 1;
  for (const std::vector<double>& set : sets) cardinality *= static_cast<long long>(set.size());
  strides.resize(sets.size());
  // Each stride is the product of the sizes of the later sets, so the last set varies fastest:
  // sizes 2, 3 and 4 give cardinality 24 and strides 12, 4 and 1.
  long long running = cardinality;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    running /= static_cast<long long>(sets[i].size());
    strides[i] = running;
  }
}

// Compares set sizes only; the values may differ.
bool CartesianProduct::sameShape(const CartesianProduct& other) const {
  if (numSets != other.numSets) return false;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (sets[i].size() != other.sets[i].size()) return false;
  }
  return true;
}

CartesianProduct CartesianProduct::fromXML(rapidxml::xml_node<char>* node) {
  CartesianProduct product;
  int position = 0;
  // The false asks for case-insensitive matching, so set and SET count too; document order becomes
  // set order.
  for (rapidxml::xml_node<char>* set = node->first_node("Set", 3, false); set != nullptr;
       set = set->next_sibling("Set", 3, false), ++position) {
    const std::vector<double> values = toDbls(std::string(set->value(), set->value_size()));
    if (values.empty()) {
      throw std::runtime_error(kSetWithoutNumbers + std::to_string(position) +
                               kSetWithoutNumbersEnd);
    }
    product.addSet(values);
  }
  return product;
}
