// The C++ source of the kernels of an expression program: the Next, Feasible, Constraint and
// Stage expressions translated into two functions with the pure kernels' arguments,
//
//   extern "C" int kelda_next(int t, const double* s, const double* d, const double* r,
//                             double* next);
//   extern "C" double kelda_stage(int t, const double* s, const double* d, const double* r,
//                                 const double* next);
//
// and their batch forms kelda_next_batch and kelda_stage_batch, with the arguments of
// PureProcess::nextBatch and stageBatch (count as unsigned long), which loop over the points,
//
// that compute what the interpreter computes, operation by operation in the same order: numbers
// and constants as exact hexadecimal literals, the language's operators and functions as the C++
// operations and libm functions muparser itself calls. Only tokens the translator knows reach
// the source: a name becomes an array element, a number a literal. Internal to kelda.
#ifndef KELDA_SRC_EXPRESSIONS_KERNEL_SOURCE_H
#define KELDA_SRC_EXPRESSIONS_KERNEL_SOURCE_H

#include <string>

#include "expressions/ExpressionProgram.h"

namespace kelda_internal {

// The source of the program's kernels; false, with source left empty, when an expression uses
// what the translator does not know (the interpreter then evaluates it).
bool kernelSource(const ExpressionProgram& program, std::string& source);

}  // namespace kelda_internal

#endif
