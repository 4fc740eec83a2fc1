/*
 * Forwards the library's constant unchanged, so both sides apply one tolerance.
 */
#include "Limits.h"

#include "util/Messages.h"

double kelda_python::probabilitySumTolerance() { return kProbabilitySumTolerance; }
