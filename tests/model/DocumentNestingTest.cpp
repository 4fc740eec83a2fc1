// The nesting guard of the model document reader: a document is refused before it is parsed
// exactly when the parser would reach an element more than 256 levels deep. Levels are counted
// as the parser reads the text, so what it skips (comments, processing instructions, CDATA,
// attribute values, a DOCTYPE with its internal subset) neither opens nor closes an element, and
// a document whose parse fails sooner gets the parser's error.
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidxml/rapidxml.hpp>

#include "KeldaModel.h"

namespace {

const char* const kTooDeep =
    "runtime_error: The model document nests elements more than 256 levels deep.";
const char* const kAccepted = "accepted";

// A valid model: two timesteps, one state variable of 3 points and one decision variable of 2.
const std::string kGrids =
    "<NumTimesteps>2</NumTimesteps><States><LinearSpace min='0' max='1' n='3'/></States>"
    "<Decisions><LinearSpace min='0' max='1' n='2'/></Decisions>";

// A document with the usual root, the grids and then the given children.
std::string model(const std::string& children) {
  return "<keldadef accumulation='Additive' direction='Maximum' tie='First'>" + kGrids + children +
         "</keldadef>";
}

// The text n times over.
std::string repeated(const std::string& text, int n) {
  std::string result;
  for (int i = 0; i < n; ++i) result += text;
  return result;
}

// n elements a, each inside the one before, with nothing in the innermost.
std::string nested(int n) {
  return repeated("<a>", n) + repeated("</a>", n);
}

// "accepted" when fromString returns a model, else the kind of the exception and its message.
std::string outcomeOf(const std::string& document) {
  std::vector<char> text(document.begin(), document.end());
  text.push_back('\0');
  try {
    KeldaModel::fromString(text.data());
  } catch (const rapidxml::parse_error& e) {
    return std::string("parse_error: ") + e.what();
  } catch (const std::runtime_error& e) {
    return std::string("runtime_error: ") + e.what();
  }
  return kAccepted;
}

struct NestingCase {
  const char* name;
  std::string document;
  std::string outcome;
};

void PrintTo(const NestingCase& row, std::ostream* out) {
  *out << row.name;
}

class DocumentNestingTest : public ::testing::TestWithParam<NestingCase> {};

TEST_P(DocumentNestingTest, IsMeasuredAsTheParserReadsIt) {
  EXPECT_EQ(outcomeOf(GetParam().document), GetParam().outcome);
}

// The root is level 1, so the elements inside it may nest 255 deep.
INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentNestingTest,
    ::testing::Values(
        NestingCase{"ElementsAtLevel256", model(nested(255)), kAccepted},
        NestingCase{"ElementsAtLevel257", model(nested(256)), kTooDeep},
        NestingCase{"EmptyElementAtLevel257",
                    model(repeated("<a>", 255) + "<a/>" + repeated("</a>", 255)), kTooDeep},
        // A processing instruction ends at "?>", not at its first '>', so the closing tag in it
        // closes nothing: this document nests 200000 levels deep.
        NestingCase{"ProcessingInstructionsHidingClosingTags",
                    model(repeated("<a><?p > </x> ?>", 200000)), kTooDeep},
        NestingCase{"ProcessingInstructionHidingOpeningTags",
                    model("<?p " + repeated("<a>", 300) + " ?>"), kAccepted},
        NestingCase{"XmlDeclarationsHidingClosingTags",
                    model(repeated("<a><?xml version='1.0' > </x> ?>", 300)), kTooDeep},
        // A DOCTYPE's internal subset is skipped whole, from '[' to its matching ']'.
        NestingCase{"DoctypeSubsetHoldingMarkup",
                    "<!DOCTYPE keldadef [ <!ELEMENT keldadef ANY> <!ENTITY arrow \"-> " +
                        nested(300) + "\"> ]>" + model(""),
                    kAccepted},
        NestingCase{"DoctypesInElementsHidingClosingTags",
                    model(repeated("<a><!DOCTYPE a [ > </x> ]>", 300)), kTooDeep},
        // Any other declaration ends at its first '>', so what follows it counts.
        NestingCase{"OtherDeclarationsEndAtTheirFirstGreaterThan",
                    model(repeated("<a><!X > </x>", 300)), kAccepted},
        NestingCase{"CommentsHidingClosingTags", model(repeated("<a><!-- > </x> -->", 300)),
                    kTooDeep},
        NestingCase{"CommentHidingOpeningTags", model("<!-- " + repeated("<a>", 300) + " -->"),
                    kAccepted},
        NestingCase{"CdataHidingClosingTags", model(repeated("<a><![CDATA[ > </x> ]]>", 300)),
                    kTooDeep},
        NestingCase{"CdataHidingOpeningTags",
                    model("<Note><![CDATA[" + repeated("<a>", 300) + "]]></Note>"), kAccepted},
        NestingCase{"AttributeValuesHidingClosingTags",
                    model(repeated("<a v=\"> </x>\" w='\"> </x>'>", 300)), kTooDeep},
        NestingCase{"AttributeValueHidingOpeningTags",
                    model("<Note v='" + repeated("<a>", 300) + "'/>"), kAccepted},
        // A quote in an element name is part of the name and opens no value.
        NestingCase{"QuotesInElementNames", model("<x'>" + nested(300) + "</x'>"), kTooDeep},
        // References are read as the parser expands them, so a valid one ends nothing (a
        // decimal reference takes the hexadecimal letters as digits) and a bad one is its error.
        NestingCase{"ReferencesBeforeTheDepth",
                    model("<a v='&#x10FFFF;&#1f;&amp;&other;'>&#65;&lt;" + nested(300) + "</a>"),
                    kTooDeep},
        NestingCase{"CharacterCodeBeyondUnicodeBeforeTheDepth",
                    model("<a v='&#x110000;'>" + nested(300) + "</a>"),
                    "parse_error: invalid numeric character entity"},
        NestingCase{"CharacterReferenceWithoutSemicolonBeforeTheDepth",
                    model("<a>&#65 " + nested(300) + "</a>"), "parse_error: expected ;"},
        // The parser stops at the missing '=' at level 2, before the depth is reached.
        NestingCase{"ParseErrorBeforeTheDepth", model("<a v>" + repeated("<a>", 300)),
                    "parse_error: expected ="},
        NestingCase{"ClosingTagBeforeTheRoot", "</x>" + model(nested(300)),
                    "parse_error: expected element name"}),
    [](const ::testing::TestParamInfo<NestingCase>& info) { return info.param.name; });

}  // namespace
