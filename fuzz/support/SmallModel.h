// The small model whose solution table the solution readers are fuzzed with: two timesteps, two
// state variables of 3 and 2 points (6 rows per timestep), one decision variable of 3 points and
// one random variable of two realisations. The seed maker solves it to write the seed texts.
#ifndef KELDA_FUZZ_SMALL_MODEL_H
#define KELDA_FUZZ_SMALL_MODEL_H

#include <string>
#include <vector>

#include "KeldaModel.h"

inline const char* smallModelDocument() {
  return R"(<?xml version="1.0"?>
<keldadef accumulation="Additive" direction="Maximum" tie="First">
  <NumTimesteps>2</NumTimesteps>
  <States>
    <LinearSpace min="0" max="2" n="3"/>
    <LinearSpace min="0" max="1" n="2"/>
  </States>
  <Decisions>
    <LinearSpace min="0" max="1" n="3" le="s0"/>
  </Decisions>
  <NumRandomVars>1</NumRandomVars>
  <RandomVar>
    <Set>0 1</Set>
    <Probabilities>0.25 0.75</Probabilities>
  </RandomVar>
  <Discount>0.9</Discount>
  <SalvageValue>1.5</SalvageValue>
</keldadef>
)";
}

// The small model, read from its document, with its solution table sized.
inline KeldaModel smallModel() {
  std::string text = smallModelDocument();
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return KeldaModel::fromString(buffer.data());
}

#endif
