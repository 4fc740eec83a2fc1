// What the document reader and its check share of the parsed model definition document: how
// they find elements and attributes by name, their texts, and the constraint attributes of a
// LinearSpace.
#ifndef KELDA_SRC_MODEL_DOCUMENT_NODES_H
#define KELDA_SRC_MODEL_DOCUMENT_NODES_H

#include <string>

#include <rapidxml/rapidxml.hpp>

#include "ConstraintType.h"

namespace kelda_internal {

using Node = rapidxml::xml_node<char>;
using Attribute = rapidxml::xml_attribute<char>;

inline std::string textOf(const Node* node) {
  return std::string(node->value(), node->value_size());
}

inline std::string textOf(const Attribute* attribute) {
  return std::string(attribute->value(), attribute->value_size());
}

// The first child element of that name, in any letter case; null when there is none.
inline Node* child(const Node* parent, const char* name) {
  return parent->first_node(name, 0, false);
}

// The next sibling element of that name, in any letter case; null when there is none.
inline Node* nextOfName(const Node* node, const char* name) {
  return node->next_sibling(name, 0, false);
}

// The first attribute of that name, in any letter case; null when there is none.
inline Attribute* attributeOf(const Node* node, const char* name) {
  return node->first_attribute(name, 0, false);
}

// The constraint attributes of a LinearSpace, short name first, in the order they are read.
struct ConstraintAttribute {
  const char* shortName;
  const char* longName;
  ConstraintType type;
};
constexpr ConstraintAttribute kConstraintAttributes[] = {
    {"lt", "lessthan", ConstraintType::LessThan},
    {"le", "lessthanorequalto", ConstraintType::LessThanOrEqualTo},
    {"eq", "equalto", ConstraintType::EqualTo},
    {"ge", "greaterthanorequalto", ConstraintType::GreaterThanOrEqualTo},
    {"gt", "greaterthan", ConstraintType::GreaterThan},
};

}  // namespace kelda_internal

#endif
