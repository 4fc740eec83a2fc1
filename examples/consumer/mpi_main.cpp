// The smallest complete use of an installed kelda::mpi: the ladder of main.cpp solved on the ranks
// of an MPI job. Every rank prints one line starting with "kelda consumer mpi check: ok" and exits
// with 0 when the rows of its block hold the answer of a single program.
#include <KeldaMpi.h>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <kelda.h>
#include <mpi.h>
#include <string>
#include <vector>

// Climb a ladder of five rungs (0 to 4) in four steps: each step goes down, stays or goes up one
// rung, and is worth the rung it reaches. Going past the top leaves the grid and is infeasible.
class Ladder final : public CopyableProcess<Ladder> {
 public:
  bool transition(std::vector<double>& nextState, Bounds&, Bounds&) override {
    nextState[0] = current.state[0] + current.decision[0];
    return true;
  }
  double stageValue() override { return current.next.values[0]; }
};

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int status = 1;
  {
    KeldaMpi mpi;
    std::string document =
        "<keldadef accumulation='Additive' direction='Maximum' tie='First'>"
        "  <NumTimesteps>4</NumTimesteps>"
        "  <States><LinearSpace min='0' max='4' n='5'/></States>"
        "  <Decisions><LinearSpace min='-1' max='1' n='3'/></Decisions>"
        "</keldadef>";
    try {
      KeldaModel model = KeldaModel::fromString(&document[0]);
      Ladder ladder;
      mpi.solve(model, ladder);
      // Each rank holds the rows of its own block of rungs, the first being rung `first`. A single
      // program's values from rungs 0 to 4: 1+2+3+4, 2+3+4+4, 3+4+4+4, 4+4+4+4, 4+4+4+4.
      const double kBest[5] = {10, 13, 15, 16, 16};
      long long first = 0, last = 0;
      KeldaMpi::blockOf(model.stateGrids[0].getCardinality(), mpi.size(), mpi.rank(), first, last);
      const double value = model.solution[0][0].value;
      const double expected = kBest[static_cast<std::size_t>(first)];
      if (value == expected) {
        std::printf("kelda consumer mpi check: ok (rank %d of %d, rung %lld, value %g)\n",
                    mpi.rank(), mpi.size(), first, value);
        status = 0;
      } else {
        std::printf("kelda consumer mpi check: FAILED (rank %d, rung %lld, value %g, not %g)\n",
                    mpi.rank(), first, value, expected);
      }
    } catch (const std::exception& e) {
      std::printf("kelda consumer mpi check: FAILED (%s)\n", e.what());
    }
  }
  MPI_Finalize();
  return status;
}
