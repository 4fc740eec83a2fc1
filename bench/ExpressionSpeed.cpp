// The benchmark's reservoir written as a document with expressions (examples/expressions/
// reservoir.xml) against the same model as a C++ pure process: the median time of each solve over
// interleaved runs, on one thread and on every core, with the expressions' kernels compiled (into
// the folder expression-kernels) and interpreted, and the ratios to the C++ process; the
// solutions are compared bit for bit first.
//
//   kelda_expression_speed [runs] [size]      (size small, medium or large; default 5 medium)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExpressionProcess.h"
#include "KeldaModel.h"
#include "ReservoirProblem.h"

namespace {

// The document of the size: the example with its grid sizes and inflows replaced.
std::string documentOf(const ProblemSize& size) {
  std::ifstream in(KELDA_RESERVOIR_DOCUMENT);
  std::ostringstream contents;
  contents << in.rdbuf();
  std::string text = contents.str();
  text.replace(text.find("n=\"201\""), 7, "n=\"" + std::to_string(size.states) + "\"");
  text.replace(text.find("n=\"51\""), 6, "n=\"" + std::to_string(size.decisions) + "\"");
  std::ostringstream set, probabilities;
  set.precision(17);
  probabilities.precision(17);
  for (double v : inflowValues(size.inflows)) set << v << ' ';
  for (double p : inflowProbabilities(size.inflows)) probabilities << p << ' ';
  const std::size_t s = text.find("<Set>") + 5;
  text.replace(s, text.find("</Set>") - s, set.str());
  const std::size_t p = text.find("<Probabilities>") + 15;
  text.replace(p, text.find("</Probabilities>") - p, probabilities.str());
  return text;
}

// Rows of the two solutions whose values or decisions differ.
long long differences(KeldaModel& a, KeldaModel& b, const ProblemSize& size) {
  long long differ = 0;
  for (int t = 0; t <= kHorizon; ++t) {
    for (long long s = 0; s < size.states; ++s) {
      const KeldaSolutionPoint& x = a.solution[t][s];
      const KeldaSolutionPoint& y = b.solution[t][s];
      if (x.value != y.value || x.decisionIndex != y.decisionIndex) ++differ;
    }
  }
  return differ;
}

double seconds(KeldaModel& model, SequentialDecisionProcess& process, bool expressions) {
  const auto start = std::chrono::steady_clock::now();
  if (expressions) {
    model.solve(static_cast<ExpressionProcess&>(process));
  } else {
    model.solve(static_cast<PureReservoirProcess&>(process));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string name = argc > 2 ? argv[2] : "medium";
  const ProblemSize& size = name == "small" ? kSmall : name == "large" ? kLarge : kMedium;
  KeldaModel code = reservoirModel(size);
  PureReservoirProcess pure;
  std::string text = documentOf(size);
  std::string copy = text;
  KeldaModel document = KeldaModel::fromString(&copy[0]);
  ExpressionProcess process = ExpressionProcess::fromString(text, document);

  ExpressionProcess compiled = process;
  if (!compiled.compileKernels("expression-kernels")) {
    std::printf("the kernels could not be compiled\n");
    return 1;
  }
  code.solve(pure);
  document.solve(process);
  const long long interpretedDiffer = differences(code, document, size);
  document.solve(compiled);
  const long long differ = interpretedDiffer + differences(code, document, size);
  std::printf(
      "size %s: %.1f million evaluations per sweep; rows that differ: %lld interpreted, "
      "%lld compiled\n",
      size.name, evaluationsPerSweep(size) / 1e6, interpretedDiffer, differ - interpretedDiffer);
  const unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned int threads : {1u, cores}) {
    code.numThreads = threads;
    document.numThreads = threads;
    std::vector<double> c, k, e;
    for (int r = 0; r < runs; ++r) {
      c.push_back(seconds(code, pure, false));
      k.push_back(seconds(document, compiled, true));
      e.push_back(seconds(document, process, true));
    }
    std::printf(
        "%2u threads: C++ pure %.3f s, compiled %.3f s (%.2f times), interpreted %.3f s "
        "(%.2f times); medians of %d interleaved runs\n",
        threads, median(c), median(k), median(k) / median(c), median(e), median(e) / median(c),
        runs);
  }
  return differ == 0 ? 0 : 1;
}
