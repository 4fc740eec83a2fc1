// Accumulation policies: how the value of one stage and the value of the rest of the horizon
// combine into the value of a state (sum, product, or the largest or smallest stage value).
#ifndef KELDA_OBJECTIVE_ACCUMULATION_H
#define KELDA_OBJECTIVE_ACCUMULATION_H

#include <map>
#include <string>

#include "KeldaExport.h"

enum class ObjectiveAccumulation : int {
  Additive = 1,
  Multiplicative = 2,
  MaxStage = 3,
  MinStage = 4
};

// Lower-case document names: "additive", "multiplicative", "maxstage", "minstage". Exact lookup.
extern KELDA_EXPORT const std::map<std::string, ObjectiveAccumulation> objAccumulationFromString;

class KELDA_EXPORT ObjectiveAccumulator {
 public:
  virtual ~ObjectiveAccumulator() = default;
  // Combines a stage value with the value of the state reached at the next timestep; never fails.
  virtual double reduce(double stage, double future, double discount) const = 0;

  // Creates the accumulator of the given kind, owned by the caller. Throws std::runtime_error
  // "Objective accumulation type is not implemented." for a value outside the enumeration.
  static ObjectiveAccumulator* select(ObjectiveAccumulation a);
};

// future * discount + stage
class KELDA_EXPORT AdditiveAccumulator final : public ObjectiveAccumulator {
 public:
  double reduce(double stage, double future, double discount) const override {
    return future * discount + stage;
  }
};

// (stage * future) * discount
class KELDA_EXPORT MultiplicativeAccumulator final : public ObjectiveAccumulator {
 public:
  double reduce(double stage, double future, double discount) const override {
    return (stage * future) * discount;
  }
};

// future * discount if it is greater than stage, else stage (stage when either is NaN)
class KELDA_EXPORT MaximizeStageAccumulator final : public ObjectiveAccumulator {
 public:
  double reduce(double stage, double future, double discount) const override {
    const double d = future * discount;
    return d > stage ? d : stage;
  }
};

// future * discount if it is less than stage, else stage (stage when either is NaN)
class KELDA_EXPORT MinimizeStageAccumulator final : public ObjectiveAccumulator {
 public:
  double reduce(double stage, double future, double discount) const override {
    const double d = future * discount;
    return d < stage ? d : stage;
  }
};

#endif
