// Progress of a solve or a trace, as reported to the optional progress callback of a model, and
// the exception that a run stopped by the callback throws.
//
// The callback is called on the thread that called solve or trace (never on a worker thread of a
// solve on several threads): after each timestep of every sweep of a solve, and after each trace.
// Returning false stops the run: it throws KeldaStopped at that point. A stopped solve leaves the
// rows of the timesteps it solved with their new values and the others with their previous ones;
// a stopped trace leaves the traces it finished and fresh records for the others. Either way the
// model stays usable: it can be solved or traced again.
#ifndef KELDA_PROGRESS_H
#define KELDA_PROGRESS_H

#include <functional>
#include <stdexcept>

#include "KeldaExport.h"

class KeldaModel;

struct KELDA_EXPORT KeldaProgress {
  // What is running.
  enum class Stage { Solve, Trace };
  // Solve or Trace. Default Solve.
  Stage stage = Stage::Solve;
  // Solve: the timestep just solved (the sweeps run from T - 1 down to 0). Trace: the trace just
  // finished (from 0 up). Default 0.
  long long step = 0;
  // Solve: the sweep under way, from 0. Trace: always 0. Default 0.
  unsigned int sweep = 0;
  // Solve: the most sweeps the solve may run (numIterations, at least 1); it may stop earlier
  // once the error target is reached. Trace: 1. Default 1.
  unsigned int maxSweeps = 1;
  // Units done so far: timesteps solved over all sweeps, or traces finished. Default 0.
  long long done = 0;
  // Units of the whole run: maxSweeps times the timesteps, or the number of traces; for a solve
  // that converges early an upper bound. Default 0.
  long long total = 0;
  // Seconds since the run started (KeldaModel::startTime). Default 0.0.
  double seconds = 0.0;
};

// The progress callback: returns true to go on, false to stop the run.
using KeldaProgressCallback = std::function<bool(const KeldaProgress&)>;

// Thrown by solve, trace and execute when the progress callback returned false. Its what() is
// "The solve was stopped by its progress callback." or "The trace was stopped by its progress
// callback.".
class KELDA_EXPORT KeldaStopped : public std::runtime_error {
 public:
  explicit KeldaStopped(KeldaProgress::Stage stage);
  // Which run was stopped.
  KeldaProgress::Stage stage;
};

namespace kelda_detail {

// Reports that timestep t of sweep number sweep was solved to the model's callback, which must
// be set; throws KeldaStopped when it returns false, and passes on what the callback throws.
KELDA_EXPORT void reportTimestep(const KeldaModel& m, int t, unsigned int sweep);

// Reports that trace i was finished, like reportTimestep.
KELDA_EXPORT void reportTrace(const KeldaModel& m, unsigned int i);

}  // namespace kelda_detail

#endif
