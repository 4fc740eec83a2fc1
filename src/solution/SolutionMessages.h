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

#endif
