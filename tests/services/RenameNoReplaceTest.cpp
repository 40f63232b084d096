// Moving a file aside under a free name: taken names are never replaced,
// and a copy keeps the holes of its file.
#include "copyFileBytes.h"
#include "renameNoReplace.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <string>

TEST(RenameToFreeName, TakesTheFirstFreeSuffixAndReplacesNothing)
{
    TempTree tree;
    const std::string from = tree.write("in/A", "new");
    tree.write("bad/A", "first");
    tree.write("bad/A.1", "second");
    const std::string to = tree.path("bad/A");
    char used[PATH_MAX];

    EXPECT_EQ(renameToFreeNameAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), used, sizeof used), 0);
    EXPECT_EQ(std::string(used), to + ".2");
    EXPECT_EQ(TempTree::readFile(to), "first");
    EXPECT_EQ(TempTree::readFile(to + ".1"), "second");
    EXPECT_EQ(TempTree::readFile(to + ".2"), "new");
    EXPECT_FALSE(TempTree::exists(from));

    // A source that is gone stops at the first name; a name that cannot
    // take every suffix moves nothing.
    EXPECT_EQ(renameToFreeNameAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), used, sizeof used), ENOENT);
    const std::string other = tree.write("in/B", "b");
    char small[16];
    EXPECT_EQ(renameToFreeNameAt(AT_FDCWD, other.c_str(), AT_FDCWD, "nodir/123456", small, sizeof small),
              ENAMETOOLONG);
    EXPECT_STREQ(small, "nodir/123456");
    EXPECT_TRUE(TempTree::exists(other));
}

// A sparse file (data at its start and middle, a hole to its end) copied:
// the same bytes, in no more blocks.
TEST(RenameToFreeName, ACopyKeepsTheHolesOfItsFile)
{
    TempTree tree;
    const std::string from = tree.write("sparse", "BUFR"), to = tree.path("copy");
    const int in = open(from.c_str(), O_RDWR | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_TRUE(pwrite(in, "7777", 4, 4 << 20) == 4 && ftruncate(in, 8 << 20) == 0);
    EXPECT_EQ(copyFileBytes(in, out), 0);
    struct stat source, copy;
    EXPECT_TRUE(fstat(in, &source) == 0 && fstat(out, &copy) == 0 &&
                copy.st_blocks <= source.st_blocks);
    EXPECT_EQ(TempTree::readFile(to), TempTree::readFile(from));
    EXPECT_TRUE(close(in) == 0 && close(out) == 0);
}
