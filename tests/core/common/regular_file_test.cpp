// Reading a file the user named: at most a limit, only a regular file, links followed only when
// asked. (What is not a regular file is tried at every entry point in tests/gui/file_kinds_test.cpp.)
#include "common/regular_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kx7l {
namespace {

// i >> 11 adds 1 every 2048 bytes, so a piece shifted by 64 KiB (32 × 2048) differs byte for byte
// instead of repeating i * 7 mod 256.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + (i >> 11));
    return bytes;
}

TEST(RegularFile, ReadsAtMostTheLimitAndTellsWhetherMoreFollows)
{
    struct tCase
    {
        std::size_t uiSize;
        std::size_t uiLimit;
        std::size_t uiRead;
        bool bLonger;
    };
    // Reads go in pieces of 64 KiB: the sizes cross them.
    const tCase cases[] = {
        {0, 10, 0, false},
        {10, 10, 10, false},
        {11, 10, 10, true},
        {5, 10, 5, false},
        {0, 0, 0, false},
        {1, 0, 0, true},
        {200000, 70000, 70000, true},
        {70000, 200000, 70000, false},
        {65536, 65536, 65536, false},
        {65537, 65536, 65536, true},
    };
    test::tTempFolder folder;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.uiSize) + " bytes, limit " + std::to_string(c.uiLimit));
        const std::string content = Pattern(c.uiSize);
        // Every case writes the same file name again with that case's content.
        const std::string path = folder.File("f.bin", content);
        const tFileBytes read = ReadRegularFile(path, c.uiLimit);
        ASSERT_TRUE(read) << read.problem.Reason();
        EXPECT_EQ(read.bytes.size(), c.uiRead);
        EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), content.substr(0, c.uiRead));
        EXPECT_EQ(read.bLonger, c.bLonger);
        // ulSize is the whole file's size, even when the read stopped at the limit.
        EXPECT_EQ(read.ulSize, c.uiSize);
    }
}

TEST(RegularFile, LinksAreFollowedUnlessTheCallerSaysNot)
{
    test::tTempFolder folder;
    const std::string file = folder.File("real.bin", "abc");
    // The link target is relative, so it resolves within the folder.
    std::filesystem::create_symlink("real.bin", folder.Path("link.bin"));
    ASSERT_EQ(::mkfifo(folder.Path("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("pipe", folder.Path("link-to-pipe"));

    const tFileBytes followed = ReadRegularFile(folder.Path("link.bin"), 100);
    ASSERT_TRUE(followed) << followed.problem.Reason();
    EXPECT_EQ(std::string(followed.bytes.begin(), followed.bytes.end()), "abc");

    tRegularFile notFollowed;
    // With NoFollow, the link itself is examined and refused, and the object stays closed.
    const tFileProblem refused = notFollowed.Open(folder.Path("link.bin"), tLinks::NoFollow);
    EXPECT_EQ(refused.eFault, tFileFault::NotRegular);
    EXPECT_EQ(refused.eKind, tFileKind::Link);
    EXPECT_EQ(refused.Reason(), "is a symbolic link, not a regular file");
    EXPECT_FALSE(notFollowed.IsOpen());
    // Open returns a problem that tests false when there is none, so this expects success on the
    // real file.
    EXPECT_FALSE(notFollowed.Open(file, tLinks::NoFollow));
    EXPECT_EQ(notFollowed.Size(), 3u);

    // Followed, a link is what it points to: a FIFO behind one is refused without waiting.
    const tFileBytes pipe = ReadRegularFile(folder.Path("link-to-pipe"), 100);
    // The FIFO is refused as NotRegular rather than read, so this test ends even though nothing
    // writes to the pipe.
    EXPECT_EQ(pipe.problem.eFault, tFileFault::NotRegular);
    EXPECT_EQ(pipe.problem.eKind, tFileKind::Fifo);
}

TEST(RegularFile, AFileThatCannotBeOpenedGivesTheSystemsWords)
{
    test::tTempFolder folder;
    // A missing file fails at the open step. It keeps ENOENT, and both Reason and ReasonText give
    // the system's own text for it.
    const tFileBytes missing = ReadRegularFile(folder.Path("missing.bin"), 100);
    EXPECT_EQ(missing.problem.eFault, tFileFault::Open);
    EXPECT_EQ(missing.problem.iErrno, ENOENT);
    EXPECT_EQ(missing.problem.Reason(), std::strerror(ENOENT));
    EXPECT_EQ(missing.problem.ReasonText(), std::strerror(ENOENT));

    // Treating a regular file as a folder yields ENOTDIR.
    const tFileBytes under = ReadRegularFile(folder.File("plain", "x") + "/below", 100);
    EXPECT_EQ(under.problem.iErrno, ENOTDIR);
}

} // namespace
} // namespace kx7l
