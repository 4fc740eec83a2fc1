// A deliberately plain backward induction, written step by step from the algorithm and sharing no
// code with the library's evaluation loop: snapping divides and rounds, grid points are decoded
// from their flat index, and the policies are spelt out. It is the reference the differential
// test compares KeldaModel::solve with, field by field.
//
// It follows the library's documented choices: the working point is resized per timestep to the
// timestep's grids and the next state to the grid it is snapped on; the next state of timestep t
// is snapped on grid t when grids t and t + 1 are identical, else on grid t + 1 (grid 0 after the
// last timestep) and checked against that grid's bounds; bounds are read low to high; only the
// decision values the process changed are checked against the decision bounds; a realisation
// whose transition returns false on the grid counts against riskInfValue.
#ifndef KELDA_TESTS_PLAIN_BACKWARD_INDUCTION_H
#define KELDA_TESTS_PLAIN_BACKWARD_INDUCTION_H

#include <vector>

#include "KeldaModel.h"

// Solves model into table (a copy of the model's sized table taken before any solve) and errors,
// calling process exactly as solve is meant to. The model itself is only read; the worst value is
// that of its director.
void plainSolve(KeldaModel& model, KeldaSolution& table, std::vector<double>& errors,
                SequentialDecisionProcess& process);

#endif
