// Test helper: a parsed XML document that owns its text.
#ifndef KELDA_TESTS_XML_H
#define KELDA_TESTS_XML_H

#include <string>

#include <rapidxml/rapidxml.hpp>

class XmlDocument {
 public:
  explicit XmlDocument(std::string text) : text_(std::move(text)) { doc_.parse<0>(&text_[0]); }
  // The first top-level element.
  rapidxml::xml_node<char>* root() { return doc_.first_node(); }

 private:
  std::string text_;
  rapidxml::xml_document<char> doc_;
};

#endif
