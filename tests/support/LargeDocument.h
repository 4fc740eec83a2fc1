// Test helper: a model definition document of several megabytes, as a program writes one: one
// random variable of 131072 equally likely realisations, 16 to a line, followed by the elements
// a test gives, whose first line is known.
#ifndef KELDA_TESTS_LARGE_DOCUMENT_H
#define KELDA_TESTS_LARGE_DOCUMENT_H

#include <string>

// The realisations of the random variable; each has probability 2^-17, so that they sum to 1
// exactly.
constexpr int kLargeRealizations = 131072;
constexpr int kLargeValuesPerLine = 16;
// The line on which the elements given to largeDocument begin: the root, the horizon, the two
// grids and NumRandomVars on lines 1 to 5, then the RandomVar with its Set and Probabilities, each
// of these opening on a line of its own, its values on the lines after it and closing on the last.
constexpr int kLargeTailLine =
    5 + 1 + 2 * (1 + kLargeRealizations / kLargeValuesPerLine + 1) + 1 + 1;

// The document: the fixed head, then tail (which begins on line kLargeTailLine), then the root's
// closing tag.
inline std::string largeDocument(const std::string& tail) {
  std::string text =
      "<keldadef accumulation='Additive' direction='Maximum' tie='First'>\n"
      "<NumTimesteps>3</NumTimesteps>\n"
      "<States><LinearSpace min='0' max='10' n='11'/></States>\n"
      "<Decisions><LinearSpace min='0' max='4' n='5'/></Decisions>\n"
      "<NumRandomVars>1</NumRandomVars>\n"
      "<RandomVar>\n";
  for (const char* kind : {"Set", "Probabilities"}) {
    text += std::string("<") + kind + ">\n";
    const std::string value = kind[0] == 'S' ? "1.5" : "7.62939453125e-06";
    for (int i = 0; i < kLargeRealizations; ++i) {
      text += value + ((i + 1) % kLargeValuesPerLine == 0 ? "\n" : " ");
    }
    text += std::string("</") + kind + ">\n";
  }
  text += "</RandomVar>\n";
  return text + tail + "</keldadef>\n";
}

#endif
