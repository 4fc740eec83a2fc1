/*
 * Runs the transition, stage and salvage expressions of a model, either through the muparser
 * evaluator or through compiled functions. A process starts on the evaluator; once compileKernels
 * succeeds, next, stage and their batch forms call the function pointers instead, while salvage
 * values still come from the evaluator. The evaluator keeps the loaded values in itself, so even
 * the const methods change shared state and one process must not be used by two threads at once.
 * Copies share the program and the compiled library but build their own evaluator.
 */
#include "ExpressionProcess.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "KeldaUtils.h"
#include "expressions/ExpressionKernels.h"
#include "expressions/ExpressionProgram.h"
#include "expressions/KernelCompiler.h"
#include "expressions/KernelSource.h"
#include "model/DocumentNodes.h"
#include "util/FileContents.h"
#include "util/MemoryBudget.h"
#include "util/Messages.h"

using kelda_internal::ExpressionKernels;
using kelda_internal::ExpressionProgram;

ExpressionProcess::ExpressionProcess(std::shared_ptr<const ExpressionProgram> program)
    : program_(std::move(program)), kernels_(std::make_unique<ExpressionKernels>(*program_)) {}

// The parsers are bound to the addresses of their own evaluator's values, so a copy builds a new
// evaluator instead of sharing one. The raw kernel pointers can be copied because compiled_ goes
// with them and keeps the library they point into loaded.
ExpressionProcess::ExpressionProcess(const ExpressionProcess& other)
    : PureProcess<ExpressionProcess>(other),
      program_(other.program_),
      kernels_(std::make_unique<ExpressionKernels>(*program_)),
      compiled_(other.compiled_),
      nextKernel_(other.nextKernel_),
      stageKernel_(other.stageKernel_),
      nextBatchKernel_(other.nextBatchKernel_),
      stageBatchKernel_(other.stageBatchKernel_) {}

// Follows the copy constructor: shared program and library, fresh evaluator.
ExpressionProcess& ExpressionProcess::operator=(const ExpressionProcess& other) {
  if (this == &other) return *this;
  PureProcess<ExpressionProcess>::operator=(other);
  program_ = other.program_;
  // The evaluator holds a reference to the program, so it is built after program_ has been
  // replaced.
  kernels_ = std::make_unique<ExpressionKernels>(*program_);
  compiled_ = other.compiled_;
  nextKernel_ = other.nextKernel_;
  stageKernel_ = other.stageKernel_;
  nextBatchKernel_ = other.nextBatchKernel_;
  stageBatchKernel_ = other.stageBatchKernel_;
  return *this;
}

// A moved-from process has neither program nor evaluator left; it may be assigned to or destroyed,
// but not evaluated or copied.
ExpressionProcess::ExpressionProcess(ExpressionProcess&& other) noexcept = default;
ExpressionProcess& ExpressionProcess::operator=(ExpressionProcess&& other) noexcept = default;
ExpressionProcess::~ExpressionProcess() = default;

ExpressionProcess ExpressionProcess::fromString(const std::string& text, const KeldaModel& model) {
  bool has = false;
  auto program =
      std::make_shared<ExpressionProgram>(kelda_internal::readExpressionProgram(text, model, has));
  // A document without an Expressions element is refused here, so a process made from text has a
  // program that was read from one.
  if (!has) throw std::runtime_error(kKeldaNoExpressions);
  return ExpressionProcess(std::move(program));
}

ExpressionProcess ExpressionProcess::fromFile(const char* path, const KeldaModel& model) {
  if (!file_exists(path)) {
    throw std::runtime_error("The xml file " + std::string(path) + " does not exist.");
  }
  kelda_internal::MemoryBudget budget("The model document");
  return fromString(kelda_internal::readFile(path, budget), model);
}

bool ExpressionProcess::hasExpressions(const std::string& text) {
  // rapidxml parses in place and writes into its input, so it gets a private copy that includes
  // the terminating zero.
  std::vector<char> buffer(text.c_str(), text.c_str() + std::strlen(text.c_str()) + 1);
  rapidxml::xml_document<char> document;
  try {
    document.parse<rapidxml::parse_no_entity_translation>(buffer.data());
  } catch (const rapidxml::parse_error& e) {
    // The caught error points into buffer, which is gone once the exception leaves this function,
    // so it is thrown again with the message and a null position.
    throw rapidxml::parse_error(e.what(), nullptr);
  }
  const rapidxml::xml_node<char>* root = document.first_node(kRootName);
  return root != nullptr && kelda_internal::child(root, "Expressions") != nullptr;
}

// Gives false for a transition that a constraint or the feasibility condition rules out, and then
// leaves nextState unwritten in both forms.
bool ExpressionProcess::next(int t, const double* state, const double* decision,
                             const double* random, double* nextState) const {
  if (nextKernel_ != nullptr) return nextKernel_(t, state, decision, random, nextState) != 0;
  kernels_->load(t, state, decision, random);
  if (!kernels_->admissible()) return false;
  kernels_->nextState(nextState);
  return true;
}

// Loads the values again instead of relying on an earlier call of next, so the two may be called
// in any order. It does not test admissibility.
double ExpressionProcess::stage(int t, const double* state, const double* decision,
                                const double* random, const double* nextState) const {
  if (stageKernel_ != nullptr) return stageKernel_(t, state, decision, random, nextState);
  kernels_->load(t, state, decision, random);
  return kernels_->stage(nextState);
}

// Tries count decisions from one state. Entry i uses decisions[i] and randoms[i] and fills
// nexts[i] and ok[i], so the layout holds one value per variable group: one state, one decision
// and at most one random variable.
void ExpressionProcess::nextBatch(int t, double state, std::size_t count, const double* decisions,
                                  const double* randoms, double* nexts, unsigned char* ok) const {
  if (nextBatchKernel_ != nullptr) {
    nextBatchKernel_(t, state, count, decisions, randoms, nexts, ok);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // A null randoms stays null for each entry instead of being offset.
    const double* random = randoms == nullptr ? nullptr : randoms + i;
    ok[i] = next(t, &state, decisions + i, random, nexts + i) ? 1 : 0;
  }
}

// There is no ok argument here: a value is computed for each entry, and for a refused transition
// it comes from whatever nexts[i] holds.
void ExpressionProcess::stageBatch(int t, double state, std::size_t count,
                                   const double* decisions, const double* randoms,
                                   const double* nexts, double* values) const {
  if (stageBatchKernel_ != nullptr) {
    stageBatchKernel_(t, state, count, decisions, randoms, nexts, values);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const double* random = randoms == nullptr ? nullptr : randoms + i;
    values[i] = stage(t, &state, decisions + i, random, nexts + i);
  }
}

// Gives false when an expression cannot be translated or the library cannot be built or loaded;
// the members are then untouched and the process goes on as before.
bool ExpressionProcess::compileKernels(const std::string& folder) {
  std::string source;
  if (!kelda_internal::kernelSource(*program_, source)) return false;
  std::shared_ptr<const kelda_internal::CompiledKernels> kernels =
      kelda_internal::compiledKernels(source, folder);
  if (kernels == nullptr) return false;
  // Owning the library here keeps the four pointers below valid for as long as this process or a
  // copy of it holds them.
  compiled_ = kernels;
  nextKernel_ = kernels->next;
  stageKernel_ = kernels->stage;
  nextBatchKernel_ = kernels->nextBatch;
  stageBatchKernel_ = kernels->stageBatch;
  return true;
}

bool ExpressionProcess::hasSalvage() const {
  return !program_->salvage.empty();
}

// Overwrites the values of the final timestep with the Salvage expression's, and does nothing when
// the program has none.
void ExpressionProcess::applySalvage(KeldaModel& model) const {
  if (!hasSalvage()) return;
  const int horizon = static_cast<int>(model.numTimesteps);
  KeldaSolutionAtTime& last = model.solution[horizon];
  LinearGrid grid = model.stateGrids[horizon % horizon];
  std::vector<double> state(static_cast<std::size_t>(grid.numSets));
  const long long rows = last.rowCount();
  for (long long i = 0; i < rows; ++i) {
    grid.getElement(state, i);
    const double value = kernels_->salvage(horizon, state.data());
    // Compact storage keeps the values in an array of their own, so they are written there and not
    // through a row.
    if (last.storage == SolutionStorage::Compact) {
      last.compact.values[static_cast<std::size_t>(i)] = value;
    } else {
      last[i].value = value;
    }
  }
}
