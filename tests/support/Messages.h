// Test helper: the message of the std::runtime_error a call throws.
#ifndef KELDA_TESTS_MESSAGES_H
#define KELDA_TESTS_MESSAGES_H

#include <stdexcept>
#include <string>

// Runs f and returns the what() of the std::runtime_error it throws, or "<no exception>".
template <class F>
std::string runtimeErrorOf(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no exception>";
}

#endif
