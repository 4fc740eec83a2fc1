// The parts of a model that every rank of a distributed solve must hold alike, so that ranks
// that read or built different models are refused before they solve into a mixed table: every
// setting, the objective policies, each state and decision grid, each constraint parser, each
// probability set and each random series, each part with a 64-bit FNV-1a hash of its contents.
// A list (the grids, the parsers, the probability sets, the series) is one part for its length
// followed by one part per entry, so that the first part in which two models differ is the one
// to name: "discount", "stateGrids[3]", "randomVars" (the number of probability sets).
//
// Not parts: what only changes what a rank reports (verbose, progress), what a solve or a trace
// leaves (solution, errors, traces, evalTimes and the times), and the values that tracing draws
// into a random series (a random series is its seed, its range and its shape; a fixed one its
// values too), which change on rank 0 alone as it traces. Internal to kelda::mpi.
#ifndef KELDA_MPI_MODEL_PARTS_H
#define KELDA_MPI_MODEL_PARTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KeldaModel.h"

namespace kelda_internal {

// One part of a model: its name, as the message that refuses it shows it, and its hash.
struct ModelPart {
  std::string name;
  std::uint64_t hash = 0;
};

// The parts of model, in the order of the table in ModelParts.cpp. Costs one pass over the
// grids' values, the probability sets, the constraint parsers and the fixed series; never
// throws but std::bad_alloc.
std::vector<ModelPart> partsOf(const KeldaModel& model);

// The name of the first of mine whose hash differs from the one at its index in theirs, or of
// the first that theirs lacks (the last of mine when mine is the shorter, every hash alike);
// empty when the two lists are the same.
std::string differingPart(const std::vector<ModelPart>& mine,
                          const std::vector<std::uint64_t>& theirs);

}  // namespace kelda_internal

#endif
