#include "model/DocumentPlan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <istream>
#include <streambuf>
#include <string>

#include "KeldaUtils.h"
#include "LinearGrids.h"
#include "ProbabilityWeightedSet.h"
#include "RandomTimeseries.h"
#include "model/ModelChecks.h"
#include "util/Messages.h"

namespace kelda_internal {

namespace {

using Node = rapidxml::xml_node<char>;

// A grid of more points than a 64-bit flat index numbers is refused while it is built.
const double kMostPoints = 9223372036854775807.0;

std::string textOf(const Node* node) {
  return std::string(node->value(), node->value_size());
}

// The first child element of that name, in any letter case; null when there is none.
const Node* child(const Node* parent, const char* name) {
  return parent->first_node(name, 0, false);
}

const Node* nextOfName(const Node* node, const char* name) {
  return node->next_sibling(name, 0, false);
}

// The element's text read with toUInt when the element is present; otherwise fallback.
unsigned int countOf(const Node* root, const char* name, unsigned int fallback) {
  const Node* node = child(root, name);
  return node == nullptr ? fallback : toUInt(textOf(node));
}

// Reads the characters of a node's text in place.
class TextBuffer : public std::streambuf {
 public:
  TextBuffer(char* begin, std::size_t size) { setg(begin, begin, begin + size); }
};

// The values toDbls reads from the node's text, counted without copying it, and the text's length.
NumberText numbersIn(const Node* node) {
  TextBuffer buffer(node->value(), node->value_size());
  std::istream in(&buffer);
  double value = 0.0;
  NumberText text;
  while (in >> value) text.values += 1.0;
  text.characters = static_cast<double>(node->value_size());
  return text;
}

// The capacity a list reaches when count entries are appended one by one: the next power of 2.
double grownCapacity(double count) {
  return count < 1.0 ? 0.0 : std::exp2(std::ceil(std::log2(count)));
}

// One grid per element of the kind, each from the n attributes of its LinearSpace children.
std::vector<GridShape> gridShapes(const Node* root, const char* kind) {
  std::vector<GridShape> shapes;
  for (const Node* node = child(root, kind); node != nullptr; node = nextOfName(node, kind)) {
    GridShape shape;
    shape.cardinality = 1.0;
    for (const Node* space = child(node, "LinearSpace"); space != nullptr;
         space = nextOfName(space, "LinearSpace")) {
      const rapidxml::xml_attribute<char>* n = space->first_attribute("n", 0, false);
      const double values =
          n == nullptr ? 0.0
                       : std::max(0.0, static_cast<double>(toLng(
                                           std::string(n->value(), n->value_size()))));
      shape.variables += 1.0;
      shape.values += values;
      shape.cardinality *= values;
    }
    if (shape.variables == 0.0) shape.cardinality = 0.0;
    shapes.push_back(shape);
  }
  return shapes;
}

// Stand-ins for the grids that have and lack variables as the document's do, for the checks.
LinearGrids placeholders(const std::vector<GridShape>& shapes) {
  LinearGrids grids;
  for (const GridShape& shape : shapes) {
    LinearGrid grid;
    if (shape.variables > 0.0) grid.addLinearSpace(LinearSpace(0.0, 0.0, 1));
    grids.addSpace(std::move(grid));
  }
  return grids;
}

// Heap bytes of a string of that many characters; short ones are held in the string itself.
double stringBytes(double characters) {
  return characters < static_cast<double>(sizeof(std::string)) - 8.0
             ? 0.0
             : heapBlockBytes(characters + 1.0);
}

// The most that toDbls holds while it reads the text: the text copied twice (the caller's string
// and the stream's) and its list of values while it grows from half its capacity to the full one.
double readingBytes(const NumberText& text) {
  const double capacity = grownCapacity(text.values);
  return 2.0 * stringBytes(text.characters) + listBytes(capacity) + listBytes(capacity / 2.0);
}

// The most that reading the Set children into their lists holds at once: the lists read before,
// the list of lists, and the reading of the next Set.
double columnsReadingBytes(const std::vector<NumberText>& sets) {
  double done = heapBlockBytes(sizeof(std::vector<double>) *
                               grownCapacity(static_cast<double>(sets.size())));
  double most = done;
  for (const NumberText& set : sets) {
    most = std::max(most, done + readingBytes(set));
    done += listBytes(grownCapacity(set.values));
  }
  return std::max(most, done);
}

// The lists the Set children are read into, with the list of those lists.
double columnsBytes(const std::vector<NumberText>& sets) {
  double bytes = heapBlockBytes(sizeof(std::vector<double>) *
                                grownCapacity(static_cast<double>(sets.size())));
  for (const NumberText& set : sets) bytes += listBytes(grownCapacity(set.values));
  return bytes;
}

// Heap bytes of a list of count objects of the given size, grown one by one.
double grownListBytes(double count, std::size_t size) {
  return heapBlockBytes(static_cast<double>(size) * grownCapacity(count));
}

}  // namespace

DocumentPlan::Table DocumentPlan::tableOf(const rapidxml::xml_node<char>* node) {
  Table table;
  for (const Node* set = child(node, "Set"); set != nullptr; set = nextOfName(set, "Set")) {
    table.sets.push_back(numbersIn(set));
  }
  if (const Node* probabilities = child(node, "Probabilities")) {
    table.probabilities = numbersIn(probabilities);
  }
  return table;
}

// The joint set's table stands for the element: as many columns as the Independent children
// have Sets, each and the probabilities as long as the product of their numbers of realisations,
// the probabilities' text the children's together. It estimates what the reader keeps; reading
// the smaller marginals holds less.
DocumentPlan::Table DocumentPlan::jointTable(const rapidxml::xml_node<char>* node) {
  double rows = 1.0;
  double columns = 0.0;
  NumberText probabilities;
  for (const Node* marginal = child(node, "Independent"); marginal != nullptr;
       marginal = nextOfName(marginal, "Independent")) {
    const Table table = tableOf(marginal);
    rows *= table.rows();
    columns += table.columns();
    probabilities.characters += table.probabilities.characters;
  }
  Table joint;
  joint.sets.assign(static_cast<std::size_t>(columns), NumberText{rows, 0.0});
  probabilities.values = rows;
  joint.probabilities = probabilities;
  return joint;
}

double parseTreeBytes(const char* text) {
  double nodes = 0.0;
  double attributes = 0.0;
  bool textBefore = false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '<') {
      nodes += textBefore ? 2.0 : 1.0;
      textBefore = false;
    } else if (*p == '>') {
      textBefore = false;
    } else if (*p == '=') {
      attributes += 1.0;
    } else if (!std::isspace(static_cast<unsigned char>(*p))) {
      textBefore = true;
    }
  }
  if (textBefore) nodes += 1.0;
  return nodes * static_cast<double>(sizeof(rapidxml::xml_node<char>)) +
         attributes * static_cast<double>(sizeof(rapidxml::xml_attribute<char>));
}

SolutionStorage documentStorage(const rapidxml::xml_node<char>* root, bool& known) {
  known = true;
  const Node* node = child(root, "Storage");
  if (node == nullptr) return SolutionStorage::Rows;
  std::string name = textOf(node);
  const std::size_t first = name.find_first_not_of(" \t\r\n");
  name = first == std::string::npos
             ? std::string()
             : name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = solutionStorageFromString.find(name);
  known = found != solutionStorageFromString.end();
  return known ? found->second : SolutionStorage::Rows;
}

DocumentPlan::DocumentPlan(const rapidxml::xml_node<char>* root, unsigned int numTimesteps)
    : numTimesteps_(numTimesteps),
      numIterations_(countOf(root, "NumIterations", 1)),
      numRandomVars_(countOf(root, "NumRandomVars", 0)),
      numTraces_(countOf(root, "NumTraces", 0)),
      numTraceTimesteps_(countOf(root, "NumTraceTimesteps", numTimesteps)),
      states_(gridShapes(root, "States")),
      decisions_(gridShapes(root, "Decisions")) {
  bool known = true;
  storage_ = documentStorage(root, known);
  for (bool random : {true, false}) {
    const char* name = random ? "RandomVar" : "RandomTimeseries";
    for (const Node* node = child(root, name); node != nullptr; node = nextOfName(node, name)) {
      const bool independent = random && child(node, "Independent") != nullptr;
      (random ? randomVars_ : fixedSeries_)
          .push_back(independent ? jointTable(node) : tableOf(node));
    }
  }
  for (const Node* node = child(root, "RandomSeed"); node != nullptr;
       node = nextOfName(node, "RandomSeed")) {
    seededSeries_ += 1.0;
  }
}

void DocumentPlan::checkCounts() const {
  kelda_internal::checkCounts(numTimesteps_, numIterations_, numRandomVars_,
                              placeholders(decisions_), placeholders(states_));
}

double DocumentPlan::modelBytes(bool constrained, int ranks) const {
  double randomVarTransient = 0.0;
  double seriesTransient = 0.0;
  // The model's grids (and the compiled constraints' copy); the table adds its own copy.
  const double grids = (constrained ? 2.0 : 1.0) * gridBytes();
  return grids + randomVarBytes(randomVarTransient) + seriesBytes(seriesTransient) +
         tableBytes(ranks) + std::max(randomVarTransient, seriesTransient);
}

// The reader sizes the seeded and default series only when runChecks can accept the trace
// timesteps and the random variables (see fromString).
bool DocumentPlan::seriesSizable() const {
  return numTraceTimesteps_ <= kMaxTableCount && randomVarsAgree();
}

// True when runChecks can accept the number of random variables: every probability set with
// realisations has that many, and a model with random variables has a set.
bool DocumentPlan::randomVarsAgree() const {
  if (numRandomVars_ > kMaxTableCount) return false;
  if (randomVars_.empty()) return numRandomVars_ == 0;
  for (const Table& set : randomVars_) {
    if (set.rows() != 0.0 && set.columns() != static_cast<double>(numRandomVars_)) return false;
  }
  return true;
}

double DocumentPlan::gridBytes() const {
  return gridsBytes(states_) + gridsBytes(decisions_);
}

// The realisation tables and probabilities kept; transient is set to the most that reading one
// element holds at once beyond what it keeps: while its Sets are read, its table is built from
// their lists, its probabilities are read, and the set copies the table and the probabilities
// (the probabilities' text still held).
double DocumentPlan::randomVarBytes(double& transient) const {
  double kept = grownListBytes(static_cast<double>(randomVars_.size()),
                               sizeof(ProbabilityWeightedSet));
  for (const Table& set : randomVars_) {
    const double table = set.rows() * timeseriesRowBytes(set.columns());
    const double own = table + listBytes(set.probabilities.values);
    const double most = std::max(
        {columnsReadingBytes(set.sets), columnsBytes(set.sets) + table,
         table + readingBytes(set.probabilities),
         table + listBytes(grownCapacity(set.probabilities.values)) +
             stringBytes(set.probabilities.characters) + own});
    kept += own;
    transient = std::max(transient, most - own);
  }
  return kept;
}

// The random series kept; transient is set to the most that reading one fixed series holds at
// once beyond what it keeps: while its Sets are read, its table is built from their lists, and
// the series is sized and copies the table.
double DocumentPlan::seriesBytes(double& transient) const {
  const bool sizable = seriesSizable();
  const double rows = sizable ? static_cast<double>(numTraceTimesteps_) : 0.0;
  const double vars = sizable ? static_cast<double>(numRandomVars_) : 0.0;
  const double sized = rows * randomSeriesRowBytes(vars) + listBytes(vars);
  double series = seededSeries_ + static_cast<double>(fixedSeries_.size());
  double kept = seededSeries_ * sized;
  for (const Table& fixed : fixedSeries_) {
    const double table = fixed.rows() * timeseriesRowBytes(fixed.columns());
    const double own = fixed.rows() * randomSeriesRowBytes(fixed.columns());
    const double most = std::max(
        {columnsReadingBytes(fixed.sets), columnsBytes(fixed.sets) + table, table + own});
    kept += own;
    transient = std::max(transient, most - own);
  }
  if (numTraces_ != 0 && series == 0.0) {
    kept += sized;
    series = 1.0;
  }
  return kept + grownListBytes(series, sizeof(RandomTimeseries));
}

// The table is not estimated for a grid that cannot be built or random variables that runChecks
// refuses: those are refused before the table is sized.
double DocumentPlan::tableBytes(int ranks) const {
  if (!randomVarsAgree()) return 0.0;
  for (const std::vector<GridShape>* grids : {&states_, &decisions_}) {
    for (const GridShape& grid : *grids) {
      if (grid.cardinality > kMostPoints) return 0.0;
    }
  }
  return rankTableBytes(static_cast<int>(numTimesteps_), states_, decisions_,
                        static_cast<double>(numRandomVars_), ranks, storage_);
}

}  // namespace kelda_internal
