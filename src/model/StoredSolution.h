// The solution file of execute and of solve's intermediate solutions, in the text or the binary
// form its name chooses (see SolutionFiles.h).
#ifndef KELDA_SRC_MODEL_STORED_SOLUTION_H
#define KELDA_SRC_MODEL_STORED_SOLUTION_H

#include <iosfwd>

#include "KeldaSolution.h"

class KeldaModel;

namespace kelda_internal {

// Reads the stored solution from in: a text with KeldaSolution::load, returning what it returns;
// a binary one with loadSolutionBinary, returning true, or false after writing its refusal as
// "Warning: <refusal>" and a line end to standard error (the table then as it was).
bool loadStored(KeldaSolution& table, std::istream& in, bool binary);

// Writes the table to out as text (no row limit; save sets the Time of every full row) or in the
// binary form.
void writeSolution(KeldaSolution& table, std::ostream& out, bool binary);

// When a value of the model's table is not a finite number, writes "Warning: The stored solution
// <file> holds a value that is not a finite number (timestep <t>, state index <i>: <value>);
// solving from the salvage values instead." to standard error and sizes the table afresh.
void refuseNotFinite(KeldaModel& model, const char* file);

}  // namespace kelda_internal

#endif
