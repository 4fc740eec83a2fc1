// The fixed messages of the Python module.
#ifndef KELDA_PYTHON_BINDING_MESSAGES_H
#define KELDA_PYTHON_BINDING_MESSAGES_H

// "<rapidxml's message> (at character <offset> of the document)"
constexpr const char* kParseErrorAt = " (at character ";
constexpr const char* kParseErrorAtEnd = " of the document)";
// "Cannot write <file>: <reason>." and "Cannot read <file>: <reason>."
constexpr const char* kCannotWrite = "Cannot write ";
constexpr const char* kCannotRead = "Cannot read ";
// What the library's warnings begin with; a warning raised as ValueError leaves it out.
constexpr const char* kWarningPrefix = "Warning: ";
// "Process.<name> must return <kind>, not <type>."
constexpr const char* kMustReturn = "Process.";
constexpr const char* kMustReturnKind = " must return ";
constexpr const char* kMustReturnNot = ", not ";
// The next states of a table in compact storage, which it does not keep.
constexpr const char* kCompactNoNext =
    "The solution keeps no next states in compact storage: solve with storage=\"rows\" to read "
    "them.";
// "t must lie in [0, <last>], not <t>." (last T - 1 for a policy, T for a value)
constexpr const char* kTimestepRange = "t must lie in [0, ";
// "state must have <n> values at timestep <t>, not <m>."
constexpr const char* kStateLength = "state must have ";
// "state <values> is off the state grid of timestep <t>."
constexpr const char* kStateOffGrid = "state is off the state grid of timestep ";
// "extra must write the <n> values of extra_headers."
constexpr const char* kNoTraces = "There are no traces: run trace first.";
constexpr const char* kNotSolved = "The solution table is empty.";

#endif
