// The model checks that several callers share: the first ones, which look only at counts and at
// which grids have variables (runChecks and the document reader, which makes them before it builds
// anything large), and those of the trace settings (runChecks and trace).
#ifndef KELDA_SRC_MODEL_MODEL_CHECKS_H
#define KELDA_SRC_MODEL_MODEL_CHECKS_H

#include "LinearGrids.h"

class KeldaModel;

namespace kelda_internal {

// Throws std::runtime_error, in this order, "Must provide more than 0 timesteps.", "Must provide
// at most 2147483646 timesteps.", "Must provide more than 0 iterations.", "Must provide at most
// 2147483647 iterations.", "Must provide at most 2147483647 random variables.", then the messages
// of LinearGrids::check for the decision grids and then for the state grids. A count written
// negative in a document wraps to more than 2147483647 (toUInt), so it is refused here.
void checkCounts(unsigned int numTimesteps, unsigned int numIterations, unsigned int numRandomVars,
                 const LinearGrids& decisionGrids, const LinearGrids& stateGrids);

// True when runChecks can accept the number of random variables: it is within the count limit,
// every probability set with realisations has that many, and a model with random variables has a
// set.
bool randomVarsAgree(const KeldaModel& model);

// Refuses the settings whose values lie outside their ranges, in this order: numTraces and
// numThreads above 2147483647 ("Must provide at most 2147483647 traces.", "... threads."), each
// risk threshold (riskLowState, riskHighState, riskInfValue) outside [0, 1] or NaN ("RiskLowState
// must lie from 0 to 1; it is 1.5."), a discount that is not finite ("Discount must be a finite
// number; it is inf."; a negative one is a valid factor for every accumulation), an errorTarget
// that is NaN (a negative one is never met: every sweep runs) ("ErrorTarget must be a number; it is nan.") and
// a salvageValue that is not finite ("SalvageValue must be a finite number; it is nan."), and a
// constraintTolerance that is negative, infinite or NaN ("ConstraintTolerance must be a finite
// number of grid steps from 0; it is -1."). Values
// are written as a stream writes a double. Throws std::runtime_error with the first.
void checkSettings(const KeldaModel& model);

// The checks of the trace settings that runChecks and trace share. Throws std::runtime_error, in
// this order, "Must provide at most 2147483647 trace timesteps.", "Must specify 1 or nTraces random
// timeseries.", then for each random series in turn "RandomTimeseries must include
// nTraceTimesteps." (for the first series only unless everyLength: runChecks looks at the first,
// trace at every one) and, for a fixed series of a model with random variables, "RandomTimeseries
// must have one Set per random variable.".
void checkTraceSeries(const KeldaModel& model, bool everyLength);

// KeldaModel::runChecks, with the same checks in the same order and the same messages, for a
// model whose solution table `ranks` processes share by blocks of states (the distributed solve):
// the memory check counts the table of one of them (rankTableBytes). runChecks is this for 1.
void runChecks(KeldaModel& model, int ranks);

}  // namespace kelda_internal

#endif
