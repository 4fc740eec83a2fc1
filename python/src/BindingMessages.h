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
// What CompiledFailure::what() says; the binding raises the function's own exception instead.
constexpr const char* kCompiledRaised = "A compiled function of the process raised an exception.";

// The texts of a process function that raised, as str.format templates for the package
// (kelda/_failures.py reads them from kelda._kelda._MESSAGES). The note added to the exception:
// "In the solve, transition raised at timestep 1, state [5.0], decision [2.0], random [1.0]."
// (the random values only in a model with random variables).
constexpr const char* kRaisedNote = "In the {run}, {function} raised at {point}.";
constexpr const char* kFailurePoint = "timestep {t}, state {state}, decision {decision}";
constexpr const char* kFailureRandom = ", random {random}";
constexpr const char* kRunSolve = "solve";
constexpr const char* kRunTrace = "trace";
// A compiled function that raised whose Python form, called with the same values, returns.
constexpr const char* kRaisedOnlyCompiled =
    "In the {run}, {function} raised in its compiled form at {point}, but not as Python given "
    "the same values.";
// compiled_process's refusal of a function whose return does not fit:
// "transition f must return a bool, not nothing."
constexpr const char* kCompiledMustReturn = "{function} {name} must return {kind}, not {type}.";
constexpr const char* kReturnBool = "a bool";
constexpr const char* kReturnReal = "a real number";
constexpr const char* kReturnsNothing = "nothing";
// compiled_process's refusal of a function that does not compile for its arguments.
constexpr const char* kCompiledArguments =
    "{function} {name} does not compile for its arguments: {arrays} are float64 arrays, t an "
    "int64{tracing}.";
constexpr const char* kPointArrays = "state, decision, random and next_state";
constexpr const char* kExtraArrays = "state, decision, random, next_state and out";
constexpr const char* kTracingArgument = ", tracing a bool";

constexpr const char* kNoTraces = "There are no traces: run trace first.";
constexpr const char* kNotSolved = "The solution table is empty.";

#endif
