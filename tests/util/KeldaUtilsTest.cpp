#include "KeldaUtils.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "support/TempFiles.h"

namespace {

template <class T>
struct ConversionCase {
  const char* text;
  T expected;
};

using IntCase = ConversionCase<int>;
class ToIntTest : public ::testing::TestWithParam<IntCase> {};
TEST_P(ToIntTest, Converts) {
  EXPECT_EQ(toInt(GetParam().text), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Texts, ToIntTest,
                         ::testing::Values(IntCase{"  -7xyz", -7}, IntCase{"abc", 0},
                                           IntCase{"", 0}, IntCase{"2147483647", 2147483647},
                                           IntCase{"-2147483648", -2147483647 - 1},
                                           IntCase{"2147483648", 0}, IntCase{"-2147483649", 0},
                                           IntCase{"3.9", 3}, IntCase{"0x1F", 0},
                                           IntCase{"+12", 12}, IntCase{"\t\n 12abc", 12},
                                           IntCase{"   ", 0}));

using UIntCase = ConversionCase<unsigned int>;
class ToUIntTest : public ::testing::TestWithParam<UIntCase> {};
TEST_P(ToUIntTest, Converts) {
  EXPECT_EQ(toUInt(GetParam().text), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Texts, ToUIntTest,
                         ::testing::Values(UIntCase{"4294967295", 4294967295u},
                                           UIntCase{"4294967296", 0u}, UIntCase{"-1", 4294967295u},
                                           UIntCase{"-2", 4294967294u}, UIntCase{"12", 12u},
                                           UIntCase{"ten", 0u}, UIntCase{"", 0u}));

using LngCase = ConversionCase<long long>;
class ToLngTest : public ::testing::TestWithParam<LngCase> {};
TEST_P(ToLngTest, Converts) {
  EXPECT_EQ(toLng(GetParam().text), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Texts, ToLngTest,
                         ::testing::Values(LngCase{"8589934592", 8589934592LL},
                                           LngCase{"-9223372036854775808", INT64_MIN},
                                           LngCase{"9223372036854775807", INT64_MAX},
                                           LngCase{"9223372036854775808", 0}, LngCase{"x", 0}));

using DblCase = ConversionCase<double>;
class ToDblTest : public ::testing::TestWithParam<DblCase> {};
TEST_P(ToDblTest, Converts) {
  EXPECT_EQ(toDbl(GetParam().text), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Texts, ToDblTest,
                         ::testing::Values(DblCase{" 2.5e1 ", 25.0}, DblCase{".5", 0.5},
                                           DblCase{"1e999", 0.0}, DblCase{"-1e999", 0.0},
                                           DblCase{"-3.25x", -3.25}, DblCase{"inf", 0.0},
                                           DblCase{"nan", 0.0}, DblCase{"1,5", 1.0},
                                           DblCase{"", 0.0}, DblCase{"1E+2", 100.0}));

using BoolCase = ConversionCase<bool>;
class ToBoolTest : public ::testing::TestWithParam<BoolCase> {};
TEST_P(ToBoolTest, Converts) {
  EXPECT_EQ(toBool(GetParam().text), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Texts, ToBoolTest,
                         ::testing::Values(BoolCase{"1", true}, BoolCase{" 1", true},
                                           BoolCase{"+1", true}, BoolCase{"01", true},
                                           BoolCase{"1.5", true}, BoolCase{"0", false},
                                           BoolCase{"true", false}, BoolCase{"yes", false},
                                           BoolCase{"2", false}, BoolCase{"-1", false},
                                           BoolCase{"", false}));

TEST(KeldaUtilsListTest, DoublesStopAtTheFirstUnreadableItem) {
  EXPECT_EQ(toDbls("0.5 0.25\n0.25"), (std::vector<double>{0.5, 0.25, 0.25}));
  EXPECT_EQ(toDbls("0.5, 0.5"), (std::vector<double>{0.5}));
  EXPECT_EQ(toDbls("1 2x 3"), (std::vector<double>{1, 2}));
  EXPECT_EQ(toDbls("1 1e999 3"), (std::vector<double>{1}));
  EXPECT_TRUE(toDbls("").empty());
  EXPECT_TRUE(toDbls(" \t\n").empty());
}

TEST(KeldaUtilsListTest, IntegersStopOutOfRange) {
  EXPECT_EQ(toInts("1 -2\t3 2147483648 5"), (std::vector<int>{1, -2, 3}));
  EXPECT_EQ(toLngs("2147483648 -7 x 8"), (std::vector<long long>{2147483648LL, -7}));
  EXPECT_EQ(toInts("1,2,3"), (std::vector<int>{1}));
}

class KeldaUtilsFileTest : public ::testing::Test {
 protected:
  std::string path(const char* name) { return testFile(name); }
  void write(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
};

TEST_F(KeldaUtilsFileTest, ReadsWholeFilesByteForByte) {
  const std::string file = path("kelda_utils_bytes.txt");
  const std::string bytes("a\r\nb\0c\n", 7);
  write(file, bytes);
  EXPECT_TRUE(file_exists(file));
  EXPECT_EQ(get_file_contents(file.c_str()), bytes);
  write(file, "");
  EXPECT_EQ(get_file_contents(file.c_str()), "");
  std::remove(file.c_str());
}

TEST_F(KeldaUtilsFileTest, MissingFileThrowsTheErrorNumber) {
  const std::string file = path("kelda_utils_missing.txt");
  EXPECT_FALSE(file_exists(file));
  try {
    get_file_contents(file.c_str());
    FAIL() << "no exception";
  } catch (int error) {
    EXPECT_EQ(error, ENOENT);
  }
}

TEST_F(KeldaUtilsFileTest, FolderThrowsIsADirectory) {
  try {
    get_file_contents(::testing::TempDir().c_str());
    FAIL() << "no exception";
  } catch (int error) {
    EXPECT_EQ(error, EISDIR);
  }
}

}  // namespace
