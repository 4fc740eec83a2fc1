// The size of a model read by a fuzz target, so that only small models are solved.
#ifndef KELDA_FUZZ_MODEL_SIZE_H
#define KELDA_FUZZ_MODEL_SIZE_H

#include "KeldaModel.h"

// The evaluations of one sweep: states times decisions times realisations, summed over the
// timesteps.
inline double evaluationsPerSweep(const KeldaModel& m) {
  double total = 0.0;
  for (int t = 0; t < static_cast<int>(m.numTimesteps); ++t) {
    const double realizations =
        m.randomVars.empty()
            ? 1.0
            : static_cast<double>(m.randomVars[m.randomVars.size() == 1 ? 0 : t].size());
    total += static_cast<double>(m.stateGrids[t].getCardinality()) *
             static_cast<double>(m.decisionGrids[t].getCardinality()) * realizations;
  }
  return total;
}

#endif
