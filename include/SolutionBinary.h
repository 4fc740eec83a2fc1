// The exact binary form of a solution table: every field of every row bit for bit, so that a
// table read back is the table that was written, worst values, NaN payloads, infinities, indices
// and next states included, in either storage.
//
// Layout (all numbers in the byte order of the writing machine, which the file records):
//   prefix   8 bytes "KELDASOL", byte order mark (uint32 0x01020304 as written), format version
//            (uint32, 1), size of the whole file and size of the header body in bytes (uint64s)
//   header   T (int32), random variables (int32), storage (uint32: 1 rows, 2 compact); for every
//            timestep t = 0 ... T-1 its state grid, then its decision grid: the number of
//            variables (uint32), then per variable its number of points (uint64) and the points
//            (doubles); for every entry t = 0 ... T of the table a byte that is 1 when the entry
//            keeps risk columns (compact storage), else 0
//   checksum FNV-1a 64 of every byte before it (uint64)
//   rows     per entry t = 0 ... T: with full rows, every row in state order as the lengths of
//            its lists decision, state, random, next.indices, next.snappedValues and next.values
//            (uint32s), decisionIndex, stateIndex (int64), those lists (doubles; int64s for
//            next.indices), next.flatIndex (int64), next.numDims (int32), next.below, next.above,
//            next.valid (bytes), timestep (int32), value, riskLow, riskHigh, riskInf (doubles),
//            feasible (byte); with compact storage the columns of CompactRows: the values, the
//            decision indices (int32s), the flags and, when kept, the risks
//   checksum FNV-1a 64 of every byte of the file before it (uint64)
// A row keeps the lengths of its own lists: a solve sizes the random values of a row by the
// realisation it was evaluated with.
#ifndef KELDA_SOLUTION_BINARY_H
#define KELDA_SOLUTION_BINARY_H

#include <cstdint>
#include <iosfwd>

#include "KeldaExport.h"
#include "KeldaSolution.h"

// The format version this library writes and the newest it reads.
constexpr std::uint32_t kSolutionBinaryVersion = 1;

// Writes the table in the binary form to out. Throws std::runtime_error "To print the DP
// solution, it must be filled." for an unsized table (writing nothing) and "Cannot write the
// binary solution: the stream failed." when out fails. The table is not changed.
KELDA_EXPORT void saveSolutionBinary(const KeldaSolution& table, std::ostream& out);

// Reads a table written by saveSolutionBinary into table, which must be sized (resize) for the
// grids, horizon and random variables the file was written for, and keeps its storage: a file of
// the other storage is laid out anew (KeldaSolution::useStorage). Either every row is replaced
// or, on a refusal, the table is left as it was; the rows are read into a new table first, so
// the old and the new table are in memory together. Throws std::runtime_error, checked in this
// order:
//   "To load the DP solution, it must be filled." for an unsized table;
//   "The data is not a kelda binary solution." when it does not start with the prefix;
//   "The binary solution was written with the other byte order; this machine cannot read it.";
//   "The binary solution has format version <v>; this library reads versions 1 to 1.";
//   "The binary solution is cut short: it ends after <n> bytes, inside its header.";
//   "The binary solution is damaged: the checksum of its header does not match its contents.";
//   "The binary solution holds <n> timesteps; the model has <m>.";
//   "The binary solution is sized for <n> random variables; the model for <m>.";
//   "The binary solution has an unknown storage <n>.";
//   "The binary solution does not fit the model's grids: at timestep <t>, the <kind> grid has <n>
//   variables in the file and <m> in the model." (kind "state" or "decision"), "... at timestep
//   <t>, <kind> variable <j> has <n> points in the file and <m> in the model." and "... at
//   timestep <t>, point <k> of <kind> variable <j> is <a> in the file and <b> in the model."
//   (values with 17 significant digits);
//   "The binary solution's header is malformed." for a header whose size and contents
//   disagree, or that gives risk columns to full rows;
//   "The binary solution is cut short: it holds <n> of its <m> bytes.";
//   "The binary solution is damaged: the checksum of its rows does not match its contents.";
//   "The binary solution's rows do not take the size its prefix gives.";
//   "The binary solution holds more than its <m> bytes." when data follows the last checksum;
//   "The binary solution holds an impossible row: <field> of row <i> of timestep <t> is <x>."
//   for a field the library never writes so: a decision or state list whose length is not the
//   number of the grid's variables, a random list longer than the random variables, a list of
//   next longer than the most state variables of a grid, a decision index outside -1 ... the decision grid's
//   points - 1, a state index or next.flatIndex outside -1 ... the state grid's points - 1 (the
//   largest state grid's for next.flatIndex), a truth byte other than 0 and 1, compact flags
//   other than the feasible and risk marks, a state or decision value that is NaN or infinite,
//   or a risk that is NaN, infinite, negative or above 1 by more than the tolerance of the
//   probabilities (1e-4), whose sum it is. Values, random values and next states may hold
//   anything a process gave them, NaN and infinities included.
// Exceptions of the stream pass through.
KELDA_EXPORT void loadSolutionBinary(KeldaSolution& table, std::istream& in);

#endif
