// The constraints of a model over the horizon: the parsers filled while the model is defined,
// and the constraints compiled from them, evaluated for every state and decision.
#ifndef KELDA_CONSTRAINTS_LIST_H
#define KELDA_CONSTRAINTS_LIST_H

#include <vector>

#include "ConstraintParser.h"
#include "Constraints.h"
#include "KeldaExport.h"
#include "LinearGrids.h"

class KELDA_EXPORT ConstraintsList {
 public:
  // Constraints declared on decision variables: one parser for all timesteps or one per timestep.
  std::vector<ConstraintParser> decisionParsers;
  // Constraints declared on state variables: one parser for all timesteps or one per timestep.
  std::vector<ConstraintParser> stateParsers;
  // Compiled from decisionParsers by check: one entry for all timesteps or one per timestep.
  std::vector<Constraints> decisionConstraints;
  // Compiled from stateParsers by check: one entry for all timesteps or one per timestep.
  std::vector<Constraints> stateConstraints;
  // Copies of the state grids the constraints were compiled against; the compiled constraints
  // refer to these, so a list never refers to grids it does not own. Empty when the parsers hold
  // no records.
  LinearGrids compiledStateGrids;
  // Copies of the decision grids the constraints were compiled against.
  LinearGrids compiledDecisionGrids;

  ConstraintsList() = default;
  // Copies every list; the copy's compiled constraints refer to the copy's own grids.
  ConstraintsList(const ConstraintsList& other);
  ConstraintsList(ConstraintsList&& other) noexcept;
  ConstraintsList& operator=(const ConstraintsList& other);
  ConstraintsList& operator=(ConstraintsList&& other) noexcept;
  ~ConstraintsList() = default;

  // Whether the state's constraints and then the decision's constraints of timestep t hold (the
  // only entry of a list serves every timestep); true for what check has not compiled.
  bool satisfied(int t, long long stateIndex, long long decisionIndex);

  // False when the parsers hold records but check has compiled none of them (both compiled lists
  // empty), as in a list built in code that check has not run on; true otherwise.
  bool compiled() const;

  // Validates the parser counts and compiles the parsers against copies of the grids: each
  // stateParsers entry as declared on the state grid, each decisionParsers entry on the decision
  // grid. One entry is compiled when every parser list and grid set holds one entry, else one per
  // timestep, so per-timestep grids and parsers are all honoured. Throws std::runtime_error "Must
  // provide at least one constraint parser." or "Must provide 1 or nTimesteps constraint
  // parsers." (decision parsers first), the grid set messages of LinearGrids::check, and the
  // compiler's messages for a record naming a variable that does not exist, by number or by name
  // (ConstraintParser). Running it again
  // replaces the compiled lists.
  void check(int nTimesteps, const LinearGrids& stateGrids, const LinearGrids& decisionGrids);
  // Throws std::runtime_error "Must provide at least one constraint parser." when count <= 0 and
  // "Must provide 1 or nTimesteps constraint parsers." when it is neither 1 nor nTimesteps.
  void sizeCheck(int nTimesteps, int count) const;
};

#endif
