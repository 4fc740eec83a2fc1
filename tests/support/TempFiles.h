// Test helper: file paths in the test temporary folder that are unique to the running test, so
// tests can run in parallel.
#ifndef KELDA_TESTS_TEMP_FILES_H
#define KELDA_TESTS_TEMP_FILES_H

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

// A path named after the running test and the given name; the file is removed first.
inline std::string testFile(const std::string& name) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string unique = std::string(test->test_suite_name()) + "_" + test->name() + "_" + name;
  for (char& c : unique) {
    if (c == '/') c = '_';
  }
  const std::string path = ::testing::TempDir() + "kelda_" + unique;
  std::remove(path.c_str());
  return path;
}

inline bool fileExists(const std::string& path) {
  return std::ifstream(path).good();
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

#endif
