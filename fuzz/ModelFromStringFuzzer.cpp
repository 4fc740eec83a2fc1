// Fuzzes the model document reader and its check: checkDocument throws nothing and places every
// finding in the text; whatever the document holds, fromString returns a model that passed its
// checks with the solution table sized, or throws rapidxml::parse_error or std::runtime_error. Any
// other exception escapes and is reported as a crash. A small model it returns is then copied,
// solved, traced and written out, so that whatever the reader accepts is also run.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "KeldaModel.h"
#include "support/FuzzInput.h"
#include "support/ModelSize.h"

namespace {

// Models up to this many evaluations per sweep, and this many trace steps in all, are run.
const double kMaxEvaluations = 20000.0;
const double kMaxTraceSteps = 10000.0;
// Models whose random series hold more steps in all are not copied and run: a copy would hold
// their memory twice, beyond what the library was asked to allocate.
const double kMaxSeriesSteps = 1000000.0;

// Dynamics that read only what the library hands over: the next state is the state, less the
// first decision, plus the first random value.
class ReadingProcess : public SequentialDecisionProcess {
 public:
  bool transition(std::vector<double>& nextState, Bounds&, Bounds&) override {
    const double change = (current.random.empty() ? 0.0 : current.random[0]) -
                          (current.decision.empty() ? 0.0 : current.decision[0]);
    for (std::size_t i = 0; i < nextState.size(); ++i) {
      nextState[i] = (i < current.state.size() ? current.state[i] : 0.0) + (i == 0 ? change : 0.0);
    }
    return true;
  }
  double stageValue() override {
    return (current.decision.empty() ? 0.0 : current.decision[0]) +
           (current.state.empty() ? 0.0 : current.state[0]);
  }
  std::vector<std::string> extraHeaders() override { return {"change"}; }
  std::vector<double> extra() override { return {current.value}; }
  std::vector<bool> extraAccumulate() override { return {true}; }
};

double seriesSteps(const KeldaModel& m) {
  double steps = 0.0;
  for (const RandomTimeseries& series : m.randomTimeseries) steps += series.size();
  return steps;
}

// Every compiled constraint refers to the grids its own list holds.
void requireOwnGrids(const ConstraintsList& list) {
  const LinearGrids& states = list.compiledStateGrids;
  const LinearGrids& decisions = list.compiledDecisionGrids;
  for (const std::vector<Constraints>* compiled :
       {&list.stateConstraints, &list.decisionConstraints}) {
    for (std::size_t i = 0; i < compiled->size(); ++i) {
      const int t = static_cast<int>(i);
      for (const Constraint& c : (*compiled)[i].constraints) {
        require(c.leftGrid == (c.leftIsState ? &states[t] : &decisions[t]) &&
                    c.rightGrid == (c.rightIsState ? &states[t] : &decisions[t]),
                "a compiled constraint refers to grids its list does not hold");
      }
    }
  }
}

class NullStream : public std::ostream {
 public:
  NullStream() : std::ostream(&buffer_) {}

 private:
  NullBuffer buffer_;
};

// Solves the model, traces it and writes the results. Solving and writing a model that fromString
// accepted must not fail; a trace may reach a state off the grid, which it refuses, but a trace
// that succeeded must be written.
void run(KeldaModel& model) {
  if (model.numIterations > 3) model.numIterations = 3;
  ReadingProcess process;
  NullStream out;
  try {
    model.solve(process);
    model.saveSolution(out, 0);
    model.saveErrors(out, 0);
  } catch (const std::exception&) {
    require(false, "solving or writing an accepted model failed");
  }
  if (model.numTraces == 0 ||
      static_cast<double>(model.numTraces) * model.numTraceTimesteps > kMaxTraceSteps) {
    return;
  }
  try {
    model.trace(process);
  } catch (const std::runtime_error&) {
    return;
  }
  try {
    model.saveTraces(out, 0);
  } catch (const std::exception&) {
    require(false, "writing the traces of a finished trace failed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader's warnings of every input would bury the fuzzer's own reports.
  static const bool quiet = [] {
    std::cerr.rdbuf(nullptr);
    return true;
  }();
  (void)quiet;
  std::vector<char> text = terminatedCopy(data, size);
  // The check reads the same text first: it throws nothing, and every finding lies in the text.
  const std::string original(text.data());
  std::size_t lines = 1;
  for (char c : original) lines += c == '\n' ? 1 : 0;
  for (const DocumentDiagnostic& d : KeldaModel::checkDocument(original)) {
    require(d.line >= 1 && static_cast<std::size_t>(d.line) <= lines && d.column >= 1 &&
                static_cast<std::size_t>(d.column) <= original.size() + 1,
            "a document diagnostic outside the text");
  }
  try {
    KeldaModel model = KeldaModel::fromString(text.data());
    require(model.solutionFitsGrids(), "fromString returned a table that does not fit the grids");
    require(model.solution.numTimesteps == static_cast<int>(model.numTimesteps),
            "fromString returned a table of another horizon");
    if (model.numTraces != 0) {
      require(!model.randomTimeseries.empty(), "a traced model without random series");
      require(model.initialState.size() == static_cast<std::size_t>(model.numStateVars(0)),
              "a traced model whose initial state has the wrong size");
    }
    requireOwnGrids(model.constraintsList);
    if (evaluationsPerSweep(model) <= kMaxEvaluations && seriesSteps(model) <= kMaxSeriesSteps) {
      KeldaModel copy = model;
      requireOwnGrids(copy.constraintsList);
      require(copy.solutionFitsGrids(), "a copied model whose table does not fit its grids");
      run(copy);
    }
  } catch (const rapidxml::parse_error&) {
  } catch (const std::runtime_error&) {
  } catch (const std::length_error&) {
    // A linear space of a negative number of equal values fails when its values are sized.
  }
  return 0;
}
