// The exception a compiled process throws when one of its C functions reports that the Python
// function it wraps raised: which function, and the point it was called at, so that the binding
// can call the function's Python form with the same values to raise the real exception. The
// library passes it on as it passes on any exception of a process: the solve or trace stops, and
// on several threads the failure passed on is the first in state order, as on one thread.
#ifndef KELDA_PYTHON_COMPILED_FAILURE_H
#define KELDA_PYTHON_COMPILED_FAILURE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kelda_python {

// The functions of a compiled process, as kelda.compiled_process names them.
enum class CompiledFunction { Transition, StageValue, Extra };

// The values of one argument list: count values from first.
struct Values {
  const double* first = nullptr;
  std::size_t count = 0;
};

class CompiledFailure : public std::runtime_error {
 public:
  // Keeps copies of the values (an empty list for a null first).
  CompiledFailure(CompiledFunction function, std::int64_t timestep, bool tracing, Values state,
                  Values decision, Values random, Values next, std::size_t extras);

  // The function that raised.
  CompiledFunction function;
  // The model timestep of the call.
  std::int64_t timestep;
  // True when the call was made by a trace, false by a solve.
  bool tracing;
  // The arguments of the call: the state, the decision (as the caller gave it to a pure process;
  // as the function left it otherwise), the random values (empty in a deterministic model) and
  // the next state (what the array held when the function stopped).
  std::vector<double> state, decision, random, next;
  // The number of extra values the call was to write (0 for the transition and the stage value).
  std::size_t extras;
};

// The failure of a call of function on the arrays and counts of CompiledProcess.h (one point),
// whose decision is given apart (null: the one in the arrays).
CompiledFailure failureOf(CompiledFunction function, double* const* arrays,
                          const std::int64_t* counts, const double* decision = nullptr);

// The failure of point `point` of a batch call of function (PureCompiledProcess.h), given the
// decisions and random values of the batch as its caller gave them.
CompiledFailure batchFailureOf(CompiledFunction function, double* const* arrays,
                               const std::int64_t* counts, std::size_t point,
                               const double* decisions, const double* randoms);

}  // namespace kelda_python

#endif
