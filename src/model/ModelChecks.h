// The first model checks, which look only at counts and at which grids have variables: shared by
// runChecks and by the document reader, which makes them before it builds anything large.
#ifndef KELDA_SRC_MODEL_MODEL_CHECKS_H
#define KELDA_SRC_MODEL_MODEL_CHECKS_H

#include "LinearGrids.h"

class KeldaModel;

namespace kelda_internal {

// The largest count that the model's int-sized tables hold.
constexpr unsigned int kMaxTableCount = 2147483647u;

// Throws std::runtime_error, in this order, "Must provide more than 0 timesteps.", "Must provide
// at most 2147483646 timesteps.", "Must provide more than 0 iterations.", "Must provide at most
// 2147483647 random variables.", then the messages of LinearGrids::check for the decision grids
// and then for the state grids.
void checkCounts(unsigned int numTimesteps, unsigned int numIterations, unsigned int numRandomVars,
                 const LinearGrids& decisionGrids, const LinearGrids& stateGrids);

// True when runChecks can accept the number of random variables: it is within the count limit,
// every probability set with realisations has that many, and a model with random variables has a
// set.
bool randomVarsAgree(const KeldaModel& model);

}  // namespace kelda_internal

#endif
