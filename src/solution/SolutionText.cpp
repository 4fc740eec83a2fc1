#include "solution/SolutionText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <istream>
#include <limits>
#include <string>

#include "util/Messages.h"

namespace {

// Words up to this length are gathered on the stack; longer ones continue on the heap.
const std::size_t kShortWord = 64;
// Room for a double printed with up to 17 significant digits.
const std::size_t kNumberText = 32;

// Reads the whole word first..last as a number into value, as a solution row writes it; false
// when it is not one (an empty word, text, a number out of range as 1e400).
template <class T>
bool parseWord(const char* first, const char* last, T& value) {
  if (last - first > 1 && *first == '+') ++first;
  const std::from_chars_result read = std::from_chars(first, last, value);
  return first != last && read.ec == std::errc() && read.ptr == last;
}

template <class T>
void extract(std::istream& in, T& field) {
  const std::istream::sentry ready(in);
  if (!ready) return;
  std::streambuf* buffer = in.rdbuf();
  char shortWord[kShortWord];
  std::string longWord;
  std::size_t length = 0;
  for (int c = buffer->sgetc(); c != std::char_traits<char>::eof() && !std::isspace(c);
       c = buffer->snextc()) {
    if (length < kShortWord) {
      shortWord[length] = static_cast<char>(c);
    } else {
      if (length == kShortWord) longWord.assign(shortWord, kShortWord);
      longWord.push_back(static_cast<char>(c));
    }
    ++length;
  }
  const char* first = length <= kShortWord ? shortWord : longWord.data();
  T value{};
  if (!parseWord(first, first + length, value)) {
    in.setstate(std::ios::failbit);
    return;
  }
  field = value;
}

// Takes the word at the buffer's position into word (up to white space or the end).
void takeWord(std::streambuf& buffer, std::string& word) {
  word.clear();
  for (int c = buffer.sgetc(); c != std::char_traits<char>::eof() && !std::isspace(c);
       c = buffer.snextc()) {
    word.push_back(static_cast<char>(c));
  }
}

// True when word and the rest of its line are the closing line of a table cut by a row limit.
bool closesACutTable(std::streambuf& buffer, const std::string& word) {
  std::string line = word;
  for (int c = buffer.sgetc(); c != std::char_traits<char>::eof() && c != '\n';
       c = buffer.snextc()) {
    line.push_back(static_cast<char>(c));
  }
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line == kExceeded;
}

// The word as a warning shows it: bytes that are not printable as \xNN, cut after
// kUnreadableShown characters with "...".
std::string shownWord(const std::string& word) {
  std::string shown;
  const std::size_t n = std::min<std::size_t>(word.size(), kUnreadableShown);
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(word[k]);
    if (c >= 0x20 && c < 0x7f) {
      shown.push_back(static_cast<char>(c));
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
    shown += escaped;
  }
  if (word.size() > n) shown += "...";
  return shown;
}

// Skips the white space of the current line, counting it into column, and returns the character
// after it (a line end included) without taking it.
int skipBlanks(std::streambuf& buffer, std::size_t& column) {
  int c = buffer.sgetc();
  while (c != std::char_traits<char>::eof() && c != '\n' && std::isspace(c)) {
    ++column;
    c = buffer.snextc();
  }
  return c;
}

// The number as the text writes it with the given significant digits.
std::string printed(double v, int digits) {
  char text[kNumberText];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, v, std::chars_format::general, digits);
  return std::string(text, end.ptr);
}

// True when text and the grid value read the same printed with the given significant digits.
bool agreeTo(double text, double grid, int digits) {
  // Two NaNs would print alike, so a text number that is not finite is refused before the
  // comparison.
  return std::isfinite(text) && printed(text, digits) == printed(grid, digits);
}

// True when a number of the text stands for the grid value: equal, or equal to 9 significant
// digits, or in the first row of the table also to 6.
bool agree(double text, double grid, bool firstRow) {
  // Plain equality comes first because it also takes -0 for 0, which print differently. For a grid
  // value of 1/3, 0.333333333 fits in any row, 0.333333 only in the first.
  return text == grid || agreeTo(text, grid, kValuePrecision) ||
         (firstRow && agreeTo(text, grid, kDefaultPrecision));
}

// The index of the value of set j of the grid that x stands for, the nearest one when several
// do (the first of equally near ones); -1 when none does. A set of a linear space is searched
// at the two values around x only (one of them is the nearest); a set added without one is
// searched whole.
long long matchCoordinate(const LinearGrid& grid, std::size_t j, double x, bool firstRow) {
  const std::vector<double>& set = grid.sets[j];
  const long long n = static_cast<long long>(set.size());
  long long from = 0;
  long long to = n - 1;
  if (j < grid.linearSpaces.size()) {
    const LinearSpace& space = grid.linearSpaces[j];
    const double q = (x - space.min) / space.step;
    // A NaN would pass through the max and min below unchanged, and converting it to an integer is
    // undefined.
    if (std::isnan(q)) return -1;
    // Clamping before the conversion keeps huge or infinite quotients within the index range. With
    // min 0, step 0.25 and 5 values, x = 0.7499999999 gives q just under 3, so k is 2 and the
    // candidates are 0.5 and 0.75; the second one matches.
    const double inside = std::min(std::max(q, 0.0), static_cast<double>(n - 1));
    const long long k = static_cast<long long>(inside);
    from = k;
    to = std::min(k + 1, n - 1);
  }
  long long best = -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (long long k = from; k <= to; ++k) {
    const double v = set[static_cast<std::size_t>(k)];
    const double distance = std::fabs(v - x);
    if (distance < bestDistance && agree(x, v, firstRow)) {
      best = k;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

namespace kelda_internal {

void readNumber(std::istream& in, int& field) {
  extract(in, field);
}

void readNumber(std::istream& in, double& field) {
  extract(in, field);
}

SolutionRowReader::SolutionRowReader(const LinearGrids& stateGrids,
                                     const LinearGrids& decisionGrids, int numTimesteps)
    : stateGrids_(stateGrids), decisionGrids_(decisionGrids), numTimesteps_(numTimesteps) {}

RowRead SolutionRowReader::read(std::istream& in, int t, long long i, KeldaSolutionPoint& point) {
  reason_.clear();
  // The end of the horizon, t equal to numTimesteps_, wraps round to the grids of timestep 0.
  const int g = t % numTimesteps_;
  const LinearGrid& states = stateGrids_[g];
  const LinearGrid& decisions = decisionGrids_[g];
  const std::size_t nStates = static_cast<std::size_t>(states.numSets);
  const std::size_t nDecisions = static_cast<std::size_t>(decisions.numSets);
  // Besides the variables a row has its time, its value and three risks. With 2 states and 1
  // decision that makes 8 fields: time at 0, states at 1 and 2, decision at 3, value at 4, risks
  // from 5.
  const RowRead outcome = readFields(in, 1 + nStates + nDecisions + 4);
  if (outcome != RowRead::kMatched) return outcome;
  // A zero row skips the grid checks, so the coordinates may still be those of an earlier row and
  // store must not use them.
  const bool zeroRow = t == numTimesteps_ && isZeroRow(nStates + nDecisions);
  if (!matchesTime(t)) return RowRead::kMismatch;
  if (!zeroRow) {
    const bool firstRow = t == 0 && i == 0;
    if (!matchesStates(i, states, firstRow) || !matchesDecisions(decisions, nStates, firstRow)) {
      return RowRead::kMismatch;
    }
  }
  if (!matchesRisks(1 + nStates + nDecisions + 1)) return RowRead::kMismatch;
  store(point, t, i, states, decisions, zeroRow);
  return RowRead::kMatched;
}

RowRead SolutionRowReader::readFields(std::istream& in, std::size_t count) {
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) {
    in.setstate(std::ios::failbit);
    return RowRead::kEnded;
  }
  fields_.resize(count);
  std::size_t column = 1;
  for (std::size_t f = 0; f <= count; ++f) {
    const int c = skipBlanks(*buffer, column);
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit | std::ios::failbit);
      return RowRead::kEnded;
    }
    if (c == '\n') {
      if (f == count) {
        buffer->sbumpc();
        return RowRead::kMatched;
      }
      reason_ = kFewFields + std::to_string(f) + kFewFieldsOf + std::to_string(count) + kFieldsRest;
      return RowRead::kMismatch;
    }
    if (f == count) break;
    takeWord(*buffer, word_);
    if (!parseWord(word_.data(), word_.data() + word_.size(), fields_[f])) {
      in.setstate(std::ios::failbit);
      if (f == 0 && closesACutTable(*buffer, word_)) return RowRead::kEnded;
      column_ = column;
      reason_ = shownWord(word_);
      return RowRead::kUnreadable;
    }
    column += word_.size();
  }
  reason_ = kManyFields + std::to_string(count) + kFieldsRest;
  return RowRead::kMismatch;
}

bool SolutionRowReader::matchesTime(int t) {
  if (fields_[0] == static_cast<double>(t)) return true;
  reason_ = kTimeIs + printed(fields_[0], kValuePrecision) + kTimeNot + std::to_string(t);
  return false;
}

bool SolutionRowReader::matchesStates(long long i, const LinearGrid& states, bool firstRow) {
  const std::size_t n = static_cast<std::size_t>(states.numSets);
  stateCoords_.resize(n);
  states.getIndices(stateCoords_, i);
  for (std::size_t j = 0; j < n; ++j) {
    const double grid = states.sets[j][static_cast<std::size_t>(stateCoords_[j])];
    const double text = fields_[1 + j];
    if (agree(text, grid, firstRow)) continue;
    reason_ = kStateColumn + std::to_string(j) + kValueIs + printed(text, kValuePrecision) +
              kStateNot + printed(grid, kValuePrecision);
    return false;
  }
  return true;
}

// Unlike the state, the decision is not known beforehand, so each field is looked up in its own
// set; store combines the coordinates into the flat index.
bool SolutionRowReader::matchesDecisions(const LinearGrid& decisions, std::size_t nStates,
                                         bool firstRow) {
  const std::size_t n = static_cast<std::size_t>(decisions.numSets);
  const std::size_t first = 1 + nStates;
  decisionCoords_.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double text = fields_[first + j];
    decisionCoords_[j] = matchCoordinate(decisions, j, text, firstRow);
    if (decisionCoords_[j] != -1) continue;
    reason_ = kDecisionColumn + std::to_string(j) + kValueIs + printed(text, kValuePrecision) +
              kDecisionNot;
    return false;
  }
  return true;
}

bool SolutionRowReader::matchesRisks(std::size_t first) {
  const char* const columns[] = {kRiskLowColumn, kRiskHighColumn, kRiskInfColumn};
  for (std::size_t k = 0; k < 3; ++k) {
    const double risk = fields_[first + k];
    // Written as the accepted range so that NaN, which fails both comparisons, is refused.
    if (risk >= 0.0 && risk <= 1.0) continue;
    reason_ = columns[k] + std::string(kValueIs) + printed(risk, kValuePrecision) + kRiskOutside;
    return false;
  }
  return true;
}

bool SolutionRowReader::isZeroRow(std::size_t nVariables) const {
  for (std::size_t f = 1; f <= nVariables; ++f) {
    if (fields_[f] != 0.0) return false;
  }
  return true;
}

void SolutionRowReader::store(KeldaSolutionPoint& point, int t, long long i,
                              const LinearGrid& states, const LinearGrid& decisions,
                              bool zeroRow) const {
  const std::size_t nStates = static_cast<std::size_t>(states.numSets);
  const std::size_t nDecisions = static_cast<std::size_t>(decisions.numSets);
  point.state.resize(nStates);
  point.decision.resize(nDecisions);
  point.timestep = t;
  if (zeroRow) {
    point.stateIndex = -1;
    point.decisionIndex = -1;
    std::fill(point.state.begin(), point.state.end(), 0.0);
    std::fill(point.decision.begin(), point.decision.end(), 0.0);
  } else {
    point.stateIndex = i;
    point.decisionIndex = decisions.getFlatIndex(decisionCoords_);
    states.getElement(point.state, stateCoords_);
    decisions.getElement(point.decision, decisionCoords_);
  }
  const std::size_t value = 1 + nStates + nDecisions;
  // The value has no range check; infinities and NaN are stored as read.
  point.value = fields_[value];
  point.riskLow = fields_[value + 1];
  point.riskHigh = fields_[value + 2];
  point.riskInf = fields_[value + 3];
}

}  // namespace kelda_internal
