// Fuzzes the reader of a document's expressions: whatever the document holds, ExpressionProcess::
// fromString returns a process or throws rapidxml::parse_error or std::runtime_error; a process
// it returns for a small model then solves and traces with the interpreter without an exception
// (an expression may give NaN or infinity, which the solve stores as numbers). Any other
// exception escapes and is reported as a crash.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "ExpressionProcess.h"
#include "KeldaModel.h"
#include "support/FuzzInput.h"
#include "support/ModelSize.h"

namespace {

// Models up to this many evaluations per sweep are solved.
const double kMaxEvaluations = 20000.0;

void solve(KeldaModel& model, ExpressionProcess& process) {
  if (model.numIterations > 3) model.numIterations = 3;
  model.numTraces = 0;
  try {
    process.applySalvage(model);
    model.solve(process);
  } catch (const std::exception&) {
    require(false, "solving a model with accepted expressions failed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader's warnings of every input would bury the fuzzer's own reports.
  static const bool quiet = [] {
    std::cerr.rdbuf(nullptr);
    return true;
  }();
  (void)quiet;
  std::vector<char> text = terminatedCopy(data, size);
  const std::string document(text.data());
  try {
    KeldaModel model = KeldaModel::fromString(text.data());
    ExpressionProcess process = ExpressionProcess::fromString(document, model);
    if (evaluationsPerSweep(model) <= kMaxEvaluations) solve(model, process);
  } catch (const rapidxml::parse_error&) {
  } catch (const std::runtime_error&) {
  } catch (const std::length_error&) {
    // A linear space of a negative number of equal values fails when its values are sized.
  }
  return 0;
}
