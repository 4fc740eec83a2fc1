/*
 * Checks how text is turned into numbers, lists of numbers and file contents. Each scalar
 * converter runs one value-parameterised test over a table of name, text and expected value, while
 * the list and file readers have hand-written tests. The tables fix a shared rule: leading
 * whitespace is skipped, reading ends at the first character that does not belong to the number,
 * and text without a usable number gives zero or false. File reading reports failure differently,
 * by throwing an int error number.
 */
#include "KeldaUtils.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "support/CaseNames.h"
#include "support/TempFiles.h"

namespace {

// A template so that the expected value has the converter's own result type and the comparison
// involves no conversion that could hide a lost digit or sign.
template <class T>
struct ConversionCase {
  const char* name;
  const char* text;
  T expected;
};

using IntCase = ConversionCase<int>;
class ToIntTest : public ::testing::TestWithParam<IntCase> {};
TEST_P(ToIntTest, Converts) {
  EXPECT_EQ(toInt(GetParam().text), GetParam().expected);
}
// A value outside the int range gives 0, not the nearest limit. The smallest int is written as
// -2147483647 - 1 because the literal 2147483648 does not itself fit an int.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToIntTest,
    ::testing::Values(IntCase{"LeadingSpacesAndTrailingLetters", "  -7xyz", -7},
                      IntCase{"Letters", "abc", 0}, IntCase{"Empty", "", 0},
                      IntCase{"Largest", "2147483647", 2147483647},
                      IntCase{"Smallest", "-2147483648", -2147483647 - 1},
                      IntCase{"AboveTheRange", "2147483648", 0},
                      IntCase{"BelowTheRange", "-2147483649", 0}, IntCase{"Decimal", "3.9", 3},
                      IntCase{"Hexadecimal", "0x1F", 0}, IntCase{"PlusSign", "+12", 12},
                      IntCase{"TabAndNewlineFirst", "\t\n 12abc", 12},
                      IntCase{"SpacesOnly", "   ", 0}),
    CaseName());

using UIntCase = ConversionCase<unsigned int>;
class ToUIntTest : public ::testing::TestWithParam<UIntCase> {};
TEST_P(ToUIntTest, Converts) {
  EXPECT_EQ(toUInt(GetParam().text), GetParam().expected);
}
// Negative text wraps modulo 2^32, so "-1" becomes 4294967296 - 1 = 4294967295.
INSTANTIATE_TEST_SUITE_P(Texts, ToUIntTest,
                         ::testing::Values(UIntCase{"Largest", "4294967295", 4294967295u},
                                           UIntCase{"AboveTheRange", "4294967296", 0u},
                                           UIntCase{"MinusOneWraps", "-1", 4294967295u},
                                           UIntCase{"MinusTwoWraps", "-2", 4294967294u},
                                           UIntCase{"Twelve", "12", 12u},
                                           UIntCase{"Word", "ten", 0u}, UIntCase{"Empty", "", 0u}),
                         CaseName());

using LngCase = ConversionCase<long long>;
class ToLngTest : public ::testing::TestWithParam<LngCase> {};
TEST_P(ToLngTest, Converts) {
  EXPECT_EQ(toLng(GetParam().text), GetParam().expected);
}
// 8589934592 is 2^33, so a conversion that passed through 32 bits would lose it.
INSTANTIATE_TEST_SUITE_P(Texts, ToLngTest,
                         ::testing::Values(LngCase{"PastTheIntRange", "8589934592", 8589934592LL},
                                           LngCase{"Smallest", "-9223372036854775808", INT64_MIN},
                                           LngCase{"Largest", "9223372036854775807", INT64_MAX},
                                           LngCase{"AboveTheRange", "9223372036854775808", 0},
                                           LngCase{"Letter", "x", 0}),
                         CaseName());

using DblCase = ConversionCase<double>;
class ToDblTest : public ::testing::TestWithParam<DblCase> {};
TEST_P(ToDblTest, Converts) {
  EXPECT_EQ(toDbl(GetParam().text), GetParam().expected);
}
// Exact comparison works because the expected values, such as 0.5 and -3.25, have exact binary
// forms. Infinity, overflow and NaN all become 0.0, so callers receive a finite number for these
// texts.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToDblTest,
    ::testing::Values(DblCase{"ExponentBetweenSpaces", " 2.5e1 ", 25.0},
                      DblCase{"NoLeadingDigit", ".5", 0.5}, DblCase{"Overflow", "1e999", 0.0},
                      DblCase{"NegativeOverflow", "-1e999", 0.0},
                      DblCase{"TrailingLetter", "-3.25x", -3.25}, DblCase{"Infinity", "inf", 0.0},
                      DblCase{"NotANumber", "nan", 0.0}, DblCase{"DecimalComma", "1,5", 1.0},
                      DblCase{"Empty", "", 0.0}, DblCase{"CapitalExponent", "1E+2", 100.0}),
    CaseName());

using BoolCase = ConversionCase<bool>;
class ToBoolTest : public ::testing::TestWithParam<BoolCase> {};
TEST_P(ToBoolTest, Converts) {
  EXPECT_EQ(toBool(GetParam().text), GetParam().expected);
}
// Only a number whose integer part is 1 counts as true: "1.5" passes, while "2", "-1" and the word
// "true" do not.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToBoolTest,
    ::testing::Values(BoolCase{"One", "1", true}, BoolCase{"SpaceAndOne", " 1", true},
                      BoolCase{"PlusOne", "+1", true}, BoolCase{"LeadingZero", "01", true},
                      BoolCase{"OnePointFive", "1.5", true}, BoolCase{"Zero", "0", false},
                      BoolCase{"WordTrue", "true", false}, BoolCase{"WordYes", "yes", false},
                      BoolCase{"Two", "2", false}, BoolCase{"MinusOne", "-1", false},
                      BoolCase{"Empty", "", false}),
    CaseName());

TEST(KeldaUtilsListTest, DoublesStopAtTheFirstUnreadableItem) {
  EXPECT_EQ(toDbls("0.5 0.25\n0.25"), (std::vector<double>{0.5, 0.25, 0.25}));
  // A comma is not a separator. It ends the list after the first value, whereas in "1 2x 3" the 2
  // is kept and the x ends the list.
  EXPECT_EQ(toDbls("0.5, 0.5"), (std::vector<double>{0.5}));
  EXPECT_EQ(toDbls("1 2x 3"), (std::vector<double>{1, 2}));
  EXPECT_EQ(toDbls("1 1e999 3"), (std::vector<double>{1}));
  EXPECT_TRUE(toDbls("").empty());
  EXPECT_TRUE(toDbls(" \t\n").empty());
}

TEST(KeldaUtilsListTest, IntegersStopOutOfRange) {
  // 2147483648 is one past the largest int, so the list ends before it and the valid 5 is never
  // reached. The same number is an ordinary item for toLngs.
  EXPECT_EQ(toInts("1 -2\t3 2147483648 5"), (std::vector<int>{1, -2, 3}));
  EXPECT_EQ(toLngs("2147483648 -7 x 8"), (std::vector<long long>{2147483648LL, -7}));
  EXPECT_EQ(toInts("1,2,3"), (std::vector<int>{1}));
}

class KeldaUtilsFileTest : public ::testing::Test {
 protected:
  std::string path(const char* name) { return testFile(name); }
  void write(const std::string& file, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // a test reads them. Opening also truncates, which lets an existing file be rewritten as
    // empty.
    std::ofstream(file, std::ios::binary) << bytes;
  }
};

TEST_F(KeldaUtilsFileTest, ReadsWholeFilesByteForByte) {
  const std::string file = path("kelda_utils_bytes.txt");
  // The length is given because the text holds a zero byte: a constructor without it would stop
  // after "a\r\nb" and keep 4 of the 7 bytes.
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
    // FAIL records the failure and returns from the test, so the handler below sees only an int
    // thrown by the call.
    FAIL() << "no exception";
  } catch (int error) {
    EXPECT_EQ(error, ENOENT);
  }
}

TEST_F(KeldaUtilsFileTest, FolderThrowsIsADirectory) {
  try {
    // On Linux a folder can be opened for reading and the error appears only at the first read, so
    // this case needs the read itself to be checked.
    get_file_contents(::testing::TempDir().c_str());
    FAIL() << "no exception";
  } catch (int error) {
    EXPECT_EQ(error, EISDIR);
  }
}

}  // namespace
