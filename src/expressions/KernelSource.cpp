/*
 * Translates the expressions of a program into the C++ source of four functions: transition, stage
 * value and their batch forms. Each text is cut into tokens and then parsed by recursive descent,
 * with precedence climbing for the binary operators, and the methods return C++ text directly
 * without building a tree. Names become array elements or literals according to what the kind of
 * expression may read. Whatever is not recognised throws Untranslatable, which kernelSource turns
 * into false, so a program is translated completely or not at all.
 */
#include "expressions/KernelSource.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/Messages.h"

namespace kelda_internal {

namespace {

// An expression the translator does not know.
struct Untranslatable {};

enum class Kind { Number, Name, Operator, End };

struct Token {
  Kind kind = Kind::End;
  std::string text;
  double number = 0.0;
};

// The tokens of an expression: numbers, names and the operators of the language.
std::vector<Token> tokensOf(const std::string& text) {
  // The two-character operators come first because the first match wins; otherwise "<=" would be
  // taken as "<" and the "=" left over would be refused.
  static const char* const operators[] = {"<=", ">=", "==", "!=", "&&", "||", "+", "-", "*",
                                          "/",  "^",  "(",  ")",  ",",  "?",  ":", "<", ">"};
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token token;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      char* end = nullptr;
      // strtod takes the longest number it can, exponent included: "1.5e3*x" gives a token of five
      // characters. A lone "." has length 0 and is refused.
      token.number = std::strtod(text.c_str() + i, &end);
      const std::size_t length = static_cast<std::size_t>(end - (text.c_str() + i));
      if (length == 0) throw Untranslatable();
      token.kind = Kind::Number;
      token.text = text.substr(i, length);
      i += length;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t j = i;
      while (j < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) {
        ++j;
      }
      token.kind = Kind::Name;
      token.text = text.substr(i, j - i);
      i = j;
    } else {
      bool found = false;
      for (const char* op : operators) {
        const std::size_t length = std::strlen(op);
        if (text.compare(i, length, op) == 0) {
          token.kind = Kind::Operator;
          token.text = op;
          i += length;
          found = true;
          break;
        }
      }
      if (!found) throw Untranslatable();
    }
    tokens.push_back(token);
  }
  // The End token closes the list, so peek has something to look at after the last real token, and
  // an empty text consists of it alone.
  tokens.push_back(Token());
  return tokens;
}

// The exact C++ literal of a double.
std::string literal(double v) {
  char text[64];
  // The hexadecimal form loses no bits: 0.5 becomes (0x1p-1). The parentheses keep the sign of a
  // negative value from joining a minus before it into "--".
  std::snprintf(text, sizeof text, "%a", v);
  return std::string("(") + text + ")";
}

// The binding power of a binary operator; 0 for a token that is not one.
int precedence(const Token& token) {
  if (token.kind != Kind::Operator) return 0;
  const std::string& op = token.text;
  if (op == "||") return 1;
  if (op == "&&") return 2;
  if (op == "<" || op == ">" || op == "<=" || op == ">=" || op == "==" || op == "!=") return 4;
  if (op == "+" || op == "-") return 5;
  if (op == "*" || op == "/") return 6;
  if (op == "^") return 7;
  // Parentheses, commas, "?" and ":" end up here; their 0 stops the loop in binary and leaves them
  // to the caller.
  return 0;
}

// The translator of one expression: a precedence climber over its tokens, emitting C++.
class Translator {
 public:
  // The tokens are made here, so construction can already throw Untranslatable.
  Translator(const ExpressionProgram& program, unsigned reads, const std::string& text)
      : program_(program), reads_(reads), tokens_(tokensOf(text)) {}

  std::string translate() {
    const std::string result = conditional();
    // Tokens left over mean that the text is not one expression: in "2 x" the parse ends after 2
    // and x remains.
    if (peek().kind != Kind::End) throw Untranslatable();
    return result;
  }

 private:
  const Token& peek() const { return tokens_[position_]; }
  bool at(const char* op) const { return peek().kind == Kind::Operator && peek().text == op; }
  void expect(const char* op) {
    if (!at(op)) throw Untranslatable();
    ++position_;
  }

  // a ? b : c, right to left, the lowest of all.
  std::string conditional() {
    const std::string condition = binary(1);
    if (!at("?")) return condition;
    ++position_;
    const std::string yes = conditional();
    expect(":");
    // Both branches recurse into conditional, so in "a ? b : c ? d : e" the second choice as a
    // whole becomes the last operand of the first.
    const std::string no = conditional();
    return "((" + condition + ") != 0.0 ? (" + yes + ") : (" + no + "))";
  }

  // The binary operators of at least the binding power given; ^ binds right to left.
  std::string binary(int least) {
    std::string left = unary();
    for (;;) {
      const int power = precedence(peek());
      if (power == 0 || power < least) return left;
      const std::string op = peek().text;
      ++position_;
      // Asking for one more than the operator's power makes equal operators group from the left:
      // in "1 - 2 - 3" the right side stops at 2, giving (1 - 2) - 3. For "^" the same power is
      // kept, so "2^3^2" becomes 2^(3^2), which is 512.
      const std::string right = binary(op == "^" ? power : power + 1);
      left = combine(op, left, right);
    }
  }

  // The results are wrapped in parentheses or a call, so the grouping found here holds whatever
  // the precedence rules of C++ are. Logical operators and comparisons give 1.0 or 0.0 and not a
  // bool, which keeps the operands doubles: dividing one bool by another would be integer division
  // in C++.
  static std::string combine(const std::string& op, const std::string& a, const std::string& b) {
    if (op == "^") return "std::pow(" + a + ", " + b + ")";
    if (op == "&&") return "((" + a + ") != 0.0 && (" + b + ") != 0.0 ? 1.0 : 0.0)";
    if (op == "||") return "((" + a + ") != 0.0 || (" + b + ") != 0.0 ? 1.0 : 0.0)";
    // Power 4 is that of the six comparisons, whose spelling is the same in C++.
    if (precedence(Token{Kind::Operator, op, 0.0}) == 4) {
      return "((" + a + ") " + op + " (" + b + ") ? 1.0 : 0.0)";
    }
    return "(" + a + " " + op + " " + b + ")";
  }

  // A sign, which binds less than a power: -x^2 is -(x^2).
  std::string unary() {
    if (at("-")) {
      ++position_;
      // Power 7 lets only "^" join the operand: "-x*y" is read as (-x)*y. Since binary starts with
      // unary again, "--x" and "2^-1" work as well.
      return "(-" + binary(7) + ")";
    }
    if (at("+")) {
      ++position_;
      return binary(7);
    }
    return primary();
  }

  // Steps over its token before looking at it. On End this moves past the list, but the method
  // throws before peek is used again.
  std::string primary() {
    const Token token = peek();
    ++position_;
    if (token.kind == Kind::Number) return literal(token.number);
    if (token.kind == Kind::Operator && token.text == "(") {
      const std::string inner = conditional();
      expect(")");
      return "(" + inner + ")";
    }
    if (token.kind != Kind::Name) throw Untranslatable();
    // An opening parenthesis after the name decides between function and variable, so the two do
    // not compete for a name.
    if (at("(")) return call(token.text);
    return name(token.text);
  }

  // The arguments of a call, which has begun at its '('.
  std::vector<std::string> arguments() {
    expect("(");
    std::vector<std::string> list;
    // An empty argument list is refused, which is why call may read a[0] for min and max without a
    // check.
    if (at(")")) throw Untranslatable();
    for (;;) {
      list.push_back(conditional());
      if (at(")")) break;
      expect(",");
    }
    expect(")");
    return list;
  }

  // A function of the language as muparser computes it.
  std::string call(const std::string& f) {
    // The arguments are parsed before the function is known, so an unknown function is refused at
    // the end, as are atan2 and mod with a wrong number of arguments.
    const std::vector<std::string> a = arguments();
    // log and ln are both the natural logarithm.
    static const char* const unaries[][2] = {
        {"sin", "std::sin"},     {"cos", "std::cos"},     {"tan", "std::tan"},
        {"asin", "std::asin"},   {"acos", "std::acos"},   {"atan", "std::atan"},
        {"sinh", "std::sinh"},   {"cosh", "std::cosh"},   {"tanh", "std::tanh"},
        {"asinh", "std::asinh"}, {"acosh", "std::acosh"}, {"atanh", "std::atanh"},
        {"log2", "std::log2"},   {"log10", "std::log10"}, {"log", "std::log"},
        {"ln", "std::log"},      {"exp", "std::exp"},     {"sqrt", "std::sqrt"},
        {"abs", "std::fabs"},    {"floor", "std::floor"}, {"ceil", "std::ceil"},
        {"sign", "kelda_sign"},  {"rint", "kelda_rint"}};
    for (const auto& u : unaries) {
      if (f == u[0]) {
        if (a.size() != 1) throw Untranslatable();
        return std::string(u[1]) + "(" + a[0] + ")";
      }
    }
    if ((f == "atan2" || f == "mod") && a.size() == 2) {
      return std::string(f == "atan2" ? "std::atan2" : "std::fmod") + "(" + a[0] + ", " + a[1] +
             ")";
    }
    if (f == "min" || f == "max") {
      // The two-argument std functions are nested: min(a, b, c) becomes std::min(std::min(a, b),
      // c), and a single argument stands for itself.
      std::string result = a[0];
      for (std::size_t i = 1; i < a.size(); ++i) {
        result = "std::" + f + "(" + result + ", " + a[i] + ")";
      }
      return "(" + result + ")";
    }
    if (f == "sum" || f == "avg") {
      // Adds from the left, beginning at 0.0, and for avg divides by the number of arguments:
      // avg(a, b) is ((0.0 + a) + b) / 2.
      std::string result = "0.0";
      for (const std::string& x : a) result = "(" + result + " + " + x + ")";
      if (f == "avg") result = "(" + result + " / " + literal(static_cast<double>(a.size())) + ")";
      return result;
    }
    throw Untranslatable();
  }

  // A name as the array element or literal it stands for.
  std::string name(const std::string& n) const {
    // The cast makes divisions of t real ones and gives std::min and std::max two arguments of one
    // type.
    if (n == "t") return "static_cast<double>(t)";
    if (n == "_pi") return literal(3.141592653589793238462643);
    if (n == "_e") return literal(2.718281828459045235360287);
    std::string found;
    auto variables = [&](const std::vector<std::string>& names, const std::string& number,
                         const char* array) {
      for (std::size_t k = 0; k < names.size(); ++k) {
        // With the names "x" and "", both x and s0 lead to s[0], while the second variable is
        // reached by s1 alone.
        if (n == number + std::to_string(k) || (!names[k].empty() && n == names[k])) {
          found = std::string(array) + "[" + std::to_string(k) + "]";
        }
      }
    };
    if (reads_ & kReadsState) variables(program_.stateNames, "s", "s");
    if (reads_ & kReadsDecision) variables(program_.decisionNames, "d", "d");
    if (reads_ & kReadsRandom) variables(program_.randomNames, "r", "r");
    if (reads_ & kReadsNext) {
      std::vector<std::string> names;
      for (const std::string& name : program_.stateNames) {
        // An unnamed variable stays empty instead of becoming the bare prefix, which would then
        // match as a name.
        names.push_back(name.empty() ? name : kExprNextPrefix + name);
      }
      variables(names, kExprNextPrefix + std::string("s"), "next");
    }
    for (const auto& c : program_.constants) {
      if (c.first == n) found = literal(c.second);
    }
    if (reads_ & kReadsTables) {
      for (std::size_t k = 0; k < program_.tables.size(); ++k) {
        if (program_.tables[k].first == n) {
          // The index wraps around the table: with 12 values, t = 14 reads element 2. The array is
          // named by its position k, so the document's own name for it does not enter the C++
          // text.
          found = "kelda_table" + std::to_string(k) + "[static_cast<unsigned>(t) % " +
                  std::to_string(program_.tables[k].second.size()) + "u]";
        }
      }
    }
    if (found.empty()) throw Untranslatable();
    return found;
  }

  const ExpressionProgram& program_;
  unsigned reads_;
  std::vector<Token> tokens_;
  // Index of the next token to read; parsing moves it forward and does not go back.
  std::size_t position_ = 0;
};

std::string translated(const ExpressionProgram& program, unsigned reads, const std::string& text) {
  return Translator(program, reads, text).translate();
}

// The batch forms of the kernels (PureProcess::nextBatch and stageBatch), whose loops the
// compiler inlines the kernels into.
const char* const kBatchSource =
    "extern \"C\" void kelda_next_batch(int t, double state, unsigned long count,\n"
    "    const double* decisions, const double* randoms, double* nexts, unsigned char* ok) {\n"
    "  for (unsigned long i = 0; i < count; ++i) {\n"
    "    const double* r = randoms == nullptr ? nullptr : randoms + i;\n"
    "    ok[i] = kelda_next(t, &state, decisions + i, r, nexts + i) != 0 ? 1 : 0;\n"
    "  }\n"
    "}\n\n"
    "extern \"C\" void kelda_stage_batch(int t, double state, unsigned long count,\n"
    "    const double* decisions, const double* randoms, const double* nexts,\n"
    "    double* values) {\n"
    "  for (unsigned long i = 0; i < count; ++i) {\n"
    "    const double* r = randoms == nullptr ? nullptr : randoms + i;\n"
    "    values[i] = kelda_stage(t, &state, decisions + i, r, nexts + i);\n"
    "  }\n"
    "}\n";

}  // namespace

// Replaces source when the whole program has been translated, and empties it otherwise. The
// Salvage expression is not part of the generated text.
bool kernelSource(const ExpressionProgram& program, std::string& source) {
  // kelda_rint rounds halves upwards: 2.5 gives 3 and -2.5 gives -2, unlike std::rint in its
  // default mode.
  std::string text =
      "// Generated by kelda from the expressions of a model document.\n"
      "#include <algorithm>\n#include <cmath>\n\nnamespace {\n"
      "inline double kelda_sign(double v) { return v < 0 ? -1.0 : (v > 0 ? 1.0 : 0.0); }\n"
      "inline double kelda_rint(double v) { return std::floor(v + 0.5); }\n";
  try {
    // The arrays are numbered in the order of program.tables, the numbering that Translator::name
    // uses to refer to them. The comma after the last value is allowed in a C++ initializer.
    for (std::size_t k = 0; k < program.tables.size(); ++k) {
      text += "const double kelda_table" + std::to_string(k) + "[] = {";
      for (double v : program.tables[k].second) text += literal(v) + ", ";
      text += "};\n";
    }
    text +=
        "}  // namespace\n\n"
        "extern \"C\" int kelda_next(int t, const double* s, const double* d, "
        "const double* r, double* next) {\n"
        "  (void)t; (void)s; (void)d; (void)r;\n";
    // The conditions come before the assignments, so a refused transition returns 0 with next
    // unwritten. Constraints are translated without the random variables, so one that names them
    // makes the whole translation fail.
    for (const std::string& c : program.constraints) {
      text += "  if ((" + translated(program, kConstraintReads, c) + ") == 0.0) return 0;\n";
    }
    if (!program.feasible.empty()) {
      text +=
          "  if ((" + translated(program, kNextReads, program.feasible) + ") == 0.0) return 0;\n";
    }
    // The assignments run one after another, so next must not overlap s: next[0] is already
    // written when the expression of next[1] reads the state.
    for (std::size_t k = 0; k < program.next.size(); ++k) {
      text += "  next[" + std::to_string(k) +
              "] = " + translated(program, kNextReads, program.next[k]) + ";\n";
    }
    // The batch functions call kelda_next and kelda_stage by name, so their text has to follow
    // both definitions.
    text +=
        "  return 1;\n}\n\n"
        "extern \"C\" double kelda_stage(int t, const double* s, const double* d, "
        "const double* r, const double* next) {\n"
        "  (void)t; (void)s; (void)d; (void)r; (void)next;\n"
        "  return " +
        translated(program, kStageReads, program.stage) + ";\n}\n\n" + kBatchSource;
  } catch (const Untranslatable&) {
    source.clear();
    return false;
  }
  source = text;
  return true;
}

}  // namespace kelda_internal
