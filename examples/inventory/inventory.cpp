// Weekly ordering for one product in a shop, defined wholly in code: the grids, a constraint, the
// distribution of the demand and the settings are built with kelda's classes instead of being
// read from a model document.
//
//   inventory [OUTPUT_DIR]
//
// Every Monday the shop sees its stock and orders up to a level of its choice; the order arrives
// at once. Demand during the week is random; what cannot be served is lost. Each order costs a
// fixed fee plus a price per unit, every unit left on Sunday costs a holding fee, and every lost
// sale costs the margin. The program finds the ordering policy of least expected cost over
// twelve weeks, prints it as a table, and simulates three quarters under it. With OUTPUT_DIR it
// also writes the solution, the error history and the trace report there.
//
// With a fixed fee per order the optimal policy has the classic (s, S) form: order up to S when
// the stock is at or below s, otherwise order nothing. The table shows it, and shows how ordering
// stops near the end of the horizon, when stock left over is worth nothing.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <kelda.h>
#include <string>
#include <vector>

namespace {

const int kWeeks = 12;             // the horizon: timesteps 0 to 11
const int kMaxStock = 15;          // shelf space, units
const double kOrderFee = 12.0;     // per order, whatever its size
const double kUnitCost = 2.0;      // per unit ordered
const double kHoldingCost = 0.5;   // per unit in stock at the end of a week
const double kLostSaleCost = 8.0;  // per unit of demand that could not be served
// Weekly demand: 0 to 6 units with these probabilities (about 2.5 units a week on average).
const std::vector<double> kDemandProbabilities = {0.08, 0.21, 0.26, 0.21, 0.13, 0.07, 0.04};

// The shop as a sequential decision process. State 0 is the stock on Monday morning, decision 0
// the level the shop orders up to, random variable 0 the week's demand.
class Shop : public SequentialDecisionProcess {
 public:
  bool transition(std::vector<double>& nextState, Bounds& /*stateBounds*/,
                  Bounds& /*decisionBounds*/) override {
    const double stock = current.state[0];
    const double orderUpTo = current.decision[0];
    const double demand = current.random[0];
    ordered_ = orderUpTo - stock;  // never negative: the constraint d0 >= s0 sees to it
    sold_ = std::min(orderUpTo, demand);
    lost_ = demand - sold_;
    left_ = orderUpTo - sold_;
    nextState[0] = left_;
    return true;
  }

  // The week's cost; the model minimises its sum.
  double stageValue() override {
    return (ordered_ > 0 ? kOrderFee : 0.0) + kUnitCost * ordered_ + kHoldingCost * left_ +
           kLostSaleCost * lost_;
  }

  // Reported along the traces, and summed over each trace.
  std::vector<std::string> extraHeaders() override { return {"ordered", "sold", "lost"}; }
  std::vector<double> extra() override { return {ordered_, sold_, lost_}; }
  std::vector<bool> extraAccumulate() override { return {true, true, true}; }

 private:
  double ordered_ = 0.0, sold_ = 0.0, lost_ = 0.0, left_ = 0.0;
};

KeldaModel buildModel() {
  // One variable per grid, each a linear space of evenly spaced values: min, max, count.
  LinearGrid stock({LinearSpace(0, kMaxStock, kMaxStock + 1)});      // 0, 1, ..., 15 units
  LinearGrid orderUpTo({LinearSpace(0, kMaxStock, kMaxStock + 1)});  // 0, 1, ..., 15 units

  // A constraint is registered on the variable it restricts and names the other side as s<i>
  // (state variable i) or d<i> (decision variable i): here decision 0 >= state 0, so the shop
  // cannot order a negative amount. A decision that breaks a constraint is never evaluated.
  ConstraintParser onDecisions;
  onDecisions.add(orderUpTo, 0, "s0", ConstraintType::GreaterThanOrEqualTo);
  ConstraintsList constraints;
  constraints.decisionParsers.push_back(onDecisions);
  constraints.stateParsers.push_back(ConstraintParser());  // no constraint on the stock itself

  // One grid (and one parser of each kind) serves every timestep; a list of one grid per
  // timestep would let the grids change over the horizon.
  LinearGrids states, decisions;
  states.addSpace(stock);
  decisions.addSpace(orderUpTo);
  KeldaModel model(ObjectiveAccumulation::Additive, ObjectiveDirection::Minimum,
                   ObjectiveTie::LowDecision,  // of two equally cheap levels, order less
                   states, decisions, kWeeks, constraints);

  // The demand: one random variable, one realisation per row, the same distribution every week.
  Timeseries demand;
  demand.resize(static_cast<int>(kDemandProbabilities.size()), 1);
  for (int units = 0; units < demand.size(); ++units) demand[units][0] = units;
  model.numRandomVars = 1;
  model.randomVars = {ProbabilityWeightedSet(demand, kDemandProbabilities)};

  // Three simulated quarters from 4 units in stock. Their demand is drawn from the distribution
  // by one generator with a fixed seed (0 would seed it from the clock); the three traces
  // continue its sequence, so each sees different weeks.
  model.numTraces = 3;
  model.numTraceTimesteps = kWeeks;
  model.initialState = {4};
  RandomTimeseries demandSeries;
  demandSeries.seed(7);
  demandSeries.resize(kWeeks, 1);
  model.addRandomTimeseries(demandSeries);

  // Settings left at their defaults: salvageValue 0 (stock left after week 12 is worth nothing),
  // discount 1, numIterations 1 (one backward sweep), risk thresholds 0.
  //
  // A model built in code is checked, and its solution table sized, before solving.
  model.runChecks();
  model.solution.resize(kWeeks, model.stateGrids, model.decisionGrids, model.numRandomVars,
                        model.salvageValue);
  return model;
}

// Rows: the stock on Monday; columns: the week; cells: the units to order ("." for none).
void printPolicy(KeldaModel& model) {
  std::printf("Optimal order quantity (units) by stock on Monday and week\n\n  stock |");
  for (int week = 1; week <= kWeeks; ++week) std::printf("%4d", week);
  std::printf("\n  ------+");
  for (int week = 1; week <= kWeeks; ++week) std::printf("----");
  std::printf("\n");
  const long long levels = model.stateGrids[0].getCardinality();
  for (long long s = 0; s < levels; ++s) {
    std::printf("  %5g |", model.solution[0][s].state[0]);
    for (int t = 0; t < kWeeks; ++t) {
      const KeldaSolutionPoint& row = model.solution[t][s];
      const double order = row.decision[0] - row.state[0];
      if (order > 0) {
        std::printf("%4g", order);
      } else {
        std::printf("%4s", ".");
      }
    }
    std::printf("\n");
  }

  // The same policy as (s, S) pairs: the highest stock at which the shop orders, and the level
  // it then orders up to.
  std::printf("\n  week  reorder at or below  order up to  expected cost from 4 units\n");
  for (int t = 0; t < kWeeks; ++t) {
    long long reorder = -1;
    for (long long s = 0; s < levels; ++s) {
      if (model.solution[t][s].decision[0] > model.solution[t][s].state[0]) reorder = s;
    }
    if (reorder < 0) {
      std::printf("  %4d  %19s  %11s  %26.2f\n", t + 1, "never", "-", model.solution[t][4].value);
    } else {
      const KeldaSolutionPoint& row = model.solution[t][reorder];
      std::printf("  %4d  %19g  %11g  %26.2f\n", t + 1, row.state[0], row.decision[0],
                  model.solution[t][4].value);
    }
  }
}

void printTraces(KeldaModel& model) {
  std::printf("\nSimulated quarters from 4 units (stock on Monday / demand / units ordered)\n");
  const ObjectiveAccumulator* sum = model.accumulator.get();
  for (std::size_t i = 0; i < model.traces.size(); ++i) {
    const KeldaTrace& trace = model.traces[i];
    std::printf("  trace %zu\n    stock  ", i);
    for (unsigned int t = 0; t < trace.numTimesteps; ++t) std::printf("%4g", trace[t].state[0]);
    std::printf("\n    demand ");
    for (unsigned int t = 0; t < trace.numTimesteps; ++t) std::printf("%4g", trace[t].random[0]);
    std::printf("\n    order  ");
    for (unsigned int t = 0; t < trace.numTimesteps; ++t) std::printf("%4g", trace.extras[t][0]);
    std::printf("\n    cost %.1f, units ordered %g, sold %g, lost %g\n",
                trace.totalValue(sum, 0.0, model.discount),
                trace.extraTotalValue(sum, 0.0, model.discount, 0),
                trace.extraTotalValue(sum, 0.0, model.discount, 1),
                trace.extraTotalValue(sum, 0.0, model.discount, 2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 ||
      (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::cerr << "usage: inventory [OUTPUT_DIR]\n";
    return 2;
  }
  try {
    KeldaModel model = buildModel();
    Shop shop;
    model.solve(shop);  // backward induction over the twelve weeks
    model.trace(shop);  // then the three simulations
    printPolicy(model);
    printTraces(model);

    if (argc == 2) {
      // The same three text files that KeldaModel::execute writes.
      const std::filesystem::path dir = argv[1];
      std::filesystem::create_directories(dir);
      std::ofstream solution(dir / "solution.tsv"), errors(dir / "errors.tsv"),
          traces(dir / "traces.tsv");
      model.saveSolution(solution, 0);  // 0: no row limit
      model.saveErrors(errors, 0);
      model.saveTraces(traces, 0);
      std::printf("\nWrote solution.tsv, errors.tsv and traces.tsv to %s\n", dir.c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "inventory: " << e.what() << "\n";
    return 1;
  }
}
