// One step of look-ahead at an exact state, shared by KeldaModel::policy and the traces that
// reoptimize.
#ifndef KELDA_SRC_MODEL_LOOK_AHEAD_H
#define KELDA_SRC_MODEL_LOOK_AHEAD_H

#include <vector>

#include "KeldaModel.h"

namespace kelda_internal {

// KeldaModel::policy without its check of the table: the values of timestep t + 1 are read from
// nextValues (every state's, in state order) when it is not null, else from the rows of the table.
// Throws what policy throws for the timestep and the state.
KeldaSolutionPoint lookAhead(KeldaModel& model, SequentialDecisionProcess& process, int t,
                             const std::vector<double>& state, const double* nextValues);

}  // namespace kelda_internal

#endif
