// Fuzzes the RandomVar reader: the input is parsed as an XML document and its first element read
// with ProbabilityWeightedSet::fromXML, which returns a consistent set or throws
// std::runtime_error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "ProbabilityWeightedSet.h"
#include "support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> text = terminatedCopy(data, size);
  auto document = std::make_unique<rapidxml::xml_document<char>>();
  try {
    document->parse<0>(text.data());
  } catch (const rapidxml::parse_error&) {
    return 0;
  }
  rapidxml::xml_node<char>* node = document->first_node();
  if (node == nullptr) return 0;
  try {
    const ProbabilityWeightedSet set = ProbabilityWeightedSet::fromXML(node);
    require(set.size() > 0, "an accepted set without realisations");
    require(set.probabilities.size() == static_cast<std::size_t>(set.size()),
            "an accepted set with a probability count unlike its realisations");
    for (int i = 0; i < set.size(); ++i) {
      require(set.getVar(i).size() == static_cast<std::size_t>(set.numVars),
              "a realisation of another width");
    }
    set.realize(0.0);
    set.realize(0.5);
    set.realize(1.0);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
