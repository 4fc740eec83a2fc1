/*
 * Checks how the memory available to the process is worked out from the texts of the system's
 * files, without reading those files. Small parsers turn one text or a pair into a figure or a
 * path, and availableMemoryOf combines such figures with the machine's physical memory by taking
 * the least. The texts are passed in as strings, so the results don't depend on the machine that
 * runs the tests. A figure that can't be had is -1 from the parsers, and the combination leaves it
 * out.
 */
#include "util/AvailableMemory.h"

#include <string>

#include <gtest/gtest.h>

#include "support/CaseNames.h"

namespace {

using namespace kelda_internal;

const char* const kMeminfo =
    "MemTotal:       24678068 kB\n"
    "MemFree:         6291456 kB\n"
    "MemAvailable:   18665728 kB\n"
    "Buffers:          102400 kB\n";
// 18665728 kB.
const double kMemAvailable = 18665728.0 * 1024.0;

// The machine's physical memory in the cases: 24678068 kB.
const double kMachine = 24678068.0 * 1024.0;

struct SourcesCase {
  const char* name;
  // In order: the text of meminfo, the limit and the current use of a version 2 cgroup, and the
  // limit of a version 1 cgroup.
  MemorySources sources;
  double expected;
};

class AvailableMemoryTest : public ::testing::TestWithParam<SourcesCase> {};

// The least of the machine, MemAvailable, a version 2 cgroup's headroom and a version 1 limit.
TEST_P(AvailableMemoryTest, IsTheLeastFigure) {
  // The doubles can be compared exactly: the expected figures are whole numbers of bytes below 2
  // to the 53rd power.
  EXPECT_EQ(availableMemoryOf(GetParam().sources, kMachine), GetParam().expected);
}

// UnifiedLimitBelowMeminfo leaves 4294967296 - 1073741824 = 3221225472 bytes, less than
// MemAvailable. UnifiedLimitReached would give 1000 - 4096, which counts as 0 and not as a
// negative number. The huge version 1 figure loses against MemAvailable by its size. In
// AllBelowTheMachine the candidates are 3 * 1024 = 3072, 8192 - 2048 = 6144 and 4096, so meminfo
// wins.
INSTANTIATE_TEST_SUITE_P(
    Sources, AvailableMemoryTest,
    ::testing::Values(
        SourcesCase{"NothingRead", MemorySources{}, kMachine},
        SourcesCase{"MeminfoAlone", MemorySources{kMeminfo, "", "", ""}, kMemAvailable},
        SourcesCase{"UnifiedLimitBelowMeminfo",
                    MemorySources{kMeminfo, "4294967296\n", "1073741824\n", ""}, 3221225472.0},
        SourcesCase{"UnifiedWithoutLimit", MemorySources{kMeminfo, "max\n", "1073741824\n", ""},
                    kMemAvailable},
        SourcesCase{"UnifiedLimitReached", MemorySources{kMeminfo, "1000\n", "4096\n", ""}, 0.0},
        SourcesCase{"UnifiedLimitWithoutCurrent", MemorySources{kMeminfo, "1000\n", "", ""},
                    kMemAvailable},
        SourcesCase{"VersionOneLimit", MemorySources{kMeminfo, "", "", "2147483648\n"},
                    2147483648.0},
        SourcesCase{"VersionOneWithoutLimit",
                    MemorySources{kMeminfo, "", "", "9223372036854771712\n"}, kMemAvailable},
        SourcesCase{"MeminfoWithoutAvailable",
                    MemorySources{"MemTotal:       24678068 kB\n", "", "", "1024"}, 1024.0},
        SourcesCase{"AllBelowTheMachine",
                    MemorySources{"MemAvailable: 3 kB\n", "8192", "2048", "4096"}, 3072.0}),
    CaseName());

struct MeminfoCase {
  const char* name;
  const char* text;
  double expected;
};

class MemAvailableTest : public ::testing::TestWithParam<MeminfoCase> {};

TEST_P(MemAvailableTest, ReadsTheLineInKilobytes) {
  EXPECT_EQ(memAvailableOf(GetParam().text), GetParam().expected);
}

// The key counts only at the start of a line, so KeyInsideALine gives -1; a key without digits
// after it does too, not 0, which would mean that no memory is left.
INSTANTIATE_TEST_SUITE_P(
    Texts, MemAvailableTest,
    ::testing::Values(MeminfoCase{"Full", kMeminfo, kMemAvailable},
                      MeminfoCase{"FirstLine", "MemAvailable: 2 kB\n", 2048.0},
                      MeminfoCase{"NoLine", "MemTotal: 2 kB\nMemFree: 1 kB\n", -1.0},
                      MeminfoCase{"KeyInsideALine", "XMemAvailable: 2 kB\n", -1.0},
                      MeminfoCase{"NoFigure", "MemAvailable: kB\n", -1.0},
                      MeminfoCase{"Empty", "", -1.0}),
    CaseName());

struct CgroupCase {
  const char* name;
  const char* text;
  // True asks for the path on the "0::" line, false for the path of the line that lists the memory
  // controller.
  bool unified;
  const char* expected;
};

class CgroupPathTest : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupPathTest, IsThatOfTheMemoryHierarchy) {
  EXPECT_EQ(cgroupPathOf(GetParam().text, GetParam().unified), GetParam().expected);
}

// A version 1 machine (memory among other controllers), a version 2 one, and a hybrid one.
const char* const kVersionOne =
    "9:name=systemd:/\n8:pids:/\n4:memory:/process_api/e958\n3:cpuset:/\n0::/\n";
// Here memory is the second name in a list joined by commas, so comparing the whole controller
// field with "memory" would miss it.
const char* const kJoined = "5:cpu,cpuacct:/a\n4:blkio,memory:/jobs/7\n";
const char* const kVersionTwo = "0::/user.slice/session-3.scope\n";

// The same text gives different paths by the flag: kVersionOne has "/process_api/e958" for the
// memory controller and "/" on its unified line. A hierarchy that isn't listed gives an empty
// path, distinct from the root "/".
INSTANTIATE_TEST_SUITE_P(
    Texts, CgroupPathTest,
    ::testing::Values(CgroupCase{"VersionOneMemory", kVersionOne, false, "/process_api/e958"},
                      CgroupCase{"VersionOneUnifiedLine", kVersionOne, true, "/"},
                      CgroupCase{"JoinedControllers", kJoined, false, "/jobs/7"},
                      CgroupCase{"JoinedHasNoUnifiedLine", kJoined, true, ""},
                      CgroupCase{"VersionTwo", kVersionTwo, true, "/user.slice/session-3.scope"},
                      CgroupCase{"VersionTwoHasNoMemoryController", kVersionTwo, false, ""},
                      CgroupCase{"Empty", "", true, ""}),
    CaseName());

TEST(CgroupFiguresTest, ReadTheLimitsAsFigures) {
  // 8589934592 - 1073741824 = 7516192768. Both functions use -1 for no limit, whether the text
  // says "max", holds a negative number or isn't a number.
  EXPECT_EQ(cgroupHeadroomOf("8589934592\n", "1073741824\n"), 7516192768.0);
  EXPECT_EQ(cgroupHeadroomOf("max\n", "1073741824\n"), -1.0);
  EXPECT_EQ(cgroupHeadroomOf("", ""), -1.0);
  EXPECT_EQ(cgroupLimitOf("2147483648\n"), 2147483648.0);
  EXPECT_EQ(cgroupLimitOf("-1\n"), -1.0);
  EXPECT_EQ(cgroupLimitOf("garbage"), -1.0);
}

}  // namespace
