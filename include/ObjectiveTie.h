// Tie-break policies: which of two decisions of exactly equal value a state keeps. Decisions
// are offered in increasing index order; a tie-break is asked for only while *tieSettled is false.
#ifndef KELDA_OBJECTIVE_TIE_H
#define KELDA_OBJECTIVE_TIE_H

#include <map>
#include <string>

#include "KeldaExport.h"
#include "KeldaSolutionPoint.h"

enum class ObjectiveTie : int {
  First = 1,
  Last = 2,
  HighDecision = 3,
  LowDecision = 4,
  HighState = 5,
  LowState = 6
};

// Lower-case document names: "first", "last", "highdecision", "lowdecision", "highstate",
// "lowstate". Exact lookup.
extern KELDA_EXPORT const std::map<std::string, ObjectiveTie> objTieFromString;

class KELDA_EXPORT ObjectiveTieBreaker {
 public:
  virtual ~ObjectiveTieBreaker() = default;
  // Decides between best and a candidate of equal value, copying candidate into best if it wins.
  virtual void breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                        bool* tieSettled) const = 0;

  // Creates the tie-breaker of the given kind, owned by the caller. Throws std::runtime_error
  // "Objective tie type is not implemented." for a value outside the enumeration.
  static ObjectiveTieBreaker* select(ObjectiveTie t);
};

// *tieSettled = true; best = candidate (the first tie wins, later ties are ignored)
class KELDA_EXPORT TieBreakerFirst final : public ObjectiveTieBreaker {
 public:
  void breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                bool* tieSettled) const override;
};

// *tieSettled = false; best = candidate (the last tie wins)
class KELDA_EXPORT TieBreakerLast final : public ObjectiveTieBreaker {
 public:
  void breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                bool* tieSettled) const override;
};

// *tieSettled = false; best = candidate if sum(candidate.decision) > sum(best.decision)
class KELDA_EXPORT TieBreakerHighDecision final : public ObjectiveTieBreaker {
 public:
  void breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                bool* tieSettled) const override;
};

// *tieSettled = false; best = candidate if sum(best.decision) > sum(candidate.decision)
class KELDA_EXPORT TieBreakerLowDecision final : public ObjectiveTieBreaker {
 public:
  void breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                bool* tieSettled) const override;
};

// *tieSettled = false; best = candidate if sum(candidate.next.snappedValues) >
// sum(best.next.snappedValues)
class KELDA_EXPORT TieBreakerHighState final : public ObjectiveTieBreaker {
 public:
  void breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                bool* tieSettled) const override;
};

// *tieSettled = false; best = candidate if sum(best.next.snappedValues) >
// sum(candidate.next.snappedValues)
class KELDA_EXPORT TieBreakerLowState final : public ObjectiveTieBreaker {
 public:
  void breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                bool* tieSettled) const override;
};

#endif
