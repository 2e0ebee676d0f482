/*
 * Tests for the webimage command, each running kx7l-cli as a child process on a temporary site
 * folder. They check the file list and result line on stdout, the generated .bin and .h files, and
 * the messages on stderr. A refused run exits 1 and writes no image. A bad option value is a usage
 * error: it exits with some other nonzero code, and with 2 when a limit is out of range. ReadLe32
 * reads little-endian 32-bit words from the image at given byte offsets.
 */
#include "common/byte_order.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kx7l {
namespace {

namespace fs = std::filesystem;
using test::BinaryPath;
using test::ReadFileBytes;
using test::ReadFileText;
using test::RunProcess;
using test::tTempFolder;

// Puts the binary and the webimage subcommand in front of the test's arguments.
test::tProcessResult WebImage(std::vector<std::string> args)
{
    args.insert(args.begin(), {BinaryPath("kx7l-cli"), "webimage"});
    return RunProcess(args);
}

void MakeSite(const tTempFolder& tree)
{
    tree.File("site/index.html", 20);
    tree.File("site/404.html", 10);
    tree.File("site/img/logo.gif", 100);
}

TEST(CliWebImage, ModulePresetWritesTheImageAndPrintsTheListAndTheResult)
{
    tTempFolder tree;
    MakeSite(tree);
    // A file where the output folder should be: refused, and the message names the folder.
    tree.File("fw", "not a folder");
    // fw exists as a file, so the folder for fw/web.bin cannot be created.
    const auto r = WebImage({tree.Path("site"), tree.Path("fw/web.bin"), "--preset", "module"});
    ASSERT_EQ(r.iExitCode, 1);
    EXPECT_NE(r.sErr.find("输出文件夹不存在，且无法创建：" + tree.Path("fw")), std::string::npos) << r.sErr;

    // A folder that does not exist yet is made.
    fs::remove(tree.Path("fw"));
    const auto ok = WebImage({tree.Path("site"), tree.Path("fw/web.bin"), "--preset", "module"});
    ASSERT_EQ(ok.iExitCode, 0) << ok.sErr;
    // Files are listed in scan order, then the result line with the image size.
    EXPECT_EQ(ok.sOut, "index.html\n404.html\nimg/logo.gif\n文件生成成功, 编译后占用FLASH空间长度: 218 Bytes\n");
    EXPECT_EQ(ok.sErr, "");
    const auto bin = ReadFileBytes(tree.Path("fw/web.bin"));
    ASSERT_EQ(bin.size(), 218U);
    EXPECT_EQ(ReadLe32(bin, 0), 0x00010003u);    // 3 files, then 01 00
    EXPECT_EQ(ReadLe32(bin, 4), 0x08017014u);    // next record
    EXPECT_EQ(ReadLe32(bin, 8), 0x08017034u);    // first name, right after the table
    EXPECT_EQ(ReadLe32(bin, 4 + 32 + 12), 100u); // the logo's len
    EXPECT_NE(ReadFileText(tree.Path("fw/web.h")).find("#define FS_NUMFILES 3\r\n"), std::string::npos);
}

TEST(CliWebImage, UserPresetWithOverridesAndTheDefaultOutputName)
{
    tTempFolder tree;
    MakeSite(tree);
    // The trailing slash and the missing output path still give the default name "site Web.Bin"
    // beside the folder.
    const auto r = WebImage({tree.Path("site") + "/", "--flash-address", "0x1000", "--bytes-per-line", "4",
                             "--max-file-size", "100", "--max-total", "166"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto bin = ReadFileBytes(tree.Path("site Web.Bin"));
    // The same files make 214 bytes here against 218 with the module preset. The 4-byte difference
    // is the count header.
    ASSERT_EQ(bin.size(), 214U); // no count header
    EXPECT_EQ(ReadLe32(bin, 0), 0x1010u);
    EXPECT_EQ(ReadLe32(bin, 4), 0x1030u);
    const std::string h = ReadFileText(tree.Path("site Web.h"));
    EXPECT_NE(h.find("\t/* /index.html */\r\n\t0x2f, 0x69, 0x6e, 0x64, \r\n"), std::string::npos);

    // Each limit flag is one field: one byte less of total or of file size and the run refuses.
    const auto total = WebImage({tree.Path("site"), tree.Path("o"), "--max-total", "165"});
    EXPECT_EQ(total.iExitCode, 1);
    EXPECT_EQ(total.sErr, "累积处理文件长度超出：165 Byte!\n文件未生成！\n");
    const auto size = WebImage({tree.Path("site"), tree.Path("o"), "--max-file-size", "99"});
    EXPECT_EQ(size.iExitCode, 1);
    EXPECT_EQ(size.sErr, "文件：img/logo.gif长度超出 99 Byte!\n文件未生成！\n");
    // Neither refused run leaves an image behind.
    EXPECT_FALSE(fs::exists(tree.Path("o.bin")));
}

TEST(CliWebImage, RefusedRunsExitWithStatus1AndTheMessagesOnStderr)
{
    tTempFolder tree;
    tree.File("site/index.html", "x");
    tree.File("site/a.css", "x");
    // There is no 404.html, so the run refuses even though the listing is printed.
    const auto missing = WebImage({tree.Path("site")});
    EXPECT_EQ(missing.iExitCode, 1);
    EXPECT_EQ(missing.sErr, "未找到文件: /404.html\n文件未生成！\n");
    // Only the length is compared; both files have one-letter content.
    EXPECT_EQ(missing.sOut.size(), std::string("index.html\na.css\n").size()); // the list, in scan order
    EXPECT_FALSE(fs::exists(tree.Path("site Web.Bin")));

    tree.File("site/404.html", "x");
    const auto cut = WebImage({tree.Path("site"), tree.Path("o"), "--max-files", "1"});
    EXPECT_EQ(cut.iExitCode, 1);
    // Three files against a limit of 1: the message leads stderr, and the run ends with status 1.
    EXPECT_EQ(cut.sErr.rfind("文件数量超出1个限制，超出文件将不作处理\n", 0), 0U) << cut.sErr;

    // A folder that does not exist gives the "not found" line plus the system error.
    const auto empty = WebImage({tree.Path("nothing-here")});
    EXPECT_EQ(empty.iExitCode, 1);
    EXPECT_EQ(empty.sErr, "未找到文件\nkx7l-cli: " + tree.Path("nothing-here") + ": No such file or directory\n");
}

TEST(CliWebImage, RejectsValuesThatAreNoNumbersAndUnknownPresets)
{
    tTempFolder tree;
    MakeSite(tree);
    for (const auto& args : {std::vector<std::string>{"--max-files", "ten"},
                             {"--flash-address", "0x"},
                             {"--bytes-per-line", "-1"},
                             {"--preset", "other"},
                             {"--flash-address", "0x100000000"}})
    {
        auto full = args;
        full.insert(full.begin(), {tree.Path("site"), tree.Path("o")});
        const auto r = WebImage(full);
        // Both checks together require a usage error: neither success nor the exit 1 of a refused
        // run.
        EXPECT_NE(r.iExitCode, 0) << args[0];
        EXPECT_NE(r.iExitCode, 1) << args[0]; // a usage error, not a refused run
        EXPECT_FALSE(r.sErr.empty()) << args[0];
        EXPECT_FALSE(fs::exists(tree.Path("o.bin"))) << args[0];
    }
    const auto none = WebImage({});
    EXPECT_NE(none.iExitCode, 0);
}

TEST(CliWebImage, LimitsThatDoNotFitTheirFieldAreRefusedNotWrapped)
{
    tTempFolder tree;
    MakeSite(tree);
    // 2^31 and more would wrap to a negative limit, which the run takes as 0; a line of 0 bytes
    // would silently become 1.
    const struct
    {
        const char* pOption;
        const char* pValue;
        const char* pLimit;
    } cases[] = {
        {"--max-file-size", "2147483648", "from 0 to 2147483647"},
        {"--max-total", "4294967295", "from 0 to 2147483647"},
        {"--max-files", "0x80000000", "from 0 to 2147483647"},
        {"--bytes-per-line", "0", "from 1 to 2147483647"},
    };
    for (const auto& c : cases)
    {
        const auto r = WebImage({tree.Path("site"), tree.Path("o"), c.pOption, c.pValue});
        // Values beyond 2147483647, or a line width of 0, are usage errors with status 2. The
        // message names the option and its allowed range.
        EXPECT_EQ(r.iExitCode, 2) << c.pOption;
        EXPECT_NE(r.sErr.find(c.pOption), std::string::npos) << r.sErr;
        EXPECT_NE(r.sErr.find(c.pLimit), std::string::npos) << r.sErr;
        EXPECT_FALSE(fs::exists(tree.Path("o.bin"))) << c.pOption;
    }
    // The largest value that fits is taken as it is.
    const auto most = WebImage({tree.Path("site"), tree.Path("o"), "--max-file-size", "2147483647"});
    // 2147483647, the largest value accepted, runs normally.
    EXPECT_EQ(most.iExitCode, 0) << most.sErr;
}

} // namespace
} // namespace kx7l
