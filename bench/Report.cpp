/*
 * Turns the timings, counters and check values that the benchmarks left in the shared figures()
 * store into one text table, and decides whether the run counts as correct. printReport walks the
 * sections in order; each row function looks its figures up by name and leaves a row out when its
 * benchmark did not run. Rows go through Table, which prints them and counts missed targets. Speed
 * and correctness stay apart: a missed target only changes the closing line, while differing check
 * values or recorded errors make the result false. The benchmarks must therefore have finished
 * before the report is printed.
 */
#include "Report.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>

#include "Benchmarks.h"
#include "Figures.h"
#include "ReservoirProblem.h"

namespace {

// Upper bounds, both inclusive: the first for kelda's time over the hand-written solver's at the
// medium and large sizes, the second for kelda's time per evaluation at the large size over that
// at the small one.
const double kRatioTarget = 1.3;
const double kGrowthTarget = 1.5;

// The pattern must consume exactly one double, so texts with two numbers are joined from several
// calls. The result is cut at 63 characters.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Picks the largest unit that keeps the number at 1 or more: 0.0025 s fails the first test, passes
// the second and prints as "2.50 ms". Anything below a microsecond prints in nanoseconds.
std::string duration(double seconds) {
  if (seconds >= 1.0) return format("%.3f s", seconds);
  if (seconds >= 1e-3) return format("%.2f ms", seconds * 1e3);
  if (seconds >= 1e-6) return format("%.2f us", seconds * 1e6);
  return format("%.1f ns", seconds * 1e9);
}

std::string rate(double perSecond, const char* unit) {
  if (perSecond >= 1e9) return format("%.2f G ", perSecond / 1e9) + unit;
  if (perSecond >= 1e6) return format("%.1f M ", perSecond / 1e6) + unit;
  if (perSecond >= 1e3) return format("%.1f k ", perSecond / 1e3) + unit;
  return format("%.1f ", perSecond) + unit;
}

// Takes the first "model name" line, since the file repeats it for each processor, and returns the
// text after the colon without its leading blanks. Gives "unknown" when the file cannot be read or
// has no such line.
std::string cpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.compare(0, 10, "model name") == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown";
}

// The number of processors this program may run on, as nproc counts them.
int usableProcessors() {
  // Process id 0 asks for the caller's own affinity mask, so a run pinned to 4 processors reports
  // 4 on a larger machine. A failed call gives 0.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// Lays out the rows and keeps the number of missed targets for the closing line. It holds a
// reference to the stream, which must outlive it.
class Table {
 public:
  explicit Table(std::ostream& out) : out_(out) {}

  void section(const std::string& title) { out_ << "\n" << title << "\n"; }
  // The widths are minimums: a longer figure or value pushes the later columns to the right
  // instead of being cut, up to 255 characters for the line. Rows without target and status would
  // end in padding, which the erase below removes.
  void row(const std::string& figure, const std::string& value, const std::string& target = "",
           const std::string& status = "") {
    char line[256];
    std::snprintf(line, sizeof line, "  %-50s %-34s %-10s %s", figure.c_str(), value.c_str(),
                  target.c_str(), status.c_str());
    std::string text = line;
    text.erase(text.find_last_not_of(' ') + 1);
    out_ << text << "\n";
  }
  // A row of a figure with a target: met when ok.
  void targetRow(const std::string& figure, const std::string& value, const std::string& target,
                 bool ok) {
    row(figure, value, target, ok ? "met" : "MISSED");
    if (!ok) ++missed_;
  }
  int missed() const { return missed_; }

 private:
  std::ostream& out_;
  int missed_ = 0;
};

// The count in brackets covers the whole solve, over every timestep, in millions; NS, ND and K are
// the factors of one timestep, 201 * 51 * 5 = 51255 at the small size.
std::string sizeLabel(const ProblemSize& size) {
  char text[96];
  std::snprintf(text, sizeof text, "%s (NS %lld, ND %lld, K %d; %.1f M evaluations)", size.name,
                size.states, size.decisions, size.inflows, evaluationsPerSweep(size) / 1e6);
  return text;
}

// Pointers to the global sizes, not copies, because the row functions recognise the small and
// large sizes by address.
const ProblemSize* const kSizes[] = {&kSmall, &kMedium, &kLarge};

// Seconds per evaluation of the fastest solve; 0 when it did not run.
double secondsPerEvaluation(const char* who, const ProblemSize& size) {
  const Measurement* m = figures().fastest(solveName(who, size.name));
  return m == nullptr ? 0.0 : m->seconds / evaluationsPerSweep(size);
}

// Rows of one size; returns false when the check values differ.
bool solveRows(Table& table, const ProblemSize& size) {
  const Measurement* kelda = figures().fastest(solveName("kelda", size.name));
  const Measurement* hand = figures().fastest(solveName("hand", size.name));
  // A size that was not run prints nothing and counts as agreement, so a filtered run does not
  // fail.
  if (kelda == nullptr || hand == nullptr) return true;
  const std::string label = sizeLabel(size);
  const std::size_t runs = figures().timings[solveName("kelda", size.name)].size();
  table.row(label, "");
  table.row("    kelda solve",
            duration(kelda->seconds) + ", " + rate(kelda->itemsPerSecond, "evaluations/s"));
  table.row("    hand-written backward induction",
            duration(hand->seconds) + ", " + rate(hand->itemsPerSecond, "evaluations/s"));
  // Above 1 means that kelda is slower: 1.2 s against 1.0 s gives 1.20, within the target of 1.3.
  // The small size shows its ratio without a target.
  const double ratio = kelda->seconds / hand->seconds;
  if (&size == &kSmall) {
    table.row("    kelda / hand-written", format("%.2f", ratio));
  } else {
    table.targetRow("    kelda / hand-written", format("%.2f", ratio),
                    format("<= %.1f", kRatioTarget), ratio <= kRatioTarget);
  }
  table.row("    runs of each (fastest shown)", std::to_string(runs));

  const std::vector<double>& keldaChecks =
      figures().values["check/kelda/" + std::string(size.name)];
  const std::vector<double>& handChecks = figures().values["check/hand/" + std::string(size.name)];
  // A solver that ran but left no check value counts as a disagreement, as there is nothing to
  // compare.
  bool identical = !keldaChecks.empty() && !handChecks.empty();
  // Compares each kelda run with each hand-written run by bytes, so a difference in the last bit,
  // or 0.0 against -0.0, is reported.
  for (double k : keldaChecks) {
    for (double h : handChecks) identical = identical && std::memcmp(&k, &h, sizeof k) == 0;
  }
  const double check = keldaChecks.empty() ? 0.0 : keldaChecks.front();
  table.row("    check value (both solvers, every run)", format("%.12g", check), "identical",
            identical ? "yes" : "DIFFERENT");
  if (!identical) {
    std::fprintf(stderr, "FAILED: kelda and the hand-written solver disagree at size %s:\n",
                 size.name);
    // 17 significant digits identify a double uniquely and %a shows its exact bits, so values that
    // look the same in the table can be told apart here.
    for (double k : keldaChecks) std::fprintf(stderr, "  kelda        %.17g (%a)\n", k, k);
    for (double h : handChecks) std::fprintf(stderr, "  hand-written %.17g (%a)\n", h, h);
  }
  return identical;
}

// Shows whether an evaluation gets dearer as the tables grow. With 2.00 ns at the small size and
// 2.50 ns at the large one the row reads "1.25 (2.00 ns -> 2.50 ns)", within the target of 1.5.
// Only kelda is held to the target; the hand-written solver is there for comparison.
void growthRows(Table& table) {
  for (const char* who : {"kelda", "hand"}) {
    const double small = secondsPerEvaluation(who, kSmall);
    const double large = secondsPerEvaluation(who, kLarge);
    // secondsPerEvaluation gives 0 for a solve that did not run; skipping it also avoids a
    // division by zero.
    if (small == 0.0 || large == 0.0) continue;
    const std::string value = format("%.2f", large / small) + format(" (%.2f ns", small * 1e9) +
                              format(" -> %.2f ns)", large * 1e9);
    if (std::strcmp(who, "kelda") == 0) {
      table.targetRow("time per evaluation, large / small: kelda", value,
                      format("<= %.1f", kGrowthTarget), large / small <= kGrowthTarget);
    } else {
      table.row("time per evaluation, large / small: hand-written", value);
    }
  }
}

// The fastest run of a thread benchmark; null when it did not run.
const Measurement* scaling(const char* who, const ProblemSize& size, int threads) {
  return figures().fastest(scalingName(who, size.name, threads));
}

// The hand-written solver is the fallback for a name that matches none of the three kelda ones,
// and its label depends on the thread count: "inlined" with 8 gives "hand-written inlined, OpenMP,
// 8 threads".
std::string threadLabel(const char* who, int threads) {
  const std::string solver = std::strcmp(who, "virtual") == 0    ? "kelda, virtual calls"
                             : std::strcmp(who, "compiled") == 0 ? "kelda, compiled-in"
                             : std::strcmp(who, "pure") == 0     ? "kelda, pure loop"
                             : threads == 1                      ? "hand-written inlined loop"
                                                                 : "hand-written inlined, OpenMP";
  return "    " + solver + ", " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

// True when every check value of the thread benchmarks of the size equals reference, bit for bit.
bool scalingChecksAgree(const ProblemSize& size, double reference) {
  bool agree = true;
  for (const char* who : {"virtual", "compiled", "pure", "inlined"}) {
    for (int threads : scalingThreadCounts()) {
      // A combination without check values adds no comparison and leaves the result as it is.
      for (double v : figures().values["check/" + scalingName(who, size.name, threads)]) {
        agree = agree && std::memcmp(&v, &reference, sizeof v) == 0;
      }
    }
  }
  return agree;
}

// The pure loop against the hand-written inlined loop on one thread and against its OpenMP form
// on every core, with the targets at the large size.
void pureRows(Table& table, const ProblemSize& size, bool large) {
  const std::vector<int> counts = scalingThreadCounts();
  const std::pair<int, const char*> cases[] = {{1, "    pure / inlined loop, 1 thread"},
                                               {counts.back(), "    pure / inlined OpenMP, "}};
  for (const auto& [threads, text] : cases) {
    const Measurement* pure = scaling("pure", size, threads);
    const Measurement* inlined = scaling("inlined", size, threads);
    if (pure == nullptr || inlined == nullptr) continue;
    std::string label = text;
    // Only the OpenMP case has its thread count appended; the label of the first case is already
    // complete.
    if (threads != 1) label += std::to_string(threads) + " threads";
    const double ratio = pure->seconds / inlined->seconds;
    if (large) {
      table.targetRow(label, format("%.2f", ratio), "<= 1.5", ratio <= 1.5);
    } else {
      table.row(label, format("%.2f", ratio));
    }
  }
}

// Rows of one size: each solver at each thread count, with its speedup over its own single
// thread, allocations per evaluation and check value; the targets at the large size.
bool scalingRows(Table& table, const ProblemSize& size) {
  const std::vector<int> counts = scalingThreadCounts();
  // The compiled-in solve on one thread decides whether the size is reported at all; without it
  // the size counts as agreeing.
  if (scaling("compiled", size, 1) == nullptr) return true;
  table.row(sizeLabel(size), "");
  const bool large = &size == &kLarge;
  for (const char* who : {"virtual", "compiled", "pure", "inlined"}) {
    // The baseline is the same solver on one thread, so the speedup measures scaling and not which
    // solver is faster.
    const Measurement* one = scaling(who, size, 1);
    for (int threads : counts) {
      const Measurement* m = scaling(who, size, threads);
      if (m == nullptr || one == nullptr) continue;
      // 8 s on one thread and 1.25 s on eight give x6.40, which meets the target of 6.
      const double speedup = one->seconds / m->seconds;
      std::string value = duration(m->seconds) + format(", x%.2f", speedup);
      const std::string name = scalingName(who, size.name, threads);
      if (const double* count = figures().last("allocations/" + name)) {
        value += format(", %.3f alloc/eval", *count / evaluationsPerSweep(size));
      }
      const bool kelda = std::strcmp(who, "inlined") != 0;
      // Targets apply to kelda's solvers at the large size alone: 6 at exactly 8 threads, and 9 at
      // the last thread count when that is at least 15. Other counts are printed without a target.
      if (large && kelda && threads == 8) {
        table.targetRow(threadLabel(who, threads), value, "x >= 6", speedup >= 6.0);
      } else if (large && kelda && threads >= 15 && threads == counts.back()) {
        table.targetRow(threadLabel(who, threads), value, "x >= 9", speedup >= 9.0);
      } else {
        table.row(threadLabel(who, threads), value);
      }
    }
  }
  for (const char* who : {"virtual", "compiled", "pure"}) {
    const double* one = figures().last("peak/" + scalingName(who, size.name, 1));
    const double* all = figures().last("peak/" + scalingName(who, size.name, counts.back()));
    if (one == nullptr || all == nullptr || counts.back() == 1) continue;
    // Spreads the growth of the peak over the added threads: 1000 kB on one thread and 1700 kB on
    // eight give 700 / 7 = 100.0 kB. The test above skips a last count of 1, which would divide by
    // zero.
    const double perThread = (*all - *one) / (counts.back() - 1);
    table.row(std::string("    heap per extra thread, ") + who,
              format("%.1f kB", perThread / 1e3) + format(" (%.0f kB at 1 thread", *one / 1e3) +
                  format(", %.0f kB at ", *all / 1e3) + std::to_string(counts.back()) + ")");
  }
  const Measurement* compiled = scaling("compiled", size, 1);
  const Measurement* inlined = scaling("inlined", size, 1);
  const Measurement* compiledAll = scaling("compiled", size, counts.back());
  if (compiled != nullptr && inlined != nullptr) {
    const double ratio = compiled->seconds / inlined->seconds;
    if (large) {
      table.targetRow("    compiled-in / inlined loop, 1 thread", format("%.2f", ratio), "<= 2",
                      ratio <= 2.0);
    } else {
      table.row("    compiled-in / inlined loop, 1 thread", format("%.2f", ratio));
    }
  }
  // Here the hand-written loop's time is on top, so larger is better and the target is a lower
  // bound: 3.0 s against 0.6 s gives 5.00.
  if (compiledAll != nullptr && inlined != nullptr) {
    const double gain = inlined->seconds / compiledAll->seconds;
    const std::string label = "    inlined loop, 1 thread / compiled-in, " +
                              std::to_string(counts.back()) + " threads";
    if (large) {
      table.targetRow(label, format("%.2f", gain), ">= 3", gain >= 3.0);
    } else {
      table.row(label, format("%.2f", gain));
    }
  }
  pureRows(table, size, large);
  const std::vector<double>& checks = figures().values["check/hand/" + std::string(size.name)];
  // Prefers the first check value of the hand-written solver from the first section, which ties
  // the thread benchmarks to the plain solves; otherwise the first compiled-in run on one thread
  // is the reference.
  const double reference =
      checks.empty() ? figures().values["check/" + scalingName("compiled", size.name, 1)].front()
                     : checks.front();
  const bool agree = scalingChecksAgree(size, reference);
  table.row("    check value (every solver, thread count and run)", format("%.12g", reference),
            "identical", agree ? "yes" : "DIFFERENT");
  if (!agree) {
    std::fprintf(stderr, "FAILED: the thread benchmarks disagree on the check value at size %s\n",
                 size.name);
  }
  return agree;
}

void componentRow(Table& table, const char* name, const std::string& label) {
  const Measurement* m = figures().fastest(name);
  if (m == nullptr) return;
  table.row(label, duration(m->seconds) + " per call, " + rate(m->itemsPerSecond, "calls/s"));
}

// The targets are judged on the printed text, so what rounds to 0.000 passes: 300 allocations in a
// million evaluations (0.0003) meet the target, 1000 (0.001) miss it. A solve may thus allocate
// while it sets up, but not in each evaluation.
void allocationRows(Table& table) {
  for (const ProblemSize* size : kSizes) {
    const double* count = figures().last("allocations/solve/" + std::string(size->name));
    if (count == nullptr) continue;
    const double perEvaluation = *count / evaluationsPerSweep(*size);
    table.targetRow(std::string("solve, ") + size->name + ": allocations per evaluation",
                    format("%.3f", perEvaluation) + format(" (%.0f in the solve)", *count), "0.000",
                    format("%.3f", perEvaluation) == "0.000");
  }
  // The trace figures are printed as recorded, already per step, without a division here.
  if (const double* step = figures().last("allocations/trace/step")) {
    table.targetRow("trace: allocations per step", format("%.3f", *step), "0.000",
                    format("%.3f", *step) == "0.000");
  }
  if (const double* call = figures().last("allocations/trace/call")) {
    table.row("trace: whole call (records, bounds), per step", format("%.3f", *call));
  }
}

// The sizes in these labels are fixed text and must be changed along with the benchmarks they
// describe. 26013 rows are 13 timesteps of the medium size's 2001 states.
void throughputRows(Table& table) {
  if (const Measurement* m = figures().fastest("trace")) {
    table.row("trace: 100 traces x 120 steps, small problem",
              rate(m->itemsPerSecond, "steps/s") + ", " + duration(m->seconds) + " per call");
  }
  if (const Measurement* m = figures().fastest("save")) {
    table.row("KeldaSolution::save, medium table (26013 rows)",
              format("%.1f MB/s", m->bytesPerSecond / 1e6) + ", " + duration(m->seconds));
  }
  if (const Measurement* m = figures().fastest("load")) {
    table.row("KeldaSolution::load, medium table (26013 rows)",
              format("%.1f MB/s", m->bytesPerSecond / 1e6) + ", " + duration(m->seconds));
  }
  if (const Measurement* m = figures().fastest("fromString")) {
    table.row("KeldaModel::fromString, 100001 x 501 grid",
              duration(m->seconds) + ", " + rate(m->itemsPerSecond, "rows/s"));
  }
}

void memoryRows(Table& table, const TableMemory& memory) {
  // Without a measured table the whole section is left out, including the rows of the storage
  // solves.
  if (memory.rows == 0) return;
  const double rows = static_cast<double>(memory.rows);
  table.row("solution table, 13 x 100001 rows: resident (VmRSS)",
            format("%.0f bytes per point", memory.residentBytes / rows));
  table.row("solution table, 13 x 100001 rows: peak (VmHWM)",
            format("%.0f bytes per point", memory.peakBytes / rows));
  table.row("sizeof(KeldaSolutionPoint)", format("%.0f bytes", sizeof(KeldaSolutionPoint)));
  // 0 means that the storage program gave no figures, so neither its rows nor its check values are
  // considered.
  if (memory.solveRows == 0.0) return;
  const std::string rowsLabel = format("%.3g rows", memory.solveRows);
  table.row("solve, " + rowsLabel + ", full rows: peak (VmHWM)",
            format("%.1f bytes per point", memory.fullRowBytes));
  table.targetRow("solve, " + rowsLabel + ", compact storage: peak",
                  format("%.1f bytes per point", memory.compactBytes), "<= 48",
                  memory.compactBytes <= 48.0);
  // Recorded as an error instead of returned; printReport reads the list after this call and then
  // fails the run.
  if (!memory.solveChecksAgree) figures().errors.push_back("storage check values differ");
}

}  // namespace

bool printReport(const TableMemory& memory, std::ostream& out) {
  Table table(out);
  out << "kelda benchmarks: Release build; " << cpuModel() << ", " << usableProcessors()
      << " cores (nproc)\n";

  table.section("Backward induction of the reservoir problem, T = 12");
  bool ok = true;
  // The call stands before "&& ok" so that the remaining sizes are still printed after one has
  // failed. The same holds for the thread section below.
  for (const ProblemSize* size : kSizes) ok = solveRows(table, *size) && ok;
  growthRows(table);

  table.section("Threads and the compiled-in path (x: speedup over the same solver's 1 thread)");
  for (const ProblemSize* size : {&kMedium, &kLarge}) ok = scalingRows(table, *size) && ok;

  table.section("Components");
  // The second argument is the name under which the benchmark stored its timing; a name without a
  // timing silently drops the row.
  componentRow(table, "snap/1", "LinearGrid::snap, 1 variable (2001 points)");
  componentRow(table, "snap/3", "LinearGrid::snap, 3 variables (101 x 51 x 26)");
  componentRow(table, "getElement/1", "CartesianProduct::getElement(flat), 1 variable");
  componentRow(table, "getElement/3", "CartesianProduct::getElement(flat), 3 variables");
  componentRow(table, "satisfied/3", "ConstraintsList::satisfied, 3 constraints");
  componentRow(table, "expectedValue", "KeldaModel::_expectedValue, medium, K 5");

  table.section("Allocations (global operator new calls)");
  allocationRows(table);

  table.section("Tracing, solution text and model documents");
  throughputRows(table);

  table.section("Memory");
  memoryRows(table, memory);

  out << "\n"
      << (table.missed() == 0 ? "Every target met." : "Targets missed: ")
      << (table.missed() == 0 ? "" : std::to_string(table.missed())) << "\n";
  // Runs last because memoryRows may have added an error. Failures go to standard error, so they
  // are seen even when the table is written elsewhere.
  for (const std::string& error : figures().errors) {
    std::cerr << "FAILED: " << error << std::endl;
    ok = false;
  }
  return ok;
}
