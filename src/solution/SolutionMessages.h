// The fixed messages of the solution tables, shared by their source files.
#ifndef KELDA_SRC_SOLUTION_SOLUTION_MESSAGES_H
#define KELDA_SRC_SOLUTION_SOLUTION_MESSAGES_H

constexpr const char* kPrintUnfilled = "To print the DP solution, it must be filled.";
constexpr const char* kLoadUnfilled = "To load the DP solution, it must be filled.";
constexpr const char* kExceeded = "Exceeded max prints...";
constexpr const char* kNoTimesteps = "A solution table needs at least one timestep.";
// The solution table in "<what> would need <n> GB, more than the <m> GB of memory of this
// machine."
constexpr const char* kTableTooLarge = "The solution table";
constexpr const char* kCannotLoad = "Warning: Cannot load previous solution.";
// "Warning: The solution text ended after <read> of <rows> rows; the other rows keep their
// previous values."
constexpr const char* kEndedEarly = "Warning: The solution text ended after ";
constexpr const char* kEndedEarlyOf = " of ";
constexpr const char* kEndedEarlyRest = " rows; the other rows keep their previous values.";

// "Warning: The solution text holds more than the <rows> rows of the table; the rest was not
// read."
constexpr const char* kMoreRows = "Warning: The solution text holds more than the ";
constexpr const char* kMoreRowsRest = " rows of the table; the rest was not read.";

// "Warning: Line <line> of the solution text does not fit the table (timestep <t>, state index
// <i>): <reason>; the <read> rows before it were read, the other rows keep their previous
// values."
constexpr const char* kMismatch = "Warning: Line ";
constexpr const char* kMismatchAt = " of the solution text does not fit the table (timestep ";
constexpr const char* kMismatchState = ", state index ";
constexpr const char* kMismatchReason = "): ";
constexpr const char* kMismatchRead = "; the ";
constexpr const char* kMismatchRest =
    " rows before it were read, the other rows keep their previous values.";

// The reasons of that warning.
// "Time is <x>, not <t>"
constexpr const char* kTimeIs = "Time is ";
constexpr const char* kTimeNot = ", not ";
// "state_<j> is <x>, not the grid value <g>"
constexpr const char* kValueIs = " is ";
constexpr const char* kStateNot = ", not the grid value ";
// "dec_<j> is <x>, no value of the decision grid"
constexpr const char* kDecisionNot = ", no value of the decision grid";
// "<risk column> is <x>, outside [0, 1]"
constexpr const char* kRiskOutside = ", outside [0, 1]";
// "the line holds <n> of the <m> fields of a row"
constexpr const char* kFewFields = "the line holds ";
constexpr const char* kFewFieldsOf = " of the ";
constexpr const char* kFieldsRest = " fields of a row";
// "the line holds more than the <m> fields of a row"
constexpr const char* kManyFields = "the line holds more than the ";

// The columns of the text.
constexpr const char* kStateColumn = "state_";
constexpr const char* kDecisionColumn = "dec_";
constexpr const char* kRiskLowColumn = "RiskLowState";
constexpr const char* kRiskHighColumn = "RiskHighState";
constexpr const char* kRiskInfColumn = "RiskInfValue";

// Significant digits of the numbers of a row. The state and decision values of the first row are
// written before the row sets this precision, so a fresh stream writes them with its default.
constexpr int kRowPrecision = 9;
constexpr int kDefaultPrecision = 6;

#endif
