/*
 * Keeps a table with a row per timestep and a column per variable, and reads one from XML, where
 * each Set lists one variable over time. Reading gathers the columns, checks their lengths, sizes
 * the table and only then transposes them into it.
 */
#include "Timeseries.h"

#include <stdexcept>
#include <string>

#include <rapidxml/rapidxml.hpp>

#include "KeldaUtils.h"
#include "util/MemoryBudget.h"

namespace {

const char* const kNegativeSize =
    "A timeseries cannot have a negative number of timesteps or variables.";
const char* const kShortSet = "Set ";
const char* const kShortSetHolds = " holds ";
const char* const kShortSetEnd = " values, fewer than the first Set.";
// What the memory refusal names: "<what> would need <n> GB, more than the <m> GB of memory
// available to this process."
const char* const kTimeseriesTooLarge = "A timeseries";

// Passes the length because a rapidxml value need not end in a zero.
std::string textOf(const rapidxml::xml_node<char>* node) {
  return std::string(node->value(), node->value_size());
}

}  // namespace

void Timeseries::resize(int nTimesteps, int nVars) {
  if (nTimesteps < 0 || nVars < 0) throw std::runtime_error(kNegativeSize);
  kelda_internal::requireMemory(
      kelda_internal::timeseriesResizeBytes(numTimesteps, nTimesteps, nVars), kTimeseriesTooLarge);
  // Only added rows get nVars zeros; rows already there keep their values and width.
  rows.resize(static_cast<std::size_t>(nTimesteps),
              std::vector<double>(static_cast<std::size_t>(nVars), 0.0));
  numTimesteps = nTimesteps;
  numVars = nVars;
}

Timeseries Timeseries::fromXML(rapidxml::xml_node<char>* node) {
  std::vector<std::vector<double>> columns;
  for (rapidxml::xml_node<char>* set = node->first_node("Set", 3, false); set != nullptr;
       set = set->next_sibling("Set", 3, false)) {
    columns.push_back(toDbls(textOf(set)));
  }
  // The first Set fixes the number of timesteps: a shorter one is refused, and the extra values of
  // a longer one are ignored.
  const std::size_t length = columns.empty() ? 0 : columns[0].size();
  for (std::size_t v = 1; v < columns.size(); ++v) {
    if (columns[v].size() < length) {
      throw std::runtime_error(kShortSet + std::to_string(v) + kShortSetHolds +
                               std::to_string(columns[v].size()) + kShortSetEnd);
    }
  }
  Timeseries table;
  table.resize(static_cast<int>(length), static_cast<int>(columns.size()));
  // Sets of 1, 2, 3 and 4, 5, 6 become the rows (1, 4), (2, 5) and (3, 6).
  for (std::size_t t = 0; t < length; ++t) {
    for (std::size_t v = 0; v < columns.size(); ++v) table.rows[t][v] = columns[v][t];
  }
  return table;
}
