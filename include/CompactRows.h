// The rows of one timestep of a solution table kept in columns (SolutionStorage::Compact): per
// row its value, the flat index of its decision, its feasibility and, where they are kept, its
// three risks. A row is packed from a solution point and unpacked into one; the fields a row
// does not keep (the state and decision values, which the grids give, the random values and the
// next state) are left to the caller.
#ifndef KELDA_COMPACT_ROWS_H
#define KELDA_COMPACT_ROWS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KeldaExport.h"
#include "KeldaSolutionPoint.h"

class KELDA_EXPORT CompactRows {
 public:
  // Per row, its objective value. Empty by default.
  std::vector<double> values;
  // Per row, the flat index of its decision in the decision grid of its timestep; -1 for a row
  // that no solve or load has written (its state and decision values then read 0). Empty by
  // default.
  std::vector<std::int32_t> decisions;
  // Per row, riskLow, riskHigh and riskInf, three doubles a row, when keepsRisks; empty
  // otherwise.
  std::vector<double> risks;
  // Per row, the bits kFeasible and, without risk columns, kRisksOne. Empty by default.
  std::vector<std::uint8_t> flags;
  // The risk columns are kept. Without them a row's three risks are all 0 or all 1, as a solve
  // without random variables gives them (1 for an inadmissible decision). Default false.
  bool keepsRisks = false;

  // The row's feasible field.
  static constexpr std::uint8_t kFeasible = 1;
  // Without risk columns: the row's three risks are 1 (else 0).
  static constexpr std::uint8_t kRisksOne = 2;

  // Number of rows.
  long long size() const { return static_cast<long long>(values.size()); }

  // Makes n rows, each packed from prototype, with risk columns when withRisks (or when the
  // prototype's risks need them); earlier rows are discarded.
  void assign(long long n, bool withRisks, const KeldaSolutionPoint& prototype);

  // True when point's risks can be kept as they are: always with risk columns, else when they
  // are all 0 or all 1.
  bool fits(const KeldaSolutionPoint& point) const { return keepsRisks || riskMark(point) >= 0; }
  // Adds the risk columns, each row's risks as its mark gives them. Throws std::bad_alloc.
  void addRisks();

  // Packs row i (unchecked) from point's value, decisionIndex, risks and feasible; adds the risk
  // columns first when the point's risks do not fit without them. A decision index outside the
  // 32-bit range is kept as -1 (KeldaSolution::resize refuses decision grids of more points).
  void store(long long i, const KeldaSolutionPoint& point) {
    if (!fits(point)) addRisks();
    const std::size_t r = static_cast<std::size_t>(i);
    values[r] = point.value;
    decisions[r] = point.decisionIndex >= -1 && point.decisionIndex <= kMostDecisions
                       ? static_cast<std::int32_t>(point.decisionIndex)
                       : -1;
    std::uint8_t bits = point.feasible ? kFeasible : 0;
    if (keepsRisks) {
      double* out = risks.data() + 3 * r;
      out[0] = point.riskLow;
      out[1] = point.riskHigh;
      out[2] = point.riskInf;
    } else if (point.riskLow == 1.0) {
      bits = static_cast<std::uint8_t>(bits | kRisksOne);
    }
    flags[r] = bits;
  }

  // Writes row i (unchecked) into point's value, decisionIndex, risks and feasible; no other
  // field changes.
  void read(long long i, KeldaSolutionPoint& point) const;

  // The largest decision index a row keeps.
  static constexpr long long kMostDecisions = 2147483647LL;

 private:
  // 0 when the three risks are 0, 1 when they are 1 (bit for bit equal to 0.0 or 1.0), else -1.
  static int riskMark(const KeldaSolutionPoint& point);
};

#endif
