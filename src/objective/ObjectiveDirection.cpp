/*
 * Turns a direction name into its enum value, and that value into a newly allocated minimizer or
 * maximizer.
 */
#include "ObjectiveDirection.h"

#include <stdexcept>

namespace {

const char* const kUnknownDirection = "Objective direction type is not implemented.";

}  // namespace

const std::map<std::string, ObjectiveDirection> objDirectionFromString = {
    {"minimum", ObjectiveDirection::Minimum},
    {"maximum", ObjectiveDirection::Maximum},
};

ObjectiveDirector* ObjectiveDirector::select(ObjectiveDirection d) {
  switch (d) {
    case ObjectiveDirection::Minimum: return new ObjectiveMinimizer();
    case ObjectiveDirection::Maximum: return new ObjectiveMaximizer();
  }
  // An enum can hold a value that matches no case; it ends here.
  throw std::runtime_error(kUnknownDirection);
}
