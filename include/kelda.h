// The whole public interface of kelda, a solver for finite-horizon stochastic dynamic programs
// on discretised grids.
#ifndef KELDA_H
#define KELDA_H

#include "CartesianProduct.h"
#include "KeldaSolutionPoint.h"
#include "LinearGrid.h"
#include "LinearGrids.h"
#include "LinearSpace.h"
#include "ObjectiveAccumulation.h"
#include "ObjectiveDirection.h"
#include "ObjectiveTie.h"
#include "SnappedValue.h"

#endif
