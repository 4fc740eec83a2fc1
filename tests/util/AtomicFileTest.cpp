/*
 * Checks that text written through an AtomicFile goes to a temporary beside its target and reaches
 * the target when commit runs, while devices and fifos are written in place. The tests work in a
 * fresh TempFolder and compare the folder's names with an exact set, so that a temporary left
 * behind fails a test as surely as wrong text does. Parameterized fixtures cover links, refused
 * targets and removals; the later tests put a pair of files in place in order and clear
 * temporaries of ended processes. Failures are compared as whole messages, with the target's path
 * and the system's reason.
 */
#include "util/AtomicFile.h"

#include <fcntl.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/CaseNames.h"
#include "support/Messages.h"
#include "support/TempFiles.h"
#include "support/TempFolder.h"

using kelda_internal::AtomicFile;

namespace {

// Sets up files without AtomicFile, so that a test's starting state doesn't depend on the code it
// tests. The temporary stream closes at the end of the statement, so the text is in the file on
// return.
void write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// Uses lstat, so a link is reported as a link and not as what it leads to. A path that isn't there
// gives 0, which matches no file type, so the S_ISCHR, S_ISFIFO and S_ISLNK checks fail on it.
mode_t modeOf(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode;
}

// readlink adds no terminating null, so the string is built from the returned length. A failed
// call gives a text that no test expects, and the comparison then shows it.
std::string linkText(const std::string& path) {
  char text[4096];
  const ssize_t n = readlink(path.c_str(), text, sizeof text);
  return n < 0 ? "<not a link>" : std::string(text, static_cast<std::size_t>(n));
}

// Commits without calling finish first, so callers also cover commit doing the finishing itself.
// An exception passes on to the test, and the file's destructor then runs without a commit.
void writeAll(const std::string& path, const std::string& text) {
  AtomicFile file(path);
  file.stream() << text;
  file.commit();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  // Declared before target, whose initializer uses it: members are initialized in the order of
  // their declaration.
  TempFolder folder;
  std::string target = folder / "out.txt";
};

TEST_F(AtomicFileTest, CreatesTheFileWithTheTextAndLeavesNothingElse) {
  writeAll(target, "first line\nsecond\n");
  EXPECT_EQ(fileText(target), "first line\nsecond\n");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"out.txt"}));
}

TEST_F(AtomicFileTest, TheTargetKeepsItsPreviousTextUntilCommit) {
  write(target, "previous\n");
  AtomicFile file(target);
  // The flush matters: without it the target could look unchanged merely because the text was
  // still in the stream's buffer.
  file.stream() << "new text" << std::endl;
  EXPECT_EQ(fileText(target), "previous\n");
  file.finish();
  EXPECT_EQ(fileText(target), "previous\n");
  EXPECT_EQ(folder.names().size(), 2u);  // the target and the finished temporary
  file.commit();
  EXPECT_EQ(fileText(target), "new text\n");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"out.txt"}));
}

// The text formats end every line with a flush: each one reaches the temporary at once.
TEST_F(AtomicFileTest, AFlushWritesThroughToTheTemporary) {
  AtomicFile file(target);
  file.stream() << "first line" << std::endl;
  // The target doesn't exist yet and nothing is committed, so the one name in the folder must be
  // the temporary's.
  const std::set<std::string> names = folder.names();
  ASSERT_EQ(names.size(), 1u);
  const std::string temporary = *names.begin();
  // rfind from position 0 can match only at the start, so this asks whether the name begins with
  // the target's name between dots.
  EXPECT_EQ(temporary.rfind(".out.txt.", 0), 0u) << temporary;
  EXPECT_EQ(fileText(folder / temporary), "first line\n");
  file.stream() << "second" << std::flush;
  EXPECT_EQ(fileText(folder / temporary), "first line\nsecond");
}

TEST_F(AtomicFileTest, AFileNeverCommittedLeavesThePreviousTextAndNoTemporary) {
  write(target, "previous\n");
  {
    // The block ends the file's life without a commit. As finish has succeeded by then, this
    // covers the destructor removing a complete temporary, not just one abandoned halfway.
    AtomicFile file(target);
    file.stream() << std::string(200000, 'x');
    file.finish();
  }
  EXPECT_EQ(fileText(target), "previous\n");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"out.txt"}));
}

TEST_F(AtomicFileTest, AFailedWriteIsRaisedAfterRemovingTheTemporary) {
  write(target, "previous\n");
  AtomicFile file(target);
  {
    // 150000 bytes are written against a limit of 100000, so the write fails with EFBIG. The limit
    // ends with this block, so the failure of the later commit can't come from a new write that
    // meets the limit.
    const FileSizeLimit limit(100000);
    file.stream() << std::string(150000, 'x');
    EXPECT_EQ(runtimeErrorOf([&] { file.finish(); }),
              "Cannot write " + target + ": File too large.");
  }
  EXPECT_EQ(fileText(target), "previous\n");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"out.txt"}));
  // The failure stands: committing afterwards raises it again and replaces nothing.
  EXPECT_EQ(runtimeErrorOf([&] { file.commit(); }), "Cannot write " + target + ": File too large.");
  EXPECT_EQ(fileText(target), "previous\n");
}

TEST_F(AtomicFileTest, AFullDeviceIsWrittenInPlaceAndItsFailureRaised) {
  // On Linux a write to this device fails with ENOSPC. The five bytes may wait in the stream's
  // buffer, so the failure is expected from commit, which has to write them out, and not from the
  // insertion.
  AtomicFile file("/dev/full");
  file.stream() << "text\n";
  EXPECT_EQ(runtimeErrorOf([&] { file.commit(); }),
            "Cannot write /dev/full: No space left on device.");
  EXPECT_TRUE(S_ISCHR(modeOf("/dev/full")));
}

TEST_F(AtomicFileTest, ADeviceIsWrittenInPlaceNeverReplaced) {
  const std::string device = folder / "null";
  // Making a device node needs a privilege that test runs often lack, so the test is skipped
  // without it. A node of its own in the folder lets the test also see that no temporary was put
  // beside it.
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  writeAll(device, "discarded\n");
  EXPECT_TRUE(S_ISCHR(modeOf(device)));
  EXPECT_EQ(folder.names(), (std::set<std::string>{"null"}));
}

TEST_F(AtomicFileTest, AFifoIsWrittenInPlace) {
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader must be open before the write: opening a fifo for writing blocks until there is
  // one, and this test has a single thread. O_NONBLOCK lets the reader open while no writer is
  // there. The 17 bytes fit in the pipe and stay there after the writer closes, because the reader
  // is still open.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  writeAll(fifo, "through the pipe\n");
  char text[64];
  const ssize_t n = read(reader, text, sizeof text);
  close(reader);
  // A failed read returns -1, which would turn into a huge length; it counts as an empty text, and
  // the comparison fails cleanly.
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(n > 0 ? n : 0)), "through the pipe\n");
  EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
  EXPECT_EQ(folder.names(), (std::set<std::string>{"fifo"}));
}

// A link in folder "links" whose text leads, through any links, to "files/out.txt".
struct LinkCase {
  std::string name;
  // The first entry is the link the test writes through. Link paths are relative to the test's
  // folder; a text that starts with a slash gets the folder's path put before it, other texts are
  // used as they stand.
  std::vector<std::pair<std::string, std::string>> links;  // link path -> link text, in order
  bool targetExists;
};

class AtomicFileLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(AtomicFileLinkTest, ReplacesTheFileTheLinkLeadsToAndKeepsTheLink) {
  TempFolder folder;
  ASSERT_EQ(mkdir((folder / "links").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder / "files").c_str(), 0700), 0);
  const std::string target = folder / "files/out.txt";
  if (GetParam().targetExists) write(target, "previous\n");
  for (const auto& [link, text] : GetParam().links) {
    // The folder's name is known only at run time, so "/files/out.txt" becomes the folder's path
    // followed by it, while "../files/out.txt" is kept and resolves from "links". Inside this loop
    // the name linkText hides the function above.
    const std::string linkText = text[0] == '/' ? folder.path() + text : text;
    ASSERT_EQ(symlink(linkText.c_str(), (folder / link).c_str()), 0);
  }
  const std::string first = folder / GetParam().links[0].first;
  writeAll(first, "new\n");
  EXPECT_EQ(fileText(target), "new\n");
  for (const auto& [link, text] : GetParam().links) {
    EXPECT_TRUE(S_ISLNK(modeOf(folder / link))) << link;
    // The type alone would not show a link that was made anew with another text, so the text is
    // compared too.
    EXPECT_EQ(linkText(folder / link), text[0] == '/' ? folder.path() + text : text);
  }
  EXPECT_EQ(folder.names("files"), (std::set<std::string>{"out.txt"}));
  // The expected names are those of the case's own links without their leading "links/", six
  // characters: "links/out" gives "out". A temporary made beside the link instead of beside the
  // final file would show up as an extra name.
  std::set<std::string> links;
  for (const auto& [link, text] : GetParam().links) {
    if (link.rfind("links/", 0) == 0) links.insert(link.substr(6));
  }
  EXPECT_EQ(folder.names("links"), links);
}

// In Chain, "out" leads to "second" and that to the file, so following one step would replace the
// second link. In LinkToAFileNotYetThere the link dangles, and the write has to create the file it
// names.
INSTANTIATE_TEST_SUITE_P(
    Links, AtomicFileLinkTest,
    ::testing::Values(
        LinkCase{"Absolute", {{"links/out", "/files/out.txt"}}, true},
        LinkCase{"Relative", {{"links/out", "../files/out.txt"}}, true},
        LinkCase{"Chain", {{"links/out", "second"}, {"links/second", "../files/out.txt"}}, true},
        LinkCase{"LinkToAFileNotYetThere", {{"links/out", "../files/out.txt"}}, false}),
    CaseName());

TEST_F(AtomicFileTest, AReplacedFileKeepsItsPermissions) {
  write(target, "previous\n");
  // chmod isn't subject to the process mask, so the mode is exactly 0640. With the common mask 022
  // a new file would get 0644, so losing the old permissions would be noticed.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  writeAll(target, "new\n");
  EXPECT_EQ(modeOf(target) & 07777, 0640u);
}

TEST_F(AtomicFileTest, ANewFileGetsThePermissionsOfTheProcessMask) {
  // A new file's 0666 without the bits of 027 is 0640. The mask belongs to the whole process, so
  // the previous one is put back before the result is checked.
  const mode_t previous = umask(027);
  writeAll(target, "new\n");
  umask(previous);
  EXPECT_EQ(modeOf(target) & 07777, 0640u);
}

// How a target that cannot be written is refused, by the writer and by the check alike.
struct RefusalCase {
  std::string name;
  std::string target;  // inside the test's folder
  std::string reason;
};

class AtomicFileRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AtomicFileRefusalTest, RefusesWithTheFileAndTheReasonAndLeavesNothing) {
  TempFolder folder;
  // One fixture serves the whole table: an empty folder, a link that leads to itself, and a
  // regular file that some cases use as if it were a folder.
  ASSERT_EQ(mkdir((folder / "folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("loop", (folder / "loop").c_str()), 0);
  write(folder / "plain", "");
  const std::string target = folder / GetParam().target;
  const std::string message = "Cannot write " + target + ": " + GetParam().reason + ".";
  // The check and the constructor must give the same message. The constructor is expected to throw
  // by itself, before a stream is used or a commit is tried.
  EXPECT_EQ(runtimeErrorOf([&] { kelda_internal::checkWritable(target); }), message);
  EXPECT_EQ(runtimeErrorOf([&] { AtomicFile file(target); }), message);
  // Neither refusal may leave a probe or a temporary, in the test's folder or in the one that the
  // Directory case names as its target.
  EXPECT_EQ(folder.names(), (std::set<std::string>{"folder", "loop", "plain"}));
  EXPECT_TRUE(folder.names("folder").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Targets, AtomicFileRefusalTest,
    ::testing::Values(RefusalCase{"MissingFolder", "missing/out.txt", "No such file or directory"},
                      RefusalCase{"AFileAsFolder", "plain/out.txt", "Not a directory"},
                      RefusalCase{"ALinkLoopAsFolder", "loop/out.txt",
                                  "Too many levels of symbolic links"},
                      RefusalCase{"Directory", "folder", "Is a directory"},
                      RefusalCase{"LinkLoop", "loop", "Too many levels of symbolic links"}),
    CaseName());

TEST_F(AtomicFileTest, TheCheckLeavesNoFileAndAnExistingOneUnchanged) {
  // A check of a missing target might create a file to find out whether it can, so the folder must
  // be empty afterwards. The second round shows that an existing file isn't truncated.
  kelda_internal::checkWritable(target);
  EXPECT_TRUE(folder.names().empty());
  write(target, "previous\n");
  kelda_internal::checkWritable(target);
  EXPECT_EQ(fileText(target), "previous\n");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"out.txt"}));
}

// What removeFile takes away: a regular file, also one a link leads to (the link staying), and
// nothing that would be written in place.
enum class Standing { Nothing, RegularFile, LinkToAFile, Fifo };

struct RemoveCase {
  std::string name;
  Standing atTarget;
  // The names expected in the folder after the removal.
  std::set<std::string> left;
};

// Takes folder and target from AtomicFileTest and adds just the parameter interface; TestWithParam
// would bring in a second ::testing::Test base.
class AtomicFileRemoveTest : public AtomicFileTest,
                             public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(AtomicFileRemoveTest, RemovesOnlyARegularFile) {
  const RemoveCase& c = GetParam();
  switch (c.atTarget) {
    case Standing::Nothing: break;
    case Standing::RegularFile: write(target, "previous\n"); break;
    case Standing::LinkToAFile:
      write(folder / "real.txt", "previous\n");
      ASSERT_EQ(symlink("real.txt", target.c_str()), 0);
      break;
    case Standing::Fifo: ASSERT_EQ(mkfifo(target.c_str(), 0600), 0); break;
  }
  // Called without catching anything, so the Nothing case also shows that a missing target is no
  // error.
  kelda_internal::removeFile(target);
  EXPECT_EQ(folder.names(), c.left);
  if (c.atTarget == Standing::LinkToAFile) {
    // The link dangles now, which readlink doesn't mind, as it reads the link without following
    // it.
    EXPECT_EQ(linkText(target), "real.txt");
  }
  if (c.atTarget == Standing::Fifo) {
    EXPECT_TRUE(S_ISFIFO(modeOf(target)));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, AtomicFileRemoveTest,
                         ::testing::Values(RemoveCase{"Nothing", Standing::Nothing, {}},
                                           RemoveCase{"RegularFile", Standing::RegularFile, {}},
                                           RemoveCase{
                                               "LinkToAFile", Standing::LinkToAFile, {"out.txt"}},
                                           RemoveCase{"Fifo", Standing::Fifo, {"out.txt"}}),
                         CaseName());

TEST_F(AtomicFileTest, ARemovalThatFailsIsRaised) {
  // The target is a link to itself, so no final file can be found. The failure must be raised and
  // not be taken for a file that isn't there.
  ASSERT_EQ(symlink("out.txt", target.c_str()), 0);
  EXPECT_EQ(runtimeErrorOf([&] { kelda_internal::removeFile(target); }),
            "Cannot write " + target + ": Too many levels of symbolic links.");
  EXPECT_EQ(linkText(target), "out.txt");
}

TEST_F(AtomicFileTest, ASetIsPutInPlaceInOrder) {
  const std::string first = folder / "first.txt";
  write(first, "old first\n");
  write(target, "old last\n");
  // Both files are open and unfinished when they are handed over: replaceInOrder has to finish and
  // commit them in the order of the list.
  AtomicFile a(first), b(target);
  a.stream() << "new first\n";
  b.stream() << "new last\n";
  kelda_internal::replaceInOrder({&a, &b});
  EXPECT_EQ(fileText(first), "new first\n");
  EXPECT_EQ(fileText(target), "new last\n");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"first.txt", "out.txt"}));
}

// The last file's previous version goes before the first file is put in place: when putting the
// first in place fails, the set lacks its last file rather than pairing old and new.
TEST_F(AtomicFileTest, ASetThatFailsPartWayLacksItsLastFile) {
  ASSERT_EQ(mkdir((folder / "sub").c_str(), 0700), 0);
  const std::string first = folder / "sub/first.txt";
  write(first, "old first\n");
  write(target, "old last\n");
  AtomicFile a(first), b(target);
  a.stream() << "new first\n";
  b.stream() << "new last\n";
  // The open temporary of the first file can still be written after its folder is renamed, but its
  // path no longer leads anywhere. So writing works, and putting the file in place is what fails.
  ASSERT_EQ(rename((folder / "sub").c_str(), (folder / "moved").c_str()), 0);
  EXPECT_EQ(runtimeErrorOf([&] {
              kelda_internal::replaceInOrder({&a, &b});
            }),
            "Cannot write " + first + ": No such file or directory.");
  EXPECT_FALSE(fileExists(target));
  EXPECT_EQ(fileText(folder / "moved/first.txt"), "old first\n");
}

// A failed finish of any file of a set changes none of the targets.
TEST_F(AtomicFileTest, ASetWithAFailedWriteChangesNothing) {
  write(target, "old first\n");
  {
    // The good file comes first and the failing device last. Committing them one after another
    // would replace the target before the failure showed, so the set must be finished before the
    // first replacement.
    AtomicFile a(target), b("/dev/full");
    a.stream() << "new first\n";
    b.stream() << "new last\n";
    EXPECT_EQ(runtimeErrorOf([&] {
                kelda_internal::replaceInOrder({&a, &b});
              }),
              "Cannot write /dev/full: No space left on device.");
  }
  // Checked after the block, once the destructor of the first file has had its chance to remove
  // the temporary.
  EXPECT_EQ(fileText(target), "old first\n");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"out.txt"}));
}

}  // namespace

namespace {

// The id of a process that ran and has ended: a child that exits at once, waited for.
long endedProcess() {
  const pid_t child = fork();
  // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited from
  // the test program. Waiting for the child matters too: until then its id still belongs to a
  // process, though an ended one.
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// A write removes the temporaries of its target that ended writers of this host left, and only
// those: a running writer's (this process's parent and this process), another target's and another
// host's stay.
TEST_F(AtomicFileTest, AWriteRemovesOnlyTheTemporariesOfEndedWriters) {
  const long ended = endedProcess();
  const std::string deadOne = kelda_internal::temporaryName(target, ended, 0);
  const std::string deadTwo = kelda_internal::temporaryName(target, ended, 3);
  const std::string running = kelda_internal::temporaryName(target, getppid(), 0);
  const std::string own = kelda_internal::temporaryName(target, getpid(), 7);
  const std::string otherTarget = kelda_internal::temporaryName(folder / "other.txt", ended, 0);
  // Built by hand because temporaryName takes no host: the id is that of the ended process, but an
  // id says nothing about a process on another host.
  const std::string otherHost =
      folder / (".out.txt.elsewhere-host." + std::to_string(ended) + "-0.tmp");
  // Has the target's prefix and the ending of a temporary but an "x" before the id, so matching on
  // prefix and ending alone would wrongly remove it.
  const std::string notATemporary = folder / (".out.txt.x" + std::to_string(ended) + "-0.tmp");
  for (const std::string& path :
       {deadOne, deadTwo, running, own, otherTarget, otherHost, notATemporary})
    write(path, "left\n");
  const std::size_t before = folder.names().size();
  writeAll(target, "text\n");
  // Seven files stood there; two go and the target is added, which leaves six. The write's own
  // temporary must not be among them.
  EXPECT_EQ(folder.names().size(), before - 2 + 1);
  EXPECT_FALSE(fileExists(deadOne));
  EXPECT_FALSE(fileExists(deadTwo));
  for (const std::string& path : {running, own, otherTarget, otherHost, notATemporary})
    EXPECT_TRUE(fileExists(path)) << path;
  EXPECT_EQ(fileText(target), "text\n");
  // Nothing is left to remove.
  EXPECT_EQ(kelda_internal::removeStaleTemporaries(target), 0);
}

}  // namespace
