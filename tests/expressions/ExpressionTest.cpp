// Models whose dynamics are expressions in the document: classic problems solved by the kelda
// command against their published answers, the benchmark's reservoir as a document against the
// same model as a C++ pure process (bit for bit), and the refusals of the expressions when the
// document is read, each at its line and column.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ExpressionProcess.h"
#include "KeldaModel.h"
#include "ReservoirProblem.h"
#include "support/CaseNames.h"

namespace {

std::string example(const std::string& name) {
  return std::string(KELDA_EXPRESSIONS_DIR) + "/" + name;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder the tests compile kernels into.
const char* const kKernels = "expression-kernels";

// The exit code of the kelda command with the arguments, its standard output in out; the command
// compiles its kernels into the tests' folder.
int kelda(const std::string& arguments, std::string& out) {
  // A file of this process's own: the cases may run at once in processes of their own.
  const std::string file = "kelda-command-" + std::to_string(::getpid()) + ".out";
  const int status = std::system((std::string("XDG_CACHE_HOME=") + kKernels + " " + KELDA_COMMAND +
                                  " " + arguments + " >" + file + " 2>&1")
                                     .c_str());
  out = readAll(file);
  std::remove(file.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The fields of line `row` (from 1, after the header) of a solution table.
std::vector<std::string> rowOf(const std::string& path, long long row) {
  std::ifstream in(path);
  std::string line;
  for (long long i = 0; i <= row; ++i) std::getline(in, line);
  std::vector<std::string> fields;
  std::istringstream cells(line);
  for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
  return fields;
}

// One published answer: the row of timestep t and state index state of a one-variable model (the
// row 1 + t * states + state of solution.tsv), its value within tolerance of the answer, and its
// decision index. A model whose table takes long to write (a line and a flush per row) is solved
// in this process, as the command solves it, rather than by the command.
struct ClassicCase {
  const char* name;
  const char* document;
  long long states;
  int t;
  long long state;
  double value;
  double tolerance;
  long long decision;
  bool inProcess;
};

// The value and decision index of the row of the case, solved by the command or in this process.
void solveCase(const ClassicCase& c, double& value, long long& decision) {
  const std::string path = example(c.document);
  if (c.inProcess) {
    KeldaModel model = KeldaModel::fromFile(path.c_str());
    ExpressionProcess process = ExpressionProcess::fromFile(path.c_str(), model);
    process.applySalvage(model);
    model.solve(process);
    value = model.solution[c.t][c.state].value;
    decision = model.solution[c.t][c.state].decisionIndex;
    return;
  }
  const std::string folder = std::string("expressions-") + c.name;
  std::string out;
  ASSERT_EQ(kelda("solve " + path + " " + folder, out), 0) << out;
  const std::vector<std::string> row =
      rowOf(folder + "/solution.tsv", 1 + c.t * c.states + c.state);
  ASSERT_EQ(row.size(), 7u);
  value = std::stod(row[3]);
  // The decision variables of these models run from 0 in steps of 1.
  decision = std::stoll(row[2]);
}

class ClassicProblemTest : public ::testing::TestWithParam<ClassicCase> {};

TEST_P(ClassicProblemTest, KeldaSolveGivesThePublishedAnswer) {
  const ClassicCase& c = GetParam();
  double value = 0.0;
  long long decision = -1;
  solveCase(c, value, decision);
  EXPECT_NEAR(value, c.value, c.tolerance);
  EXPECT_EQ(decision, c.decision);
}

// Answers as published: Bertsekas' inventory example (J0 = 3.7, 2.7, 2.818, ordering 1, 0, 0),
// the secretary problem for ten candidates (0.398690: pass over three, then take the first best so
// far), the American put of Cox, Ross and Rubinstein at 500 steps (6.0888), a knapsack of
// capacity 5 (7, taking the first item).
const ClassicCase kClassicCases[] = {
    {"inventory_empty", "inventory.xml", 3, 0, 0, 3.7, 0.0, 1, false},
    {"inventory_one", "inventory.xml", 3, 0, 1, 2.7, 0.0, 0, false},
    {"inventory_two", "inventory.xml", 3, 0, 2, 2.818, 0.0, 0, false},
    {"secretary_first", "secretary.xml", 3, 0, 2, 0.398690, 5e-7, 0, false},
    {"secretary_third", "secretary.xml", 3, 2, 2, 0.398690, 5e-7, 0, false},
    {"secretary_fourth", "secretary.xml", 3, 3, 2, 0.4, 0.0, 1, false},
    {"american_put", "american-put.xml", 502, 0, 1, 6.0888, 5e-5, 0, true},
    {"knapsack", "knapsack.xml", 6, 0, 5, 7.0, 0.0, 1, false},
};
INSTANTIATE_TEST_SUITE_P(Expressions, ClassicProblemTest, ::testing::ValuesIn(kClassicCases),
                         CaseName());

// The benchmark's reservoir, smaller: 101 storages and 26 releases.
const ProblemSize kTiny{"tiny", 101, 26, 5};

std::string tinyReservoir() {
  std::string text = readAll(example("reservoir.xml"));
  text.replace(text.find("n=\"201\""), 7, "n=\"101\"");
  text.replace(text.find("n=\"51\""), 6, "n=\"26\"");
  return text;
}

struct ReservoirCase {
  const char* name;
  unsigned int threads;
  // The kernels compiled, else interpreted.
  bool compiled;
};

class ReservoirDocumentTest : public ::testing::TestWithParam<ReservoirCase> {};

// The document's expressions are the C++ process's operations in the same order: every row is
// the same bit for bit, on one thread or several, interpreted or compiled.
TEST_P(ReservoirDocumentTest, EqualsTheCppPureProcessBitForBit) {
  KeldaModel code = reservoirModel(kTiny);
  PureReservoirProcess pure;
  code.solve(pure);
  std::string text = tinyReservoir();
  KeldaModel document = KeldaModel::fromString(&text[0]);
  ExpressionProcess process = ExpressionProcess::fromString(tinyReservoir(), document);
  document.numThreads = GetParam().threads;
  if (GetParam().compiled) {
    ASSERT_TRUE(process.compileKernels(kKernels));
  }
  document.solve(process);
  for (int t = 0; t <= kHorizon; ++t) {
    for (long long s = 0; s < kTiny.states; ++s) {
      const KeldaSolutionPoint& a = code.solution[t][s];
      const KeldaSolutionPoint& b = document.solution[t][s];
      ASSERT_EQ(a.value, b.value) << t << " " << s;
      ASSERT_EQ(a.decisionIndex, b.decisionIndex) << t << " " << s;
      ASSERT_EQ(a.next.values, b.next.values) << t << " " << s;
      ASSERT_EQ(a.riskLow, b.riskLow) << t << " " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Expressions, ReservoirDocumentTest,
                         ::testing::Values(ReservoirCase{"interpreted", 1, false},
                                           ReservoirCase{"interpreted_threads", 3, false},
                                           ReservoirCase{"compiled", 1, true},
                                           ReservoirCase{"compiled_threads", 3, true}),
                         CaseName());

// A hand-solved model with every kind of expression:
//   states x = 0 ... 3, decisions u = 0 ... 2, two timesteps, maximum; the table bonus is 1 at
//   t = 0 and 2 at t = 1; the transition is x + u, impossible above 3 (Feasible); the constraint
//   u <= x + 1; stage value u * bonus (plus none, 0); salvage value 10 * x.
//   t = 1: x = 0: u 1 gives 2 + 10 = 12 (u 2 breaks the constraint); x = 1: u 2 gives 4 + 30 =
//          34; x = 2: u 1 gives 2 + 30 = 32; x = 3: u 0 gives 30.
//   t = 0: x = 0: u 1 gives 1 + 34 = 35; x = 1: u 0 gives 34 (u 1 gives 1 + 32, u 2 2 + 30);
//          x = 2: u 0 gives 32 (u 1 gives 1 + 30); x = 3: u 0 gives 30.
const char* const kHandModel = R"(<keldadef accumulation="Additive" direction="Maximum" tie="First">
  <NumTimesteps>2</NumTimesteps>
  <States><LinearSpace name="x" min="0" max="3" n="4"/></States>
  <Decisions><LinearSpace name="u" min="0" max="2" n="3"/></Decisions>
  <Expressions>
    <Constant name="worth">10</Constant><Constant name="none">0</Constant>
    <Table name="bonus">1 2</Table>
    <Feasible>x + u &lt;= 3</Feasible>
    <Next>x + u</Next>
    <Stage>u * bonus + none</Stage>
    <Salvage>worth * x</Salvage>
    <Constraint>u &lt;= x + 1</Constraint>
  </Expressions>
</keldadef>)";

TEST(ExpressionProcessTest, SolvesAHandSolvedModel) {
  std::string text = kHandModel;
  KeldaModel model = KeldaModel::fromString(&text[0]);
  ExpressionProcess process = ExpressionProcess::fromString(kHandModel, model);
  ASSERT_TRUE(process.hasSalvage());
  process.applySalvage(model);
  model.solve(process);
  const double values[2][4] = {{35, 34, 32, 30}, {12, 34, 32, 30}};
  const long long decisions[2][4] = {{1, 0, 0, 0}, {1, 2, 1, 0}};
  for (int t = 0; t < 2; ++t) {
    for (long long s = 0; s < 4; ++s) {
      EXPECT_EQ(model.solution[t][s].value, values[t][s]) << t << " " << s;
      EXPECT_EQ(model.solution[t][s].decisionIndex, decisions[t][s]) << t << " " << s;
    }
  }
  EXPECT_EQ(model.solution[2][3].value, 30.0);
  EXPECT_TRUE(KeldaModel::checkDocument(kHandModel).empty());
}

// Two state variables (the full loop evaluates them through transition and stageValue), the
// next state read by the stage value, a random variable by number, mod and the conditional.
const char* const kTwoStates = R"(<keldadef accumulation="Additive" direction="Maximum" tie="First">
  <NumTimesteps>4</NumTimesteps>
  <States><LinearSpace name="x" min="0" max="3" n="4"/><LinearSpace min="0" max="1" n="2"/></States>
  <Decisions><LinearSpace name="u" min="0" max="1" n="2"/></Decisions>
  <NumRandomVars>1</NumRandomVars>
  <RandomVar><Set>0 1</Set><Probabilities>0.3 0.7</Probabilities></RandomVar>
  <Expressions>
    <Next>min(x + u * r0, 3)</Next>
    <Next>mod(s1 + u, 2)</Next>
    <Stage>next_x * 0.1 - u / 3 + (s1 == 1 ? sqrt(x) : -x^2 / 7)</Stage>
  </Expressions>
</keldadef>)";

class CompiledKernelTest : public ::testing::TestWithParam<const char*> {};

// The compiled kernels give the interpreter's rows bit for bit (the hand-solved model's Feasible,
// Constraint and tables, the inventory's powers and random variable, the secretary's logic).
TEST_P(CompiledKernelTest, EqualsTheInterpreter) {
  const std::string name = GetParam();
  const std::string text = name == "hand"         ? std::string(kHandModel)
                           : name == "two_states" ? std::string(kTwoStates)
                                                  : readAll(example(name));
  KeldaModel models[2] = {KeldaModel::fromString(&std::string(text)[0]),
                          KeldaModel::fromString(&std::string(text)[0])};
  for (int k = 0; k < 2; ++k) {
    ExpressionProcess process = ExpressionProcess::fromString(text, models[k]);
    if (k == 1) {
      ASSERT_TRUE(process.compileKernels(kKernels));
    }
    EXPECT_EQ(process.compiled(), k == 1);
    process.applySalvage(models[k]);
    models[k].solve(process);
  }
  // A finite value: not a model of impossible transitions alone, whose rows would agree anyway.
  EXPECT_LT(std::fabs(models[0].solution[0][0].value), 1e300);
  for (int t = 0; t <= static_cast<int>(models[0].numTimesteps); ++t) {
    for (long long s = 0; s < models[0].solution[t].rowCount(); ++s) {
      EXPECT_EQ(models[0].solution[t][s].value, models[1].solution[t][s].value) << t << " " << s;
      EXPECT_EQ(models[0].solution[t][s].decisionIndex, models[1].solution[t][s].decisionIndex);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Expressions, CompiledKernelTest,
                         ::testing::Values("hand", "two_states", "inventory.xml",
                                           "secretary.xml"));

// A change of the hand-solved model's text and the refusal it gives.
struct RefusalCase {
  const char* name;
  const char* from;
  const char* to;
  const char* message;
};

class ExpressionRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ExpressionRefusalTest, RefusesAtTheLineAndColumn) {
  const RefusalCase& c = GetParam();
  std::string text = kHandModel;
  text.replace(text.find(c.from), std::string(c.from).size(), c.to);
  std::string copy = text;
  KeldaModel model = KeldaModel::fromString(&copy[0]);
  try {
    ExpressionProcess::fromString(text, model);
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
}

const RefusalCase kRefusalCases[] = {
    {"unknown_name", "<Stage>u * bonus", "<Stage>u * bonsu",
     "An expression names something the model does not have.\n"
     "  Stage, line 10, column 16: bonsu; did you mean bonus?"},
    {"unknown_function", "<Next>x + u", "<Next>flor(x) + u",
     "An expression names something the model does not have.\n"
     "  Next 0, line 9, column 11: flor; did you mean floor?"},
    {"next_outside_stage", "<Next>x + u", "<Next>next_x",
     "An expression names something the model does not have.\n"
     "  Next 0, line 9, column 11: next_x"},
    {"division_by_zero", "<Next>x + u", "<Next>x / (0)",
     "An expression divides by a constant zero.\n  Next 0, line 9, column 13"},
    {"division_by_zero_constant", "<Stage>u * bonus", "<Stage>u / none",
     "An expression divides by a constant zero.\n  Stage, line 10, column 14"},
    {"assignment", "<Next>x + u", "<Next>x = u",
     "An expression assigns a value; an expression only computes one.\n"
     "  Next 0, line 9, column 13"},
    {"several_values", "<Next>x + u", "<Next>x, u",
     "An expression gives several values; it must give one.\n  Next 0, line 9, column 11"},
    {"syntax", "<Salvage>worth * x", "<Salvage>worth * (x",
     "An expression cannot be read.\n  Salvage, line 11, column 24: Missing parenthesis"},
    {"empty", "<Salvage>worth * x", "<Salvage> ",
     "An expression is empty.\n  Salvage, line 11, column 5"},
    {"two_next", "<Next>x + u</Next>", "<Next>x + u</Next><Next>x</Next>",
     "The Expressions element gives 2 Next expressions for the 1 state variables.\n"
     "  Expressions, line 5, column 3"},
    {"no_stage", "<Stage>u * bonus + none</Stage>", "",
     "The Expressions element has no Stage expression.\n  Expressions, line 5, column 3"},
    {"table_count", "1 2</Table>", "1 2 3</Table>",
     "A Table holds one value per timestep: 3 values for 2 timesteps.\n"
     "  Table 0, line 7, column 5"},
    {"name_taken", "name=\"worth\"", "name=\"x\"",
     "A name of the Expressions element is taken already.\n  Constant 0, line 6, column 21: x"},
    {"function_name_taken", "name=\"worth\"", "name=\"floor\"",
     "A name of the Expressions element is taken already.\n  Constant 0, line 6, column 21: floor"},
    {"bad_name", "name=\"worth\"", "name=\"2worth\"",
     "A name of the Expressions element is a letter or '_' followed by letters, digits or '_'.\n"
     "  Constant 0, line 6, column 21: 2worth"},
    {"no_name", "<Constant name=\"worth\">", "<Constant>",
     "The element has no name attribute.\n  Constant 0, line 6, column 5"},
    {"random_count", "<Constant", "<Random name=\"rain\"/><Constant",
     "The Expressions element names 1 random variables of the 0 of the model.\n"
     "  Random 0, line 6, column 5"},
};
INSTANTIATE_TEST_SUITE_P(Expressions, ExpressionRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         CaseName());

// The kelda command's exit codes and messages: 2 for a wrong command line or an unreadable
// document, 1 for a refused model, as kelda-check's.
struct CommandCase {
  const char* name;
  std::string arguments;
  int exit;
  std::string output;
};

class KeldaCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(KeldaCommandTest, ExitsAndSays) {
  std::string out;
  EXPECT_EQ(kelda(GetParam().arguments, out), GetParam().exit);
  EXPECT_EQ(out, GetParam().output);
}

const std::string kUsage =
    "usage: kelda solve MODEL.xml OUTPUT_DIR [--threads N] [--plot] [--interpret]\n"
    "       kelda trace MODEL.xml OUTPUT_DIR [--plot]\n";

INSTANTIATE_TEST_SUITE_P(
    Expressions, KeldaCommandTest,
    ::testing::Values(
        CommandCase{"usage", "solve", 2, kUsage},
        CommandCase{"unknown_command", "run a b", 2, kUsage},
        CommandCase{"bad_threads", "solve a b --threads many", 2, kUsage},
        CommandCase{"missing", "solve missing.xml out", 2,
                    "kelda: cannot read missing.xml: No such file or directory\n"},
        CommandCase{"no_expressions",
                    "solve " + std::string(KELDA_RESERVOIR_DIR) + "/reservoir.xml out-plain", 1,
                    std::string(KELDA_RESERVOIR_DIR) +
                        "/reservoir.xml: The model document has no Expressions element: its "
                        "dynamics are C++ or Python code, which solve it.\n"},
        CommandCase{
            "no_solution", "trace " + example("knapsack.xml") + " out-empty", 1,
            example("knapsack.xml") + ": There is no stored solution to trace in out-empty\n"}),
    CaseName());

}  // namespace
