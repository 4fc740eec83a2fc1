// The program that callgrind counts the instructions of one solve with: kelda_instructions <who>
// <size> [constrained] solves the reservoir problem of the size (small, medium, large) once on one
// thread with the solver named (virtual, compiled, pure or inlined) and prints its evaluations per
// sweep and check value; with constrained, the model's release is constrained to at most the
// storage (a compiled constraint judged at every evaluation; the inlined solver has none). Instructions are collected around the solve alone when the program runs under
//   valgrind --tool=callgrind --collect-atstart=no
// (elsewhere the markers do nothing). Exits with 2 on unknown arguments.
#include <cstdio>
#include <cstring>

// Without valgrind's header the markers do nothing.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "InlinedSolver.h"
#include "ReservoirProblem.h"

namespace {

template <class Process>
double solveWith(KeldaModel& model) {
  Process process;
  CALLGRIND_TOGGLE_COLLECT;
  model.solve(process);
  CALLGRIND_TOGGLE_COLLECT;
  return sumOfValues(model.solution[0]);
}

}  // namespace

int main(int argc, char** argv) {
  const bool constrained = argc == 4 && std::strcmp(argv[3], "constrained") == 0;
  if (argc != 3 && !constrained) {
    std::fprintf(stderr, "usage: kelda_instructions virtual|compiled|pure|inlined "
                         "small|medium|large [constrained]\n");
    return 2;
  }
  const ProblemSize* size = nullptr;
  for (const ProblemSize* s : {&kSmall, &kMedium, &kLarge}) {
    if (std::strcmp(argv[2], s->name) == 0) size = s;
  }
  const char* who = argv[1];
  if (size == nullptr) return 2;
  double check = 0.0;
  if (std::strcmp(who, "inlined") == 0) {
    InlinedSolver solver(*size);
    CALLGRIND_TOGGLE_COLLECT;
    check = solver.solve(1);
    CALLGRIND_TOGGLE_COLLECT;
  } else {
    KeldaModel model = reservoirModel(*size);
    if (constrained) {
      model.constraintsList.decisionParsers[0].add(model.decisionGrids[0], 0, "s0",
                                                   ConstraintType::LessThanOrEqualTo);
      model.runChecks();
    }
    if (std::strcmp(who, "virtual") == 0) {
      check = solveWith<ReservoirProcess>(model);
    } else if (std::strcmp(who, "compiled") == 0) {
      check = solveWith<CompiledReservoirProcess>(model);
    } else if (std::strcmp(who, "pure") == 0) {
      check = solveWith<PureReservoirProcess>(model);
    } else {
      return 2;
    }
  }
  std::printf("%.0f %.12g\n", evaluationsPerSweep(*size), check);
  return 0;
}
