/*
 * Compiles the state and decision parsers into constraints for each timestep and tests index pairs
 * against them. The constraints hold raw pointers to grids, so the list keeps its own copies of
 * the grids and points the constraints at them again after each copy, move or compilation. A list
 * with records has to go through check before satisfied can apply them.
 */
#include "ConstraintsList.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

namespace {

const char* const kNoParser = "Must provide at least one constraint parser.";
const char* const kParserCount = "Must provide 1 or nTimesteps constraint parsers.";

// A single entry serves every timestep: with one entry, t = 7 gives entry 0. Otherwise t indexes
// directly without a range check, so it must be from 0 to size - 1.
template <class T>
const T& entryFor(const std::vector<T>& entries, int t) {
  return entries.size() == 1 ? entries[0] : entries[static_cast<std::size_t>(t)];
}

template <class T>
T& entryFor(std::vector<T>& entries, int t) {
  return entries.size() == 1 ? entries[0] : entries[static_cast<std::size_t>(t)];
}

// Points the constraints of every compiled entry at the list's own grids of that entry.
// Constraints compiled elsewhere (no grid copies held) keep the grids they refer to.
void bindToOwnGrids(ConstraintsList& list) {
  if (list.compiledStateGrids.size() == 0 || list.compiledDecisionGrids.size() == 0) return;
  for (std::vector<Constraints>* compiled : {&list.stateConstraints, &list.decisionConstraints}) {
    for (std::size_t i = 0; i < compiled->size(); ++i) {
      // The position doubles as the timestep, since compileAll built entry i from the grids of
      // timestep i.
      const int t = static_cast<int>(i);
      for (Constraint& c : (*compiled)[i].constraints) {
        c.leftGrid = c.leftIsState ? &list.compiledStateGrids[t] : &list.compiledDecisionGrids[t];
        c.rightGrid = c.rightIsState ? &list.compiledStateGrids[t] : &list.compiledDecisionGrids[t];
      }
    }
  }
}

bool hasRecords(const std::vector<ConstraintParser>& parsers) {
  for (const ConstraintParser& parser : parsers) {
    if (!parser.products.empty()) return true;
  }
  return false;
}

// The results refer to the grids passed in, so these must outlive them or the constraints must be
// bound to other grids.
std::vector<Constraints> compileAll(const std::vector<ConstraintParser>& parsers, int entries,
                                    bool onStateGrid, LinearGrids& states, LinearGrids& decisions) {
  std::vector<Constraints> compiled;
  compiled.reserve(static_cast<std::size_t>(entries));
  for (int t = 0; t < entries; ++t) {
    // A single parser is compiled again for each entry, because the grids can differ between
    // timesteps: one parser and 3 entries give three results, on grids 0, 1 and 2.
    compiled.push_back(entryFor(parsers, t).getConstraints(states[t], decisions[t], onStateGrid));
  }
  return compiled;
}

}  // namespace

ConstraintsList::ConstraintsList(const ConstraintsList& other)
    : decisionParsers(other.decisionParsers),
      stateParsers(other.stateParsers),
      decisionConstraints(other.decisionConstraints),
      stateConstraints(other.stateConstraints),
      compiledStateGrids(other.compiledStateGrids),
      compiledDecisionGrids(other.compiledDecisionGrids) {
  // The copied constraints still point at the grids of other and would dangle once it is
  // destroyed.
  bindToOwnGrids(*this);
}

ConstraintsList::ConstraintsList(ConstraintsList&& other) noexcept
    : decisionParsers(std::move(other.decisionParsers)),
      stateParsers(std::move(other.stateParsers)),
      decisionConstraints(std::move(other.decisionConstraints)),
      stateConstraints(std::move(other.stateConstraints)),
      compiledStateGrids(std::move(other.compiledStateGrids)),
      compiledDecisionGrids(std::move(other.compiledDecisionGrids)) {
  bindToOwnGrids(*this);
}

ConstraintsList& ConstraintsList::operator=(const ConstraintsList& other) {
  // The copy is completed in a temporary first, so an exception while copying leaves this list as
  // it was.
  if (this != &other) *this = ConstraintsList(other);
  return *this;
}

ConstraintsList& ConstraintsList::operator=(ConstraintsList&& other) noexcept {
  decisionParsers = std::move(other.decisionParsers);
  stateParsers = std::move(other.stateParsers);
  decisionConstraints = std::move(other.decisionConstraints);
  stateConstraints = std::move(other.stateConstraints);
  compiledStateGrids = std::move(other.compiledStateGrids);
  compiledDecisionGrids = std::move(other.compiledDecisionGrids);
  // Binding comes last, when both the constraints and the grids are in place.
  bindToOwnGrids(*this);
  return *this;
}

// State constraints are tested first and a failure there skips the decision constraints; an empty
// list on either side passes.
bool ConstraintsList::satisfied(int t, long long stateIndex, long long decisionIndex) {
  if (!stateConstraints.empty() &&
      !entryFor(stateConstraints, t).satisfied(stateIndex, decisionIndex)) {
    return false;
  }
  if (decisionConstraints.empty()) return true;
  return entryFor(decisionConstraints, t).satisfied(stateIndex, decisionIndex);
}

bool ConstraintsList::compiled() const {
  if (!stateConstraints.empty() || !decisionConstraints.empty()) return true;
  // Without records there is nothing to compile, so such a list counts as compiled even before
  // check has run.
  return !hasRecords(stateParsers) && !hasRecords(decisionParsers);
}

// With 12 timesteps, counts of 1 and 12 pass, 5 throws the count message and 0 the one for a
// missing parser.
void ConstraintsList::sizeCheck(int nTimesteps, int count) const {
  if (count <= 0) throw std::runtime_error(kNoParser);
  if (count != nTimesteps && count != 1) throw std::runtime_error(kParserCount);
}

void ConstraintsList::check(int nTimesteps, const LinearGrids& stateGrids,
                            const LinearGrids& decisionGrids) {
  sizeCheck(nTimesteps, static_cast<int>(decisionParsers.size()));
  sizeCheck(nTimesteps, static_cast<int>(stateParsers.size()));
  stateGrids.check(nTimesteps);
  decisionGrids.check(nTimesteps);

  // One entry can stand for all timesteps only if both parsers and both grids are shared; one
  // parser with 12 state grids still needs 12 entries.
  const bool single = stateParsers.size() == 1 && decisionParsers.size() == 1 &&
                      stateGrids.size() == 1 && decisionGrids.size() == 1;
  const int entries = single ? 1 : nTimesteps;
  if (!hasRecords(stateParsers) && !hasRecords(decisionParsers)) {
    // Nothing to compile, and no grids to keep.
    stateConstraints.assign(static_cast<std::size_t>(entries), Constraints());
    decisionConstraints.assign(static_cast<std::size_t>(entries), Constraints());
    compiledStateGrids = LinearGrids();
    compiledDecisionGrids = LinearGrids();
    return;
  }
  // Compiling works on local copies, so if a parser throws, the previous constraints and grids
  // stay intact.
  LinearGrids states = stateGrids;
  LinearGrids decisions = decisionGrids;
  std::vector<Constraints> compiledStates =
      compileAll(stateParsers, entries, true, states, decisions);
  std::vector<Constraints> compiledDecisions =
      compileAll(decisionParsers, entries, false, states, decisions);

  stateConstraints = std::move(compiledStates);
  decisionConstraints = std::move(compiledDecisions);
  compiledStateGrids = std::move(states);
  compiledDecisionGrids = std::move(decisions);
  // Until this call the constraints refer to the local grids, which end with this function.
  bindToOwnGrids(*this);
}
