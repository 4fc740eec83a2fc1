/*
 * Maps tie names to enum values, creates the matching tie breaker and defines how each one chooses
 * between two tied points. A breaker overwrites best when the candidate wins and leaves it alone
 * otherwise. It also sets tieSettled on every call, to true only in TieBreakerFirst.
 */
#include "ObjectiveTie.h"

#include <stdexcept>
#include <type_traits>
#include <vector>

#include "KeldaModel.h"

namespace {

const char* const kUnknownTie = "Objective tie type is not implemented.";

double sum(const std::vector<double>& values) {
  double total = 0.0;
  for (double v : values) total += v;
  return total;
}

}  // namespace

const std::map<std::string, ObjectiveTie> objTieFromString = {
    {"first", ObjectiveTie::First},
    {"last", ObjectiveTie::Last},
    {"highdecision", ObjectiveTie::HighDecision},
    {"lowdecision", ObjectiveTie::LowDecision},
    {"highstate", ObjectiveTie::HighState},
    {"lowstate", ObjectiveTie::LowState},
};

ObjectiveTieBreaker* ObjectiveTieBreaker::select(ObjectiveTie t) {
  ObjectiveTieBreaker* breaker = nullptr;
  // The callback receives an object of the chosen kind by const reference, so decay strips both
  // qualifiers to name the plain type for new.
  const bool known = kelda_detail::withTieBreaker(
      t, [&](const auto& kind) { breaker = new std::decay_t<decltype(kind)>(); });
  if (!known) throw std::runtime_error(kUnknownTie);
  return breaker;
}

void TieBreakerFirst::breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                               bool* tieSettled) const {
  *tieSettled = true;
  // The candidate replaces best here just as in TieBreakerLast; only the flag differs.
  best = candidate;
}

void TieBreakerLast::breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                              bool* tieSettled) const {
  *tieSettled = false;
  best = candidate;
}

void TieBreakerHighDecision::breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                                      bool* tieSettled) const {
  *tieSettled = false;
  // Sums are compared strictly, so equal ones keep best: decisions {1, 4} and {2, 3} both total 5,
  // and the candidate is not taken.
  if (sum(candidate.decision) > sum(best.decision)) best = candidate;
}

void TieBreakerLowDecision::breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                                     bool* tieSettled) const {
  *tieSettled = false;
  if (sum(best.decision) > sum(candidate.decision)) best = candidate;
}

void TieBreakerHighState::breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                                   bool* tieSettled) const {
  *tieSettled = false;
  // The state compared is the next one, after snapping, not the point's own state.
  if (sum(candidate.next.snappedValues) > sum(best.next.snappedValues)) best = candidate;
}

void TieBreakerLowState::breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                                  bool* tieSettled) const {
  *tieSettled = false;
  if (sum(best.next.snappedValues) > sum(candidate.next.snappedValues)) best = candidate;
}
