// The evaluator of an expression program: one muparser Parser per expression, every one bound to
// the values of this evaluator, so that an evaluator serves one thread only and each copy of a
// process builds its own. Compiled once when it is built; evaluating allocates nothing.
#ifndef KELDA_SRC_EXPRESSIONS_EXPRESSION_KERNELS_H
#define KELDA_SRC_EXPRESSIONS_EXPRESSION_KERNELS_H

#include <memory>
#include <muParser.h>
#include <string>
#include <vector>

#include "expressions/ExpressionProgram.h"

namespace kelda_internal {

class ExpressionKernels {
 public:
  // Binds and compiles every expression of the program, which must outlive the evaluator.
  // Throws mu::ParserError for an expression that does not compile (the reader has refused
  // those before).
  explicit ExpressionKernels(const ExpressionProgram& program);
  ExpressionKernels(const ExpressionKernels&) = delete;
  ExpressionKernels& operator=(const ExpressionKernels&) = delete;

  // Sets t and the state, decision and random values (random null for none) that the
  // expressions read next.
  void load(int t, const double* state, const double* decision, const double* random);
  // Whether every constraint and the feasibility condition hold (are not 0) at the values loaded.
  bool admissible();
  // Writes the next state of the values loaded, one value per Next expression.
  void nextState(double* next);
  // The stage value of the values loaded with the next state given.
  double stage(const double* next);
  // The salvage value of the state at timestep t: the Salvage expression's.
  double salvage(int t, const double* state);

 private:
  // Binds every name the kind may read into parser and compiles text in it.
  std::unique_ptr<mu::Parser> compile(const std::string& text, unsigned reads);
  void setTimestep(int t);

  const ExpressionProgram& program_;
  // The values the parsers read: t, the states, decisions, random values, next states and the
  // tables' values at t, in that order; never resized once bound.
  std::vector<double> values_;
  std::size_t states_ = 0, decisions_ = 0, randoms_ = 0, nexts_ = 0, tables_ = 0;
  int loadedTimestep_ = -1;
  std::vector<std::unique_ptr<mu::Parser>> next_;
  std::vector<std::unique_ptr<mu::Parser>> constraints_;
  std::unique_ptr<mu::Parser> feasible_;
  std::unique_ptr<mu::Parser> stage_;
  std::unique_ptr<mu::Parser> salvage_;
};

// Binds the names that an expression of the kind (reads) may use into parser, reading the values
// at values (laid out as ExpressionKernels' are).
void bindNames(mu::Parser& parser, const ExpressionProgram& program, unsigned reads,
               double* values);

}  // namespace kelda_internal

#endif
