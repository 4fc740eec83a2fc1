// The expressions of a model definition document as the evaluator binds them: the names they may
// read and the texts of the transition, the feasibility condition, the stage value, the salvage
// value and the constraints, read and checked from the document's Expressions element. Internal
// to kelda.
#ifndef KELDA_SRC_EXPRESSIONS_EXPRESSION_PROGRAM_H
#define KELDA_SRC_EXPRESSIONS_EXPRESSION_PROGRAM_H

#include <string>
#include <utility>
#include <vector>

class KeldaModel;

namespace kelda_internal {

// What one kind of expression may read, as a set of flags.
enum ExpressionReads : unsigned {
  kReadsState = 1u,
  kReadsDecision = 2u,
  kReadsRandom = 4u,
  kReadsNext = 8u,
  kReadsTables = 16u,
};

// The reads of the expressions of each kind: Next and Feasible, Stage, Constraint, Salvage.
constexpr unsigned kNextReads = kReadsState | kReadsDecision | kReadsRandom | kReadsTables;
constexpr unsigned kStageReads = kNextReads | kReadsNext;
constexpr unsigned kConstraintReads = kReadsState | kReadsDecision | kReadsTables;
constexpr unsigned kSalvageReads = kReadsState;

struct ExpressionProgram {
  // The names of the state, decision and random variables, one per variable in order; a
  // variable without a name of the expression form has an empty one (its numbered name s<k>,
  // d<k> or r<k> reads it all the same).
  std::vector<std::string> stateNames;
  std::vector<std::string> decisionNames;
  std::vector<std::string> randomNames;
  // The named constants in document order, each with its value.
  std::vector<std::pair<std::string, double>> constants;
  // The named tables, each with one value per timestep.
  std::vector<std::pair<std::string, std::vector<double>>> tables;
  // One expression per next-state variable, in order.
  std::vector<std::string> next;
  // The condition under which the transition is possible (non-zero); empty for always.
  std::string feasible;
  // The stage value.
  std::string stage;
  // The value of a state at the end of the horizon; empty for the model's SalvageValue.
  std::string salvage;
  // The conditions a decision must meet at a state (each non-zero) to be admissible.
  std::vector<std::string> constraints;
};

// Every name an expression of the kind (its reads) can use, in the order the evaluator binds
// them: t, the numbered and named variables, the constants and the tables.
std::vector<std::string> namesOf(const ExpressionProgram& program, unsigned reads);

// The program of the Expressions element of the document text, read for model (read from the
// same text); hasExpressions false, and the program empty, for a document without one. Throws
// std::runtime_error with the refusals of the catalogue (util/Messages.h), located at the element,
// line and column at fault, with the nearest known name for an unknown one.
ExpressionProgram readExpressionProgram(const std::string& text, const KeldaModel& model,
                                        bool& hasExpressions);

}  // namespace kelda_internal

#endif
