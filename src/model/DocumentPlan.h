// What a model definition document will make the reader allocate, read from the parsed document
// before anything large is built: the grids, the realisation tables of the random variables, the
// random series and the solution table, with the reader's own conversions and defaults. The reader
// refuses a document whose counts the model checks refuse, and one whose estimate does not fit in
// memory, before it builds the first grid.
#ifndef KELDA_SRC_MODEL_DOCUMENT_PLAN_H
#define KELDA_SRC_MODEL_DOCUMENT_PLAN_H

#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "util/MemoryBudget.h"

namespace kelda_internal {

// Heap bytes of the tree that parsing the text builds: an element or section node per '<', a
// text node for the text before it, an attribute per '='. An estimate from above; reads the text
// up to its terminating NUL.
double parseTreeBytes(const char* text);

// The text of one element read as a list of numbers.
struct NumberText {
  // Number of values the reader reads from it.
  double values = 0.0;
  // Number of characters of the text.
  double characters = 0.0;
};

// The storage named by the Storage element under root (its text in any letter case, surrounding
// white space ignored): Rows without the element. known is false, and the result Rows, for a
// text that names neither storage.
SolutionStorage documentStorage(const rapidxml::xml_node<char>* root, bool& known);

class DocumentPlan {
 public:
  // Reads the counts of the document under root, whose NumTimesteps element gave numTimesteps.
  // Allocates only in proportion to the number of elements; throws nothing.
  DocumentPlan(const rapidxml::xml_node<char>* root, unsigned int numTimesteps);

  // Throws the first refusal of kelda_internal::checkCounts for the document's counts and for
  // grids that have or lack LinearSpace children, as runChecks would for the model it gives.
  void checkCounts() const;
  // Estimated peak bytes of building the model of the document, checking it and sizing its
  // table; constrained tells that the document has constraints, whose compiled form holds one
  // more copy of the grids. The table is that of one of `ranks` processes that share it
  // (rankTableBytes): the whole table for 1.
  double modelBytes(bool constrained, int ranks) const;

 private:
  // One Set-reading element (RandomVar or RandomTimeseries): its Set children.
  struct Table {
    // Each Set child, in order.
    std::vector<NumberText> sets;
    // The Probabilities child (RandomVar only); no values when there is none.
    NumberText probabilities;
    double rows() const { return sets.empty() ? 0.0 : sets[0].values; }
    double columns() const { return static_cast<double>(sets.size()); }
  };

  // The table of a RandomVar or RandomTimeseries element's Set and Probabilities children.
  static Table tableOf(const rapidxml::xml_node<char>* node);
  // The table of the joint set of a RandomVar element's Independent children.
  static Table jointTable(const rapidxml::xml_node<char>* node);

  bool seriesSizable() const;
  bool randomVarsAgree() const;
  double gridBytes() const;
  double randomVarBytes(double& transient) const;
  double seriesBytes(double& transient) const;
  double tableBytes(int ranks) const;

  unsigned int numTimesteps_;
  unsigned int numIterations_ = 1;
  unsigned int numRandomVars_ = 0;
  unsigned int numTraces_ = 0;
  unsigned int numTraceTimesteps_;
  std::vector<GridShape> states_;
  std::vector<GridShape> decisions_;
  std::vector<Table> randomVars_;
  std::vector<Table> fixedSeries_;
  double seededSeries_ = 0.0;
  // The layout of the table, from the Storage element (Rows without it or with a name the reader
  // refuses).
  SolutionStorage storage_ = SolutionStorage::Rows;
};

}  // namespace kelda_internal

#endif
