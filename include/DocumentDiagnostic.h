// One finding of the check of a model definition document: where it is and what it says.
#ifndef KELDA_DOCUMENT_DIAGNOSTIC_H
#define KELDA_DOCUMENT_DIAGNOSTIC_H

#include <string>

#include "KeldaExport.h"

struct KELDA_EXPORT DocumentDiagnostic {
  // Line of the finding in the document text, counted from 1. Default 0.
  int line = 0;
  // Column of the finding on its line, in bytes counted from 1: the '<' of an element, the
  // first letter of an attribute's name. Default 0.
  int column = 0;
  // What was found, for instance "unknown element Discout; did you mean Discount?". Empty by
  // default.
  std::string message;

  // "line <line>, column <column>: <message>".
  std::string text() const;
};

#endif
