// The smallest complete use of an installed kelda: read a model document, solve it, trace it and
// check the answer. Prints one line starting with "kelda consumer check: ok" and exits with 0
// when everything works.
#include <cmath>
#include <cstdio>
#include <exception>
#include <kelda.h>
#include <sstream>
#include <string>
#include <vector>

// Climb a ladder of five rungs (0 to 4) in four steps: each step goes down, stays or goes up one
// rung, and is worth the rung it reaches. Going past the top leaves the grid and is infeasible.
class Ladder : public SequentialDecisionProcess {
 public:
  bool transition(std::vector<double>& nextState, Bounds&, Bounds&) override {
    nextState[0] = current.state[0] + current.decision[0];
    return true;
  }
  double stageValue() override { return current.next.values[0]; }
};

int main() {
  std::string document =
      "<keldadef accumulation='Additive' direction='Maximum' tie='First'>"
      "  <NumTimesteps>4</NumTimesteps>"
      "  <States><LinearSpace min='0' max='4' n='5'/></States>"
      "  <Decisions><LinearSpace min='-1' max='1' n='3'/></Decisions>"
      "  <NumTraces>1</NumTraces>"
      "  <InitialState>0</InitialState>"
      "</keldadef>";
  try {
    KeldaModel model = KeldaModel::fromString(&document[0]);  // the parse alters the buffer
    Ladder ladder;
    model.solve(ladder);
    model.trace(ladder);
    std::ostringstream report;
    model.saveTraces(report, 0);

    // From rung 0 the best is to climb every step: 1 + 2 + 3 + 4 = 10.
    const double value = model.solution[0][0].value;
    const double traced = model.traces[0].totalValue(model.accumulator.get(), 0.0, 1.0);
    if (value != 10.0 || traced != 10.0 || report.str().empty()) {
      std::printf("kelda consumer check: FAILED (value %g, traced %g, expected 10)\n", value,
                  traced);
      return 1;
    }
    std::printf("kelda consumer check: ok (value %g from rung 0 over %u steps)\n", value,
                model.numTimesteps);
    return 0;
  } catch (const std::exception& e) {
    std::printf("kelda consumer check: FAILED (%s)\n", e.what());
    return 1;
  }
}
