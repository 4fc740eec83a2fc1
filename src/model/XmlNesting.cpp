// The nesting scan: the document parser's reading of a text, step by step, without its tree.
#include "model/XmlNesting.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

using kelda_internal::XmlNesting;

// The parser's whitespace: space, tab, line feed and carriage return.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Characters of an element name: anything but whitespace, '/', '>', '?' and NUL.
bool isNameChar(char c) {
  return c != '\0' && !isSpace(c) && c != '/' && c != '>' && c != '?';
}

// Characters of an attribute name: anything but whitespace, '!', '/', '<', '=', '>', '?' and NUL.
bool isAttributeNameChar(char c) {
  return isNameChar(c) && c != '!' && c != '<' && c != '=';
}

// The value of a digit of a character reference; the parser takes the hexadecimal letters as
// digits in decimal references too. -1 for any other character.
int digitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The entity references the parser knows by name.
const char* const kNamedReferences[] = {"&amp;", "&apos;", "&quot;", "&gt;", "&lt;"};

// The length of the named entity reference at p, 0 when there is none there.
std::size_t namedReferenceLength(const char* p) {
  for (const char* name : kNamedReferences) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(p, name, length) == 0) return length;
  }
  return 0;
}

// The number of bytes of the UTF-8 sequence of a character code; 0 for a code beyond Unicode.
int utf8Length(unsigned long code) {
  if (code < 0x80) return 1;
  if (code < 0x800) return 2;
  if (code < 0x10000) return 3;
  if (code < 0x110000) return 4;
  return 0;
}

// One scan of a text. Every step returns false when the scan ends there: at the end of the text,
// at a parse error (which it records) or at the first element deeper than the limit; otherwise it
// leaves the position just past what it read.
class Scan {
 public:
  // With mismatches, the scan keeps the open elements' names and notes there every closing tag
  // that names another one.
  Scan(const char* text, int limit, std::vector<kelda_internal::ClosingTagMismatch>* mismatches)
      : text_(text), p_(text), limit_(limit), mismatches_(mismatches) {}

  XmlNesting run() {
    skipByteOrderMark();
    bool going = true;
    while (going) going = open_ == 0 ? topLevelStep() : contentStep();
    return result_;
  }

 private:
  bool fail(const char* where) {
    result_.errorOffset = where - text_;
    return false;
  }

  void skipByteOrderMark() {
    if (std::strncmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  }

  void skipSpace() {
    while (isSpace(*p_)) ++p_;
  }

  // Moves past the first occurrence of end; a text without one is cut short.
  bool skipPast(const char* end) {
    const char* found = std::strstr(p_, end);
    if (found == nullptr) return fail(p_ + std::strlen(p_));
    p_ = found + std::strlen(end);
    return true;
  }

  // Moves past the first '>'.
  bool skipPastGreaterThan() {
    while (*p_ != '>') {
      if (*p_ == '\0') return fail(p_);
      ++p_;
    }
    ++p_;
    return true;
  }

  // Outside every element only whitespace and markup may stand.
  bool topLevelStep() {
    skipSpace();
    if (*p_ == '\0') return false;
    if (*p_ != '<') return fail(p_);
    ++p_;
    return markup();
  }

  // Inside an element: a closing tag, a child, or text up to the next '<'.
  bool contentStep() {
    const char* start = p_;
    skipSpace();
    if (*p_ == '<') {
      if (p_[1] == '/') return closingTag();
      ++p_;
      return markup();
    }
    if (*p_ == '\0') return fail(p_);
    p_ = start;
    return value('<');
  }

  // The closing tag closes the innermost open element whatever name it gives.
  bool closingTag() {
    const char* tag = p_;
    p_ += 2;
    while (isNameChar(*p_)) ++p_;
    if (mismatches_ != nullptr) compareClosingTag(tag);
    skipSpace();
    if (*p_ != '>') return fail(p_);
    ++p_;
    --open_;
    return true;
  }

  // Notes the closing tag at tag, whose name ends at the position, when it names another element
  // than the innermost open one.
  void compareClosingTag(const char* tag) {
    const OpenElement open = names_.back();
    names_.pop_back();
    const std::size_t length = static_cast<std::size_t>(p_ - (tag + 2));
    if (length == open.length && std::strncmp(tag + 2, open.name, length) == 0) return;
    kelda_internal::ClosingTagMismatch m;
    m.closing = tag - text_;
    m.closingLength = length;
    m.opening = open.name - 1 - text_;
    m.openingLength = open.length;
    mismatches_->push_back(m);
  }

  // What follows a '<' that does not open a closing tag. A processing instruction and the XML
  // declaration ("<?xml " and its attributes) alike end at the first "?>" after the '?'.
  bool markup() {
    if (*p_ == '?') {
      ++p_;
      return skipPast("?>");
    }
    if (*p_ == '!') return declaration();
    return element();
  }

  // What follows "<!": a comment, a CDATA section, a DOCTYPE or another declaration.
  bool declaration() {
    if (std::strncmp(p_, "!--", 3) == 0) {
      p_ += 3;
      return skipPast("-->");
    }
    if (std::strncmp(p_, "![CDATA[", 8) == 0) {
      p_ += 8;
      return skipPast("]]>");
    }
    if (std::strncmp(p_, "!DOCTYPE", 8) == 0 && isSpace(p_[8])) {
      p_ += 9;
      return doctype();
    }
    ++p_;
    return skipPastGreaterThan();
  }

  // A DOCTYPE ends at its first '>' outside brackets.
  bool doctype() {
    while (*p_ != '>') {
      if (*p_ == '\0') return fail(p_);
      if (*p_ == '[') {
        if (!internalSubset()) return false;
      } else {
        ++p_;
      }
    }
    ++p_;
    return true;
  }

  // Brackets nest, and nothing else inside them counts, quotes and markup included.
  bool internalSubset() {
    ++p_;
    for (int depth = 1; depth > 0; ++p_) {
      if (*p_ == '\0') return fail(p_);
      if (*p_ == '[') ++depth;
      if (*p_ == ']') --depth;
    }
    return true;
  }

  // An element: its name, its attributes, and '>' to open it or "/>" to end it at once.
  bool element() {
    const char* name = p_;
    while (isNameChar(*p_)) ++p_;
    const char* const end = p_;
    if (p_ == name) return fail(p_);
    const int level = open_ + 1;
    if (level > result_.depth) result_.depth = level;
    if (level > limit_) return false;
    skipSpace();
    if (!attributes()) return false;
    if (*p_ == '>') {
      ++p_;
      ++open_;
      if (mismatches_ != nullptr) names_.push_back({name, static_cast<std::size_t>(end - name)});
      return true;
    }
    if (*p_ != '/') return fail(p_);
    ++p_;
    if (*p_ != '>') return fail(p_);
    ++p_;
    return true;
  }

  // name = "value" or name = 'value', any number of them; a value ends only at its own quote.
  bool attributes() {
    while (isAttributeNameChar(*p_)) {
      while (isAttributeNameChar(*p_)) ++p_;
      skipSpace();
      if (*p_ != '=') return fail(p_);
      ++p_;
      skipSpace();
      const char quote = *p_;
      if (quote != '"' && quote != '\'') return fail(p_);
      ++p_;
      if (!value(quote)) return false;
      if (*p_ != quote) return fail(p_);
      ++p_;
      skipSpace();
    }
    return true;
  }

  // Text up to stop or the terminating NUL, with its references expanded as the parser does in
  // place: dest follows where the expanded text would end, since a bad character code is
  // reported there.
  bool value(char stop) {
    while (*p_ != stop && *p_ != '\0' && *p_ != '&') ++p_;
    const char* dest = p_;
    while (*p_ != stop && *p_ != '\0') {
      if (*p_ == '&') {
        const std::size_t named = namedReferenceLength(p_);
        if (named > 0) {
          p_ += named;
          ++dest;
          continue;
        }
        if (p_[1] == '#') {
          if (!characterReference(dest)) return false;
          continue;
        }
      }
      ++p_;
      ++dest;
    }
    return true;
  }

  // &#digits; or &#xdigits;: the code wraps as an unsigned long does in the parser, and must be
  // a Unicode code followed by ';'.
  bool characterReference(const char*& dest) {
    const unsigned long base = p_[2] == 'x' ? 16 : 10;
    p_ += base == 16 ? 3 : 2;
    unsigned long code = 0;
    for (int digit = digitOf(*p_); digit >= 0; digit = digitOf(*++p_)) {
      code = code * base + static_cast<unsigned long>(digit);
    }
    const int length = utf8Length(code);
    if (length == 0) return fail(dest);
    dest += length;
    if (*p_ != ';') return fail(p_);
    ++p_;
    return true;
  }

  const char* const text_;
  const char* p_;
  const int limit_;
  std::vector<kelda_internal::ClosingTagMismatch>* const mismatches_;
  // The elements opened and not yet closed, and their names when mismatches are noted.
  int open_ = 0;
  struct OpenElement {
    const char* name;
    std::size_t length;
  };
  std::vector<OpenElement> names_;
  XmlNesting result_;
};

}  // namespace

namespace kelda_internal {

XmlNesting xmlNesting(const char* text, int limit) {
  return Scan(text, limit, nullptr).run();
}

std::vector<ClosingTagMismatch> mismatchedClosingTags(const char* text) {
  std::vector<ClosingTagMismatch> mismatches;
  Scan(text, std::numeric_limits<int>::max(), &mismatches).run();
  return mismatches;
}

}  // namespace kelda_internal
