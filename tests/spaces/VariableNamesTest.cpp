// The names and units of the variables as the model checks them (KeldaModel::runChecks) and as a
// constraint of a code-built model refers to them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/CaseNames.h"
#include "support/Messages.h"
#include "support/Processes.h"

namespace {

// The values 0, 1, 2 are the same throughout, so cases built with this differ in names and units
// only.
LinearSpace named(const std::string& name, const std::string& unit = "") {
  return LinearSpace(0, 2, 3, name, unit);
}

// Each inner list becomes the grid of one timestep, in order. The cases need this form when a
// variable's name, unit or presence changes between timesteps; two lists match the two timesteps
// of the model under test.
LinearGrids perTimestep(const std::vector<std::vector<LinearSpace>>& grids) {
  LinearGrids set;
  for (const std::vector<LinearSpace>& spaces : grids) set.addSpace(LinearGrid(spaces));
  return set;
}

// A model of two timesteps with these grids; runChecks gives what the case expects.
struct NamesCase {
  const char* name;
  LinearGrids states;
  LinearGrids decisions;
  // A std::string rather than a literal pointer, because some expected messages are joined from a
  // position and a shared ending.
  std::string outcome;
};

class VariableNamesTest : public ::testing::TestWithParam<NamesCase> {};

// The model is built outside the checked call, so the expected message has to come from runChecks
// and not from the constructor. It has no constraints, which leaves the names and units as the
// only thing that varies between cases.
TEST_P(VariableNamesTest, RunChecksRefusesNamesThatCannotStandForOneVariable) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               GetParam().states, GetParam().decisions, 2, noConstraints());
  EXPECT_EQ(runtimeErrorOf([&] { m.runChecks(); }), GetParam().outcome);
}

// The text runtimeErrorOf gives when the call throws nothing, so accepted and refused cases share
// one comparison.
const char* const kAccepted = "<no exception>";
// Follows the position of the variable in the message, as in "State variable 0 of timestep 0".
const char* const kBadText =
    ": its name must be one line of text without tabs and without white space at either end.";

// Variables and timesteps are counted from 0 in the messages. The numbered form is refused in
// either letter case and with a sign, as S0 and d-2 show, and even when it would name the variable
// itself. In a clash the later variable is reported and the earlier one cited, with states ahead
// of decisions: of the decisions x, y, x, number 2 is refused because of number 0. Between
// timesteps only name and unit must agree; SameNamesAtEveryTimestep has 3 values at first and 5
// afterwards.
INSTANTIATE_TEST_SUITE_P(
    Names, VariableNamesTest,
    ::testing::Values(
        NamesCase{"NamedAndUnnamedMixed", gridSet({named("storage", "hm3"), named("")}),
                  gridSet({named("release", "hm3")}), kAccepted},
        // A name may begin with s or d and hold digits, as long as it is not s<N> or d<N>.
        NamesCase{"NamesLikeReferencesButNotNumbered", gridSet({named("s1x"), named("d")}),
                  gridSet({named("s 1"), named("sd1")}), kAccepted},
        NamesCase{"SpacesInsideAName", gridSet({named("reward total")}), gridSet({named("x")}),
                  kAccepted},
        NamesCase{"TabInAName", gridSet({named("a\tb")}), gridSet({named("")}),
                  (std::string("State variable 0 of timestep 0") + kBadText)},
        NamesCase{"LineEndInADecisionName", gridSet({named("")}),
                  gridSet({named(""), named("a\nb")}),
                  (std::string("Decision variable 1 of timestep 0") + kBadText)},
        NamesCase{"CarriageReturnInAName", gridSet({named("a\r")}), gridSet({named("")}),
                  (std::string("State variable 0 of timestep 0") + kBadText)},
        NamesCase{"SpaceBeforeAName", gridSet({named(" storage")}), gridSet({named("")}),
                  (std::string("State variable 0 of timestep 0") + kBadText)},
        NamesCase{"SpaceAfterAName", gridSet({named("storage ")}), gridSet({named("")}),
                  (std::string("State variable 0 of timestep 0") + kBadText)},
        NamesCase{"NumberedName", gridSet({named("")}), gridSet({named("s1")}),
                  "Decision variable 0 of timestep 0: its name s1 reads as a numbered reference "
                  "(s<N> or d<N>); give it another name."},
        NamesCase{"NumberedNameOfItsOwnVariable", gridSet({named("S0")}), gridSet({named("")}),
                  "State variable 0 of timestep 0: its name S0 reads as a numbered reference "
                  "(s<N> or d<N>); give it another name."},
        NamesCase{"SignedNumberedName", gridSet({named("d-2")}), gridSet({named("")}),
                  "State variable 0 of timestep 0: its name d-2 reads as a numbered reference "
                  "(s<N> or d<N>); give it another name."},
        NamesCase{"TabInAUnit", gridSet({named("storage", "hm\t3")}), gridSet({named("")}),
                  "State variable 0 of timestep 0: its unit must hold no tab and no line end."},
        NamesCase{"StateAndDecisionShareAName", gridSet({named("level")}),
                  gridSet({named("level")}),
                  "Decision variable 0 of timestep 0: its name level is also the name of state "
                  "variable 0; the variables of a timestep have different names."},
        NamesCase{"TwoDecisionsShareAName", gridSet({named("")}),
                  gridSet({named("x"), named("y"), named("x")}),
                  "Decision variable 2 of timestep 0: its name x is also the name of decision "
                  "variable 0; the variables of a timestep have different names."},
        // Per timestep grids name their variables alike.
        NamesCase{
            "SameNamesAtEveryTimestep",
            perTimestep({{named("storage", "hm3")}, {LinearSpace(0, 4, 5, "storage", "hm3")}}),
            gridSet({named("release")}), kAccepted},
        NamesCase{
            "RenamedAtALaterTimestep",
            perTimestep({{named("storage", "hm3")}, {named("volume", "hm3")}}),
            gridSet({named("")}),
            "State variable 0 of timestep 1: its name \"volume\" and unit \"hm3\" differ from "
            "those at timestep 0, \"storage\" and \"hm3\"; a variable keeps its name and unit "
            "at every timestep."},
        NamesCase{"UnnamedAtALaterTimestep", gridSet({named("")}),
                  perTimestep({{named("release")}, {named("")}}),
                  "Decision variable 0 of timestep 1: its name \"\" and unit \"\" differ from "
                  "those at timestep 0, \"release\" and \"\"; a variable keeps its name and unit "
                  "at every timestep."},
        NamesCase{"UnitChangesAtALaterTimestep",
                  perTimestep({{named("storage", "hm3")}, {named("storage", "m3")}}),
                  gridSet({named("")}),
                  "State variable 0 of timestep 1: its name \"storage\" and unit \"m3\" differ "
                  "from those at timestep 0, \"storage\" and \"hm3\"; a variable keeps its name "
                  "and unit at every timestep."},
        // A variable that only timestep 1 has takes a name that a decision has there.
        NamesCase{"SharedAtALaterTimestepOnly",
                  perTimestep({{named("level")}, {named("level"), named("inflow")}}),
                  gridSet({named("inflow")}),
                  "Decision variable 0 of timestep 1: its name inflow is also the name of state "
                  "variable 1; the variables of a timestep have different names."}),
    CaseName());

// Storage 0 ... 3 named "storage", release 0 ... 3 named "release", a release at most the
// storage: with the stage value the release and the storage kept, the best release is the whole
// storage, 0, 1, 2, 3, as with the numbered reference s0.
TEST(VariableNamesTest, AConstraintByNameOfACodeBuiltModelSolvesAsItsNumberedForm) {
  std::vector<std::vector<double>> decisions;
  // Builds and solves the whole model once for each spelling. Nothing but the reference text
  // differs, so a difference in the decisions can only come from how that text is resolved.
  for (const char* reference : {"s0", "storage"}) {
    ConstraintsList constraints = noConstraints();
    // The same grid goes to the constraint parser and, through its only space, to the model, so
    // the constraint and the model agree on the release values.
    LinearGrid releases({LinearSpace(0, 3, 4, "release")});
    // The same call takes both the numbered and the named reference. Without this limit the best
    // release would be 3 at every storage, since the stage value is the release itself.
    constraints.decisionParsers[0].add(releases, 0, reference, ConstraintType::LessThanOrEqualTo);
    KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
                 gridSet({LinearSpace(0, 3, 4, "storage")}), gridSet({releases.linearSpaces[0]}), 1,
                 constraints);
    prepare(m);
    FunctionProcess process(
        [](const KeldaSolutionPoint& p, std::vector<double>& next) {
          next[0] = p.state[0];
          return true;
        },
        [](const KeldaSolutionPoint& p) { return p.decision[0]; });
    m.solve(process);
    // Opens a new list for this spelling: decisions[0] belongs to s0 and decisions[1] to storage.
    decisions.emplace_back();
    // The points come in the order of the storage values 0, 1, 2, 3, so position i of the list
    // holds the best release for storage i.
    for (const KeldaSolutionPoint& p : m.solution[0].points)
      decisions.back().push_back(p.decision[0]);
  }
  // Fixes the result for s0 to known numbers; comparing the two lists alone would also pass if
  // both spellings ignored the constraint.
  EXPECT_EQ(decisions[0], (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(decisions[1], decisions[0]);
}

// The unknown name is accepted when the constraint is added and refused only by runChecks, when
// the names of both states and decisions are available to compare.
TEST(VariableNamesTest, RunChecksRefusesAConstraintOnANameNoVariableHas) {
  ConstraintsList constraints = noConstraints();
  LinearGrid states({LinearSpace(0, 3, 4, "storage")});
  // The grid given here holds only storage, so release cannot be found in it. The decision of the
  // model below is called outflow, which leaves the name without a match there too.
  constraints.stateParsers[0].addNamed(states, 0, "release", ConstraintType::GreaterThan);
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet(states.linearSpaces), gridSet({LinearSpace(0, 3, 4, "outflow")}), 1,
               constraints);
  EXPECT_EQ(runtimeErrorOf([&] { m.runChecks(); }),
            "A constraint refers to release, but no variable has that name.");
}

}  // namespace
