// Fuzzes the nesting guard of the model document reader against the parser itself. For any text,
// the guard's scan (model/XmlNesting.h) must find what the parser (rapidxml, default flags) does
// with it: the depth of the tree the parser builds when it reads the text whole, and the position
// of the parser's error when it does not. The parser recurses once per element level, so it runs
// on a thread whose stack holds the deepest tree a text of the input's length can give. Any
// disagreement stops the run with both findings and the text around the offsets they name.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "model/XmlNesting.h"
#include "support/FuzzInput.h"

namespace {

using Node = rapidxml::xml_node<char>;
using kelda_internal::XmlNesting;

// Every element level takes at least 3 characters ("<a>"); the deepest element may be cut short.
// Stack per level under the fuzzer's instrumentation: about 190 bytes were measured; the rest is
// room to spare.
const std::size_t kCharactersPerLevel = 3;
const std::size_t kStackPerLevel = 1024;
const std::size_t kStackBase = 1 << 20;
// Limits at which the scan must stop: one as large as the reader's, and one that short inputs
// reach.
const int kLimits[] = {256, 1};

// The level of the deepest element of the parsed tree, walked without recursion.
int treeDepth(Node* document) {
  int deepest = 0;
  int level = 1;
  Node* node = document->first_node();
  while (node != nullptr) {
    if (node->type() == rapidxml::node_element) deepest = std::max(deepest, level);
    if (node->first_node() != nullptr) {
      node = node->first_node();
      ++level;
      continue;
    }
    while (node != document && node->next_sibling() == nullptr) {
      node = node->parent();
      --level;
    }
    node = node == document ? nullptr : node->next_sibling();
  }
  return deepest;
}

// What the parser did with a text: the depth of its tree, or the offset of its error.
struct Parse {
  char* text;
  XmlNesting found;
};

void* parse(void* argument) {
  Parse& job = *static_cast<Parse*>(argument);
  rapidxml::xml_document<char> document;
  try {
    document.parse<0>(job.text);
    job.found.depth = treeDepth(&document);
  } catch (const rapidxml::parse_error& e) {
    job.found.errorOffset = e.where<char>() - job.text;
  }
  return nullptr;
}

// Parses the text on a thread with a stack for the deepest tree it can give.
XmlNesting parseOnLargeStack(std::vector<char>& text) {
  Parse job{text.data(), XmlNesting()};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes,
                            kStackBase + (text.size() / kCharactersPerLevel + 1) * kStackPerLevel);
  pthread_t thread;
  require(pthread_create(&thread, &attributes, parse, &job) == 0,
          "no thread for the parser could be started");
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return job.found;
}

// Characters of the text shown on each side of an offset named in a report.
const std::ptrdiff_t kExcerptRadius = 24;

// Prints one finding, named who.
void print(const char* who, const XmlNesting& found) {
  if (found.errorOffset >= 0) {
    std::fprintf(stderr, "%s: depth %d, parse error at offset %td\n", who, found.depth,
                 found.errorOffset);
  } else {
    std::fprintf(stderr, "%s: depth %d, no parse error\n", who, found.depth);
  }
}

// Prints the text around the offset, with "[@]" standing where the offset is; control characters,
// bytes from 0x7F on, double quotes and backslashes are written as \xHH.
void printExcerpt(const std::vector<char>& text, std::ptrdiff_t offset) {
  const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(std::strlen(text.data()));
  const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, offset - kExcerptRadius);
  const std::ptrdiff_t to = std::min(length, offset + kExcerptRadius);
  std::fprintf(stderr, "text at offset %td of %td: %s\"", offset, length, from > 0 ? "..." : "");
  for (std::ptrdiff_t i = from; i < to; ++i) {
    if (i == offset) std::fputs("[@]", stderr);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      std::fprintf(stderr, "\\x%02X", c);
    } else {
      std::fputc(c, stderr);
    }
  }
  if (offset >= to) std::fputs("[@]", stderr);
  std::fprintf(stderr, "\"%s\n", to < length ? "..." : "");
}

// Stops the run when the guard found otherwise than expected, printing both findings and the
// text around each offset they name; who names the scan, as "guard" or "guard with limit 1".
void requireSame(const std::vector<char>& text, const char* who, const XmlNesting& guard,
                 const XmlNesting& expected, const char* what) {
  const bool same = guard.depth == expected.depth && guard.errorOffset == expected.errorOffset;
  require(same, what, [&] {
    print(who, guard);
    print("expected", expected);
    if (guard.errorOffset >= 0) printExcerpt(text, guard.errorOffset);
    if (expected.errorOffset >= 0 && expected.errorOffset != guard.errorOffset) {
      printExcerpt(text, expected.errorOffset);
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<char> text = terminatedCopy(data, size);
  const XmlNesting guard = kelda_internal::xmlNesting(text.data(), INT_MAX);
  // The scan stops at the first element beyond its limit, and only there.
  for (int limit : kLimits) {
    const bool beyond = guard.depth > limit;
    XmlNesting expected;
    expected.depth = std::min(guard.depth, limit + 1);
    expected.errorOffset = beyond ? -1 : guard.errorOffset;
    char who[40];
    std::snprintf(who, sizeof who, "guard with limit %d", limit);
    requireSame(text, who, kelda_internal::xmlNesting(text.data(), limit), expected,
                "the guard with a limit does not stop at the first element beyond it");
  }
  // The parser writes into its text, so it gets a copy and the report shows the text as it was.
  std::vector<char> parsedText = text;
  XmlNesting parsed = parseOnLargeStack(parsedText);
  // A text that does not parse gives no tree: only the error's position is compared.
  if (parsed.errorOffset >= 0) parsed.depth = guard.depth;
  requireSame(text, "guard", guard, parsed, "the guard reads the text otherwise than the parser");
  return 0;
}
