#include "ObjectiveTie.h"

#include <stdexcept>
#include <vector>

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
  switch (t) {
    case ObjectiveTie::First: return new TieBreakerFirst();
    case ObjectiveTie::Last: return new TieBreakerLast();
    case ObjectiveTie::HighDecision: return new TieBreakerHighDecision();
    case ObjectiveTie::LowDecision: return new TieBreakerLowDecision();
    case ObjectiveTie::HighState: return new TieBreakerHighState();
    case ObjectiveTie::LowState: return new TieBreakerLowState();
  }
  throw std::runtime_error(kUnknownTie);
}

void TieBreakerFirst::breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                               bool* tieSettled) const {
  *tieSettled = true;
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
  if (sum(candidate.next.snappedValues) > sum(best.next.snappedValues)) best = candidate;
}

void TieBreakerLowState::breakTie(KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                                  bool* tieSettled) const {
  *tieSettled = false;
  if (sum(best.next.snappedValues) > sum(candidate.next.snappedValues)) best = candidate;
}
