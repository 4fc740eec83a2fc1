// Fuzzes the nesting guard of the model document reader against the parser itself. For any text,
// the guard's scan (model/XmlNesting.h) must find what the parser (rapidxml, default flags) does
// with it: the depth of the tree the parser builds when it reads the text whole, and the position
// of the parser's error when it does not. The parser recurses once per element level, so it runs
// on a thread whose stack holds the deepest tree a text of the input's length can give. Any
// disagreement stops the run.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

void print(const char* who, const XmlNesting& found) {
  if (found.errorOffset >= 0) {
    std::fprintf(stderr, "%s: depth %d, parse error at offset %td\n", who, found.depth,
                 found.errorOffset);
  } else {
    std::fprintf(stderr, "%s: depth %d, no parse error\n", who, found.depth);
  }
}

void requireSame(const XmlNesting& guard, const XmlNesting& expected, const char* what) {
  if (guard.depth == expected.depth && guard.errorOffset == expected.errorOffset) return;
  print("guard", guard);
  print("expected", expected);
  require(false, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> text = terminatedCopy(data, size);
  const XmlNesting guard = kelda_internal::xmlNesting(text.data(), INT_MAX);
  // The scan stops at the first element beyond its limit, and only there.
  for (int limit : kLimits) {
    const bool beyond = guard.depth > limit;
    XmlNesting expected;
    expected.depth = std::min(guard.depth, limit + 1);
    expected.errorOffset = beyond ? -1 : guard.errorOffset;
    requireSame(kelda_internal::xmlNesting(text.data(), limit), expected,
                "the guard with a limit does not stop at the first element beyond it");
  }
  XmlNesting parsed = parseOnLargeStack(text);
  // A text that does not parse gives no tree: only the error's position is compared.
  if (parsed.errorOffset >= 0) parsed.depth = guard.depth;
  requireSame(guard, parsed, "the guard reads the text otherwise than the parser");
  return 0;
}
