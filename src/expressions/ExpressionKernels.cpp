/*
 * Evaluates the expressions of a program with muParser, one parser per expression, all reading
 * their variables from one shared array of doubles. The constructor sizes that array and compiles
 * the texts against addresses inside it. A caller then loads a timestep, state, decision and
 * random values, and asks for admissibility, the next state and the stage value, which also needs
 * the next state passed back in. Since the calls communicate through the array, their order
 * matters and one object serves one thread at a time.
 */
#include "expressions/ExpressionKernels.h"

#include <cmath>
#include <cstddef>

#include "util/Messages.h"

namespace kelda_internal {

namespace {

// Defines name to read *value when the name is not empty.
void defineVar(mu::Parser& parser, const std::string& name, double* value) {
  if (!name.empty()) parser.DefineVar(name, value);
}

// Defines the numbered name prefix<k> and the variable's own name for each variable of a kind,
// reading values[k].
void defineVariables(mu::Parser& parser, const std::vector<std::string>& names,
                     const std::string& prefix, double* values) {
  // Both names point at the same slot, so an expression may mix them freely.
  for (std::size_t k = 0; k < names.size(); ++k) {
    defineVar(parser, prefix + std::to_string(k), values + k);
    defineVar(parser, names[k], values + k);
  }
}

double floorOf(double x) {
  return std::floor(x);
}
double ceilOf(double x) {
  return std::ceil(x);
}
// The result takes the sign of x, as fmod does: mod(-7, 3) is -1, not 2.
double modOf(double x, double y) {
  return std::fmod(x, y);
}

}  // namespace

// Lists the names that bindNames would define as variables and constants for the same reads, so
// the two must change together. The timestep and the constants are included whatever the flags
// say.
std::vector<std::string> namesOf(const ExpressionProgram& program, unsigned reads) {
  std::vector<std::string> names = {"t"};
  auto add = [&](const std::vector<std::string>& list, const std::string& prefix) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      names.push_back(prefix + std::to_string(k));
      if (!list[k].empty()) names.push_back(list[k]);
    }
  };
  if (reads & kReadsState) add(program.stateNames, "s");
  if (reads & kReadsDecision) add(program.decisionNames, "d");
  if (reads & kReadsRandom) add(program.randomNames, "r");
  if (reads & kReadsNext) {
    for (std::size_t k = 0; k < program.stateNames.size(); ++k) {
      names.push_back(kExprNextPrefix + ("s" + std::to_string(k)));
      if (!program.stateNames[k].empty()) names.push_back(kExprNextPrefix + program.stateNames[k]);
    }
  }
  for (const auto& c : program.constants) names.push_back(c.first);
  if (reads & kReadsTables) {
    for (const auto& table : program.tables) names.push_back(table.first);
  }
  return names;
}

void bindNames(mu::Parser& parser, const ExpressionProgram& program, unsigned reads,
               double* values) {
  // The slots lie in the order t, states, decisions, randoms, next states, tables. With 2 states,
  // 1 decision, 1 random variable and 1 table, t is slot 0, the states 1 and 2, the decision 3,
  // the random 4, the next states 5 and 6, and the table 7. The constructor, setTimestep, load and
  // stage compute the same offsets.
  const std::size_t states = program.stateNames.size();
  const std::size_t decisions = program.decisionNames.size();
  const std::size_t randoms = program.randomNames.size();
  double* state = values + 1;
  double* decision = state + states;
  double* random = decision + decisions;
  double* next = random + randoms;
  double* tables = next + states;
  // Without muparser's optimizer the byte code computes each operation as written, in the order
  // written (the optimizer would fold 2 * x / 3 into x * (2 / 3)), as compiled C++ does.
  parser.EnableOptimizer(false);
  parser.DefineVar("t", values);
  parser.DefineFun("floor", floorOf);
  parser.DefineFun("ceil", ceilOf);
  parser.DefineFun("mod", modOf);
  if (reads & kReadsState) defineVariables(parser, program.stateNames, "s", state);
  if (reads & kReadsDecision) defineVariables(parser, program.decisionNames, "d", decision);
  if (reads & kReadsRandom) defineVariables(parser, program.randomNames, "r", random);
  if (reads & kReadsNext) {
    std::vector<std::string> nextNames;
    for (const std::string& name : program.stateNames) {
      // An unnamed state stays empty so that defineVar skips it; the prefix alone must not become
      // a name.
      nextNames.push_back(name.empty() ? name : kExprNextPrefix + name);
    }
    defineVariables(parser, nextNames, kExprNextPrefix + std::string("s"), next);
  }
  for (const auto& c : program.constants) parser.DefineConst(c.first, c.second);
  if (reads & kReadsTables) {
    for (std::size_t k = 0; k < program.tables.size(); ++k) {
      parser.DefineVar(program.tables[k].first, tables + k);
    }
  }
}

ExpressionKernels::ExpressionKernels(const ExpressionProgram& program)
    : program_(program),
      states_(program.stateNames.size()),
      decisions_(program.decisionNames.size()),
      randoms_(program.randomNames.size()),
      nexts_(program.stateNames.size()),
      tables_(program.tables.size()) {
  // Sized before the first compile and never resized afterwards, because the parsers keep pointers
  // into this storage.
  values_.assign(1 + states_ + decisions_ + randoms_ + nexts_ + tables_, 0.0);
  for (const std::string& text : program.next) next_.push_back(compile(text, kNextReads));
  for (const std::string& text : program.constraints) {
    constraints_.push_back(compile(text, kConstraintReads));
  }
  // An absent expression leaves its parser null, which admissible takes as no restriction.
  if (!program.feasible.empty()) feasible_ = compile(program.feasible, kNextReads);
  if (!program.stage.empty()) stage_ = compile(program.stage, kStageReads);
  if (!program.salvage.empty()) salvage_ = compile(program.salvage, kSalvageReads);
}

std::unique_ptr<mu::Parser> ExpressionKernels::compile(const std::string& text, unsigned reads) {
  auto parser = std::make_unique<mu::Parser>();
  bindNames(*parser, program_, reads, values_.data());
  parser->SetExpr(text);
  // The first evaluation turns the text into the parser's byte code, here rather than on the
  // thread that evaluates first.
  parser->Eval();
  return parser;
}

void ExpressionKernels::setTimestep(int t) {
  // Repeated calls for one timestep skip the table copies. This relies on slot 0 and the table
  // slots still belonging to loadedTimestep_.
  if (t == loadedTimestep_) return;
  loadedTimestep_ = t;
  values_[0] = static_cast<double>(t);
  double* tables = values_.data() + 1 + states_ + decisions_ + randoms_ + nexts_;
  for (std::size_t k = 0; k < tables_; ++k) {
    const std::vector<double>& table = program_.tables[k].second;
    // Timesteps past the end wrap around: in a table of 12 values, timestep 14 reads entry 2.
    tables[k] = table[static_cast<std::size_t>(t) % table.size()];
  }
}

void ExpressionKernels::load(int t, const double* state, const double* decision,
                             const double* random) {
  setTimestep(t);
  double* v = values_.data() + 1;
  for (std::size_t k = 0; k < states_; ++k) v[k] = state[k];
  v += states_;
  for (std::size_t k = 0; k < decisions_; ++k) v[k] = decision[k];
  v += decisions_;
  // A null random leaves the random slots with their earlier values, so expressions evaluated next
  // should not depend on them.
  if (random != nullptr) {
    for (std::size_t k = 0; k < randoms_; ++k) v[k] = random[k];
  }
}

// Works on the values of the last load and stops at the first constraint that gives 0. Any other
// result counts as true, NaN included, since NaN does not compare equal to 0.
bool ExpressionKernels::admissible() {
  for (const auto& constraint : constraints_) {
    if (constraint->Eval() == 0.0) return false;
  }
  return feasible_ == nullptr || feasible_->Eval() != 0.0;
}

void ExpressionKernels::nextState(double* next) {
  // Results go to the caller's array and not to the state slots, so later expressions still read
  // the current state.
  for (std::size_t k = 0; k < next_.size(); ++k) next[k] = next_[k]->Eval();
}

// Copies next into its slots before evaluating; t, state, decision, random and table values come
// from the preceding load.
double ExpressionKernels::stage(const double* next) {
  double* v = values_.data() + 1 + states_ + decisions_ + randoms_;
  for (std::size_t k = 0; k < nexts_; ++k) v[k] = next[k];
  return stage_->Eval();
}

double ExpressionKernels::salvage(int t, const double* state) {
  values_[0] = static_cast<double>(t);
  // Slot 0 changes here without the tables, so the cached timestep is dropped. Otherwise load(3),
  // salvage(4), load(3) would return early in setTimestep and leave t at 4. The state slots are
  // overwritten too, so load must run again before the other expressions.
  loadedTimestep_ = -1;
  double* v = values_.data() + 1;
  for (std::size_t k = 0; k < states_; ++k) v[k] = state[k];
  return salvage_->Eval();
}

}  // namespace kelda_internal
