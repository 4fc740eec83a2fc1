/*
 * Turns an accumulation name into its enum value and an enum value into the accumulator object
 * that implements it. A new kind needs both a map entry and a switch case.
 */
#include "ObjectiveAccumulation.h"

#include <stdexcept>

namespace {

const char* const kUnknownAccumulation = "Objective accumulation type is not implemented.";

}  // namespace

const std::map<std::string, ObjectiveAccumulation> objAccumulationFromString = {
    {"additive", ObjectiveAccumulation::Additive},
    {"multiplicative", ObjectiveAccumulation::Multiplicative},
    {"maxstage", ObjectiveAccumulation::MaxStage},
    {"minstage", ObjectiveAccumulation::MinStage},
};

// Each call allocates a new object and keeps no pointer to it.
ObjectiveAccumulator* ObjectiveAccumulator::select(ObjectiveAccumulation a) {
  switch (a) {
    case ObjectiveAccumulation::Additive: return new AdditiveAccumulator();
    case ObjectiveAccumulation::Multiplicative: return new MultiplicativeAccumulator();
    case ObjectiveAccumulation::MaxStage: return new MaximizeStageAccumulator();
    case ObjectiveAccumulation::MinStage: return new MinimizeStageAccumulator();
  }
  // Reached only by a value that matches no case.
  throw std::runtime_error(kUnknownAccumulation);
}
