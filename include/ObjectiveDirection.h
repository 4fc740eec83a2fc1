// Direction policies: whether the objective is minimised or maximised, whether a candidate point
// beats the best so far, and the worst value that marks infeasible points and stages.
#ifndef KELDA_OBJECTIVE_DIRECTION_H
#define KELDA_OBJECTIVE_DIRECTION_H

#include <limits>
#include <map>
#include <string>

#include "KeldaExport.h"
#include "KeldaSolutionPoint.h"

enum class ObjectiveDirection : int { Minimum = 1, Maximum = 2 };

// Lower-case document names: "minimum", "maximum". Exact lookup.
extern KELDA_EXPORT const std::map<std::string, ObjectiveDirection> objDirectionFromString;

class KELDA_EXPORT ObjectiveDirector {
 public:
  // The value that marks an infeasible point or stage in this direction. Set by each policy.
  double worstValue = 0.0;

  explicit ObjectiveDirector(double worst) : worstValue(worst) {}
  virtual ~ObjectiveDirector() = default;
  // Copies candidate into best and clears *tieSettled when candidate is strictly better; a NaN
  // candidate never wins, and a NaN best is never replaced.
  virtual void choose(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                      bool* tieSettled) const = 0;

  // Creates the director of the given kind, owned by the caller. Throws std::runtime_error
  // "Objective direction type is not implemented." for a value outside the enumeration.
  static ObjectiveDirector* select(ObjectiveDirection d);
};

// best = candidate when best.value > candidate.value; worst value +1.7976931348623157e308
class KELDA_EXPORT ObjectiveMinimizer final : public ObjectiveDirector {
 public:
  ObjectiveMinimizer() : ObjectiveDirector(std::numeric_limits<double>::max()) {}
  void choose(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
              bool* tieSettled) const override {
    if (best.value > candidate.value) {
      best = candidate;
      *tieSettled = false;
    }
  }
};

// best = candidate when candidate.value > best.value; worst value -1.7976931348623157e308
class KELDA_EXPORT ObjectiveMaximizer final : public ObjectiveDirector {
 public:
  ObjectiveMaximizer() : ObjectiveDirector(-std::numeric_limits<double>::max()) {}
  void choose(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
              bool* tieSettled) const override {
    if (candidate.value > best.value) {
      best = candidate;
      *tieSettled = false;
    }
  }
};

#endif
