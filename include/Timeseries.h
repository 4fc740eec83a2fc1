// A rectangular table of doubles, one row per timestep and one column per variable: the
// realisations of a probability-weighted set and the values of a random series.
#ifndef KELDA_TIMESERIES_H
#define KELDA_TIMESERIES_H

#include <cstddef>
#include <vector>

#include "KeldaExport.h"

namespace rapidxml {
template <class Ch>
class xml_node;
}

class KELDA_EXPORT Timeseries {
 public:
  // Row t holds the values of all variables at timestep t. Empty by default.
  std::vector<std::vector<double>> rows;
  // Number of rows as last set by resize or fromXML. Default 0.
  int numTimesteps = 0;
  // Row length as last set by resize or fromXML (rows kept by a resize keep their own). Default 0.
  int numVars = 0;

  // Number of variables.
  int getNumVars() const { return numVars; }
  // Number of timesteps.
  int getNumTimesteps() const { return numTimesteps; }
  // Number of timesteps.
  int size() const { return numTimesteps; }
  // Row t; no bounds check.
  std::vector<double>& operator[](int t) { return rows[static_cast<std::size_t>(t)]; }
  const std::vector<double>& operator[](int t) const { return rows[static_cast<std::size_t>(t)]; }

  // Brings the table to numTimesteps rows: new rows hold numVars zeros, kept rows keep their
  // content and length, surplus rows are dropped. Throws std::runtime_error "A timeseries cannot
  // have a negative number of timesteps or variables." and "A timeseries would need <n> GB, more
  // than the <m> GB of memory available to this process." for new rows larger than memory.
  void resize(int numTimesteps, int numVars);

  // Reads a table from the children of an element named "Set" in any letter case: Set v lists the
  // values of variable v at timesteps 0, 1, ...; the first Set fixes the number of timesteps and
  // values of later Sets past it are ignored. Throws std::runtime_error when a later Set holds
  // fewer values than the first.
  static Timeseries fromXML(rapidxml::xml_node<char>* node);
};

#endif
