// The smallest complete use of an installed kelda::mpi: the ladder of main.cpp solved on the ranks
// of an MPI job. Every rank prints one line starting with "kelda consumer mpi check: ok" and exits
// with 0 when every rank holds the answer of a single program.
#include <KeldaMpi.h>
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
      // Every rank holds every value: from rung 0, 1 + 2 + 3 + 4 = 10.
      const double value = model.solution[0][0].value;
      if (value == 10.0) {
        std::printf("kelda consumer mpi check: ok (rank %d of %d, value %g)\n", mpi.rank(),
                    mpi.size(), value);
        status = 0;
      } else {
        std::printf("kelda consumer mpi check: FAILED (rank %d, value %g)\n", mpi.rank(), value);
      }
    } catch (const std::exception& e) {
      std::printf("kelda consumer mpi check: FAILED (%s)\n", e.what());
    }
  }
  MPI_Finalize();
  return status;
}
