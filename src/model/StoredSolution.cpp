/*
 * Reads and writes a solution table in text or binary form, as the caller's flag chooses, and
 * replaces a table that holds non-finite values. The last step works on a table already in the
 * model, so it belongs after a load and before the solve that starts from it.
 */
#include "model/StoredSolution.h"

#include <iostream>
#include <stdexcept>

#include "KeldaModel.h"
#include "SolutionBinary.h"
#include "SolutionFiles.h"
#include "util/Messages.h"

namespace kelda_internal {

bool loadStored(KeldaSolution& table, std::istream& in, bool binary) {
  if (!binary) return table.load(in);
  try {
    loadSolutionBinary(table, in);
  } catch (const std::runtime_error& refusal) {
    // Other exception types are not caught and reach the caller.
    std::cerr << kWarning << refusal.what() << std::endl;
    return false;
  }
  return true;
}

void writeSolution(KeldaSolution& table, std::ostream& out, bool binary) {
  if (binary) {
    saveSolutionBinary(table, out);
  } else {
    table.save(out, 0);
  }
}

void refuseNotFinite(KeldaModel& model, const char* file) {
  int t = 0;
  long long i = 0;
  if (valuesAreFinite(model.solution, t, i)) return;
  // The warning must precede the resize, which discards the value that valueOf reads at the t and
  // i found by the scan.
  std::cerr << kWarmNotFinite << file << kWarmNotFiniteHolds << t << kMismatchState << i
            << kWarmNotFiniteValue << model.solution.valueOf(t, i) << kWarmNotFiniteRest
            << std::endl;
  model.solution.resize(static_cast<int>(model.numTimesteps), model.stateGrids, model.decisionGrids,
                        static_cast<int>(model.numRandomVars), model.salvageValue);
}

}  // namespace kelda_internal
