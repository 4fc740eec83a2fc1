// Where in a model definition document the reader's refusals point. A refusal of what a document
// element gives keeps its message as its first line and names the element in a second one:
// "<message>\n  <element>, line <line>" and, when there is more to say, ": <detail>", for
// instance "Probabilities must approximately sum to one!\n  RandomVar 2, line 14: the
// probabilities sum to 0.97". Elements of which there may be several are counted from 0 in
// document order, as in "LinearSpace 1 of Decisions element 0".
#ifndef KELDA_SRC_MODEL_DOCUMENT_LOCATIONS_H
#define KELDA_SRC_MODEL_DOCUMENT_LOCATIONS_H

#include <functional>
#include <string>

#include <rapidxml/rapidxml.hpp>

class KeldaModel;

namespace kelda_internal {

// The line of an element of the parsed document, counted from 1; 0 when it is not known.
using LineOfElement = std::function<int(const rapidxml::xml_node<char>*)>;

// The message followed by the line that names the element: "\n  <what>", ", line <line>" when
// line is above 0, ", column <column>" after it when column is above 0 too, and ": <detail>" when
// detail is not empty. A message that already has a second line is returned unchanged: it names
// its element already.
std::string located(const std::string& message, const std::string& what, int line,
                    const std::string& detail = std::string(), int column = 0);

// A refusal of the RandomVar element k (node): the message located at the element, or at the
// Independent child whose Set and Probabilities children disagree, with the sum of the
// probabilities for "Probabilities must approximately sum to one!" and the numbers of
// realisations and probabilities for "Must provide same number of realizations and
// probabilities!".
std::string locatedRandomVar(const std::string& message, const rapidxml::xml_node<char>* node,
                             int k, const LineOfElement& lineOf);

// A refusal of the counts or of the model checks, raised while the document under root is read
// (model is null before the model is built): the message located at the element that gave the
// value at fault (NumTimesteps, NumIterations, NumRandomVars, a States or Decisions element, a
// RandomVar, NumTraces, NumTraceTimesteps, a RandomSeed or RandomTimeseries, InitialState), or
// unchanged when no element is at fault (the memory refusals) or the message is not one of
// these checks'.
std::string locatedModelRefusal(const std::string& message, const rapidxml::xml_node<char>* root,
                                const KeldaModel* model, const LineOfElement& lineOf);

}  // namespace kelda_internal

#endif
