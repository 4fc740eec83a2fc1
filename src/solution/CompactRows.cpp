/*
 * Keeps a timestep's rows as parallel columns of values, decision indices and flags, with three
 * risk numbers per row only when a flag bit cannot stand for them. assign lays the columns out,
 * addRisks switches from the bit to the columns, and read turns a row back into fields of a point.
 */
#include "CompactRows.h"

#include <cmath>

#include "SolutionStorage.h"

const std::map<std::string, SolutionStorage> solutionStorageFromString = {
    {"rows", SolutionStorage::Rows},
    {"compact", SolutionStorage::Compact},
};

void CompactRows::assign(long long n, bool withRisks, const KeldaSolutionPoint& prototype) {
  const std::size_t rows = static_cast<std::size_t>(n);
  // Random variables, or a prototype whose risks are neither all 0.0 nor all 1.0, force the risk
  // columns.
  keepsRisks = withRisks || riskMark(prototype) < 0;
  values.assign(rows, 0.0);
  decisions.assign(rows, -1);
  flags.assign(rows, 0);
  if (keepsRisks) {
    risks.assign(3 * rows, 0.0);
  } else {
    risks.clear();
    risks.shrink_to_fit();
  }
  for (long long i = 0; i < n; ++i) store(i, prototype);
}

void CompactRows::addRisks() {
  if (keepsRisks) return;
  risks.assign(3 * values.size(), 0.0);
  for (std::size_t r = 0; r < flags.size(); ++r) {
    // The zeros are already in place, so only rows marked kRisksOne need filling; row 2 owns
    // risks[6] to risks[8].
    if ((flags[r] & kRisksOne) == 0) continue;
    for (std::size_t k = 0; k < 3; ++k) risks[3 * r + k] = 1.0;
    flags[r] = static_cast<std::uint8_t>(flags[r] & ~kRisksOne);
  }
  keepsRisks = true;
}

// Sets only the fields held in the columns; the caller must fill the rest, as
// KeldaSolution::rowInto does from the prototype.
void CompactRows::read(long long i, KeldaSolutionPoint& point) const {
  const std::size_t r = static_cast<std::size_t>(i);
  point.value = values[r];
  point.decisionIndex = decisions[r];
  point.feasible = (flags[r] & kFeasible) != 0;
  if (keepsRisks) {
    const double* in = risks.data() + 3 * r;
    point.riskLow = in[0];
    point.riskHigh = in[1];
    point.riskInf = in[2];
  } else {
    const double risk = (flags[r] & kRisksOne) != 0 ? 1.0 : 0.0;
    point.riskLow = point.riskHigh = point.riskInf = risk;
  }
}

int CompactRows::riskMark(const KeldaSolutionPoint& point) {
  // Bit for bit: a risk of -0.0 (which a loaded text may hold) needs the columns.
  const double risks[] = {point.riskLow, point.riskHigh, point.riskInf};
  for (double level : {0.0, 1.0}) {
    bool all = true;
    for (double risk : risks) all = all && risk == level && !std::signbit(risk);
    if (all) return static_cast<int>(level);
  }
  // Mixed risks such as 0, 0, 1 end here, as does a NaN.
  return -1;
}
