// A decision process whose dynamics are written in the model definition document itself: the
// Expressions element gives the next state (one expression per state variable), a condition that
// makes a transition impossible, the stage value, the salvage value of a final state and
// constraints over arithmetic of the state and decision variables. The expressions read the
// variables by their names (or as s0, d0, r0, ...), t, the random variables, named constants and
// tables of one value per timestep (docs/expressions.md describes the language). They are
// checked when they are read and compiled once per copy of the process by muparser, whose byte
// code interprets them; they evaluate through the pure-kernel contract (PureProcess.h), so
// model.solve takes the pure loop with them, on any number of threads (each copy evaluates with
// its own parsers). compileKernels translates them into C++ compiled by the machine's compiler,
// which evaluates the same operations in the same order, several times faster.
//
//   KeldaModel model = KeldaModel::fromFile("model.xml");
//   ExpressionProcess process = ExpressionProcess::fromFile("model.xml", model);
//   process.applySalvage(model);
//   model.solve(process);
//
// A constraint that does not hold, like a Feasible condition that is 0, makes the transition
// impossible (next returns false): the decision gets the worst value, and in a random model every
// realisation counts towards RiskInfValue. Nothing an expression can say reads a file, runs a
// command or loops: the language has arithmetic, comparisons, logic, the conditional a ? b : c
// and the functions of muparser, nothing else.
#ifndef KELDA_EXPRESSION_PROCESS_H
#define KELDA_EXPRESSION_PROCESS_H

#include <cstddef>
#include <memory>
#include <string>

#include "KeldaExport.h"
#include "KeldaModel.h"
#include "PureProcess.h"

namespace kelda_internal {
struct ExpressionProgram;
class ExpressionKernels;
struct CompiledKernels;
}  // namespace kelda_internal

class KELDA_EXPORT ExpressionProcess final : public PureProcess<ExpressionProcess> {
 public:
  // The process of the Expressions element of the document at path, read for model, which was
  // read from the same document. Throws std::runtime_error "The xml file <path> does not
  // exist." for a path that names no readable file, the refusals of the expressions (each
  // "<message>\n  <element>, line <line>, column <column>: <detail>", as docs/expressions.md
  // lists them) and "The model document has no Expressions element: its dynamics are C++ or
  // Python code, which solve it." for a document without one.
  static ExpressionProcess fromFile(const char* path, const KeldaModel& model);
  // The same from the text of a document (up to its first NUL byte); a text that is not
  // well-formed throws rapidxml::parse_error (with no position).
  static ExpressionProcess fromString(const std::string& text, const KeldaModel& model);
  // True when the text of a document has an Expressions element under its keldadef root; throws
  // rapidxml::parse_error (with no position) for a text that is not well-formed.
  static bool hasExpressions(const std::string& text);

  // A copy evaluates with parsers of its own, bound to its own values.
  ExpressionProcess(const ExpressionProcess& other);
  ExpressionProcess& operator=(const ExpressionProcess& other);
  ExpressionProcess(ExpressionProcess&& other) noexcept;
  ExpressionProcess& operator=(ExpressionProcess&& other) noexcept;
  ~ExpressionProcess() override;

  // The pure kernels: false when a constraint or the Feasible condition does not hold, else
  // true with the Next expressions' values in nextState.
  bool next(int t, const double* state, const double* decision, const double* random,
            double* nextState) const;
  // The Stage expression's value, which may read the next state as next_<name> or next_s<k>.
  double stage(int t, const double* state, const double* decision, const double* random,
               const double* nextState) const;

  // The pure loop evaluates a state's points in two calls: with compiled kernels, two calls of
  // loops that the compiler has inlined the expressions into; else next and stage point by point.
  static constexpr bool batchKernels = true;
  void nextBatch(int t, double state, std::size_t count, const double* decisions,
                 const double* randoms, double* nexts, unsigned char* ok) const;
  void stageBatch(int t, double state, std::size_t count, const double* decisions,
                  const double* randoms, const double* nexts, double* values) const;

  // Translates the Next, Feasible, Constraint and Stage expressions into C++, compiles them once
  // with the machine's compiler (c++ on the path) into a shared object in folder, named by the
  // digest of the source, or loads the one compiled there before, and from then on evaluates
  // with it, in this process and in its copies. The results are those of the interpreter, bit
  // for bit: the same operations in the same order. Returns false, and the interpreter goes on
  // evaluating, when there is no compiler, the compilation fails or folder cannot be written.
  bool compileKernels(const std::string& folder);
  // True when compiled kernels evaluate (compileKernels succeeded). False by default.
  bool compiled() const { return nextKernel_ != nullptr; }

  // True when the document gives a Salvage expression.
  bool hasSalvage() const;
  // Writes the Salvage expression's value of every state of the final timestep into model's
  // solution table (sized already), in place of the SalvageValue; changes nothing without a
  // Salvage expression.
  void applySalvage(KeldaModel& model) const;

 private:
  explicit ExpressionProcess(std::shared_ptr<const kelda_internal::ExpressionProgram> program);

  std::shared_ptr<const kelda_internal::ExpressionProgram> program_;
  std::unique_ptr<kelda_internal::ExpressionKernels> kernels_;
  // The compiled kernels, shared by the copies; null while the interpreter evaluates.
  std::shared_ptr<const kelda_internal::CompiledKernels> compiled_;
  int (*nextKernel_)(int, const double*, const double*, const double*, double*) = nullptr;
  double (*stageKernel_)(int, const double*, const double*, const double*, const double*) = nullptr;
  void (*nextBatchKernel_)(int, double, unsigned long, const double*, const double*, double*,
                           unsigned char*) = nullptr;
  void (*stageBatchKernel_)(int, double, unsigned long, const double*, const double*,
                            const double*, double*) = nullptr;
};

#endif
