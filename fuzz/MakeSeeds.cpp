// Writes the seed texts that come from the library itself: the solution table of the small model
// (support/SmallModel.h) as solve and saveSolution leave it, whole and cut after five rows, for
// the solution_load target, in the binary form of both storages for the solution_binary_load
// target, and single rows of it for the solution_point_load target.
//   kelda_fuzz_make_seeds <corpus folder>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "KeldaModel.h"
#include "SolutionBinary.h"
#include "support/SmallModel.h"

namespace {

// Water-balance dynamics on the small model: the first state variable loses the decision and
// gains the random inflow; the second is carried over.
class SmallProcess : public SequentialDecisionProcess {
 public:
  bool transition(std::vector<double>& nextState, Bounds&, Bounds&) override {
    nextState[0] = current.state[0] - current.decision[0] + current.random[0];
    nextState[1] = current.state[1];
    return true;
  }
  double stageValue() override { return 2.0 * current.decision[0] + current.state[1]; }
};

void write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::cerr << "Cannot write " << path << std::endl;
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kelda_fuzz_make_seeds <corpus folder>" << std::endl;
    return 2;
  }
  const std::string corpus = argv[1];
  KeldaModel model = smallModel();
  SmallProcess process;
  model.solve(process);

  std::ostringstream whole, cut;
  model.saveSolution(whole, 0);
  model.saveSolution(cut, 5);
  write(corpus + "/solution_load/saved_solution.txt", whole.str());
  write(corpus + "/solution_load/saved_solution_cut.txt", cut.str());

  std::ostringstream rows, compact;
  saveSolutionBinary(model.solution, rows);
  model.solution.useStorage(SolutionStorage::Compact);
  saveSolutionBinary(model.solution, compact);
  write(corpus + "/solution_binary_load/saved_solution.kbin", rows.str());
  write(corpus + "/solution_binary_load/saved_solution_compact.kbin", compact.str());

  std::istringstream lines(whole.str());
  std::string line;
  std::getline(lines, line);  // the header
  int row = 0;
  while (std::getline(lines, line)) {
    if (row == 0 || row == 7 || row == 17) {
      write(corpus + "/solution_point_load/saved_row_" + std::to_string(row) + ".txt", line + "\n");
    }
    ++row;
  }
  return 0;
}
