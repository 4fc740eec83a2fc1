// The whole public interface of kelda, a solver for finite-horizon stochastic dynamic programs
// on discretised grids.
#ifndef KELDA_H
#define KELDA_H

#include "Bounds.h"
#include "CartesianProduct.h"
#include "CompactRows.h"
#include "ConstraintParser.h"
#include "ConstraintType.h"
#include "Constraints.h"
#include "ConstraintsList.h"
#include "DocumentDiagnostic.h"
// The expressions of a document, in a library built with them (KELDA_EXPRESSIONS, the default).
#if __has_include("ExpressionProcess.h")
#include "ExpressionProcess.h"
#endif
#include "KeldaExport.h"
#include "KeldaModel.h"
#include "KeldaProgress.h"
#include "KeldaSolution.h"
#include "KeldaSolutionAtTime.h"
#include "KeldaSolutionPoint.h"
#include "KeldaTrace.h"
#include "KeldaUtils.h"
#include "LinearGrid.h"
#include "LinearGrids.h"
#include "LinearSpace.h"
#include "ObjectiveAccumulation.h"
#include "ObjectiveDirection.h"
#include "ObjectiveTie.h"
#include "OwnedPolicy.h"
#include "ProbabilityWeightedSet.h"
#include "PureProcess.h"
#include "RandomTimeseries.h"
#include "SequentialDecisionProcess.h"
#include "SnappedValue.h"
#include "SolutionBinary.h"
#include "SolutionFiles.h"
#include "SolutionStorage.h"
#include "SolveDiagnostics.h"
#include "Timeseries.h"
#include "ValueInterpolation.h"

#endif
