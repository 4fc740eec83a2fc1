// Test helper: the names of the cases of a parameterised test.
#ifndef KELDA_TESTS_CASE_NAMES_H
#define KELDA_TESTS_CASE_NAMES_H

#include <string>

#include <gtest/gtest.h>

// Names each case of a parameterised test after its own `name` field (letters, digits and
// underscores, unique within the suite), so that a test's name says which case it runs and is
// the same on every run. Pass it as the last argument of INSTANTIATE_TEST_SUITE_P.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

#endif
