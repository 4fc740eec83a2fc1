// The ranges of the model's settings: counts that fit the model's tables, thresholds that are
// probabilities, numbers that the solve can use.
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "KeldaModel.h"
#include "model/ModelChecks.h"
#include "util/Messages.h"

namespace {

// Throws "<setting><range>; it is <value>.".
[[noreturn]] void refuse(const char* setting, const char* range, double value) {
  std::ostringstream text;
  text << setting << range << kSettingIs << value << kSettingEnd;
  throw std::runtime_error(text.str());
}

void requireProbability(const char* setting, double value) {
  if (!(value >= 0.0 && value <= 1.0)) refuse(setting, kOutsideProbabilities, value);
}

}  // namespace

void kelda_internal::checkSettings(const KeldaModel& m) {
  if (m.numTraces > kMaxTableCount) throw std::runtime_error(kTooManyTraces);
  if (m.numThreads > kMaxTableCount) throw std::runtime_error(kTooManyThreads);
  requireProbability(kRiskLowColumn, m.riskLowState);
  requireProbability(kRiskHighColumn, m.riskHighState);
  requireProbability(kRiskInfColumn, m.riskInfValue);
  if (!std::isfinite(m.discount)) refuse("Discount", kNotFinite, m.discount);
  if (std::isnan(m.errorTarget)) refuse("ErrorTarget", kNotANumber, m.errorTarget);
  if (!std::isfinite(m.salvageValue)) refuse("SalvageValue", kNotFinite, m.salvageValue);
  if (!(std::isfinite(m.constraintTolerance) && m.constraintTolerance >= 0.0)) {
    refuse("ConstraintTolerance", kNotSteps, m.constraintTolerance);
  }
}
