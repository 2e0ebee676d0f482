// What a run refuses, and that a refused or failed run leaves no output behind.
#include "support/recording_dialogs.h"
#include "support/temp_folder.h"
#include "webimage/folder_scan.h"
#include "webimage/validate_file_list.h"
#include "webimage/web_generation.h"
#include "webimage/write_web_image.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

namespace kx7l {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::tRecordingDialogs;
using test::tTempFolder;
using Texts = std::vector<std::string>;

// Outcome of one run: whether the image was written, and the names the run passed to its file-list
// hook.
struct tRun
{
    bool bWritten = false;
    // Stays empty when the run stops before it shows the file list.
    Texts memo;
};

// Runs the whole generation, with hooks that return `output` as the output path and capture the
// shown list. The lambdas capture by reference, which holds because RunWebGeneration returns
// before `run` and `output` go away.
tRun Generate(const std::string& folder, const GeneratorSettings& settings, const std::string& output)
{
    tRun run;
    tWebGenerationHooks hooks;
    hooks.OutputPath = [&] { return output; };
    hooks.ShowFileList = [&](const Texts& names) { run.memo = names; };
    run.bWritten = RunWebGeneration(folder, tWebImageLimits::From(settings, false), hooks).bWritten;
    return run;
}

// Everything in the folder, so a stray partial file shows up too.
std::set<std::string> FolderNames(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Both index.html and 404.html must sit in the top folder with exactly that case. Each missing
// page gets its own error, index first, then the not-generated message. The list hook still
// receives every scanned file.
TEST(WebImageChecks, RequiredPagesAreCaseSensitiveAndTopLevelOnly)
{
    struct tCase
    {
        const char* pLabel;
        std::vector<const char*> files;
        Texts messages;
    };
    const tCase cases[] = {
        {"no 404", {"index.html", "a.css"}, {"未找到文件: /404.html", "文件未生成！"}},
        {"no index", {"404.html", "a.css"}, {"未找到文件: /index.html", "文件未生成！"}},
        {"neither", {"a.css"}, {"未找到文件: /index.html", "未找到文件: /404.html", "文件未生成！"}},
        {"other case and nested",
         {"Index.html", "sub/index.html", "404.html"},
         {"未找到文件: /index.html", "文件未生成！"}},
        {"404 nested only", {"index.html", "err/404.html", "404.HTML"}, {"未找到文件: /404.html", "文件未生成！"}},
    };
    for (const auto& c : cases)
    {
        tTempFolder tree;
        for (const char* f : c.files)
            tree.File(std::string("site/") + f, "x");
        tRecordingDialogs dialogs;
        const auto run = Generate(tree.Path("site"), g_sDefaultSettings, tree.Path("out.bin"));
        EXPECT_FALSE(run.bWritten) << c.pLabel;
        EXPECT_EQ(dialogs.Texts(), c.messages) << c.pLabel;
        for (const auto& d : dialogs.shown)
            EXPECT_EQ(d.eIcon, tMessageIcon::Error) << c.pLabel;
        EXPECT_EQ(run.memo.size(), c.files.size()) << c.pLabel; // Memo1 still lists what was found
        // The root holds only the site folder, so neither an output nor a partial file was left.
        EXPECT_EQ(FolderNames(tree.Root()), std::set<std::string>{"site"}) << c.pLabel;
    }
}

// A folder holding only empty sub-folders produces one message, and the run stops before asking
// for an output path.
TEST(WebImageChecks, EmptyFolderShowsNoFilesFound)
{
    tTempFolder tree;
    fs::create_directories(tree.Path("site/sub"));
    tRecordingDialogs dialogs;
    int asked = 0;
    tWebGenerationHooks hooks;
    hooks.OutputPath = [&] {
        ++asked;
        return tree.Path("o");
    };
    EXPECT_FALSE(RunWebGeneration(tree.Path("site"), tWebImageLimits::From(g_sDefaultSettings, false), hooks).bWritten);
    EXPECT_EQ(dialogs.Texts(), Texts{"未找到文件"});
    EXPECT_EQ(asked, 0); // the default output path is only made when there is something to write
}

// The list is built by hand so that 404.html sits at 150 and index.html last. ValidateFileList
// moves index.html to 0 and 404.html to 1, and keeps the rest in their order. It also measures
// each file, so the total must equal the sum of entry sizes.
TEST(WebImageChecks, IndexListedAfter300FilesInSubFoldersIsStillPutFirst)
{
    tTempFolder tree;
    tWebFileList list;
    for (int i = 0; i < 300; ++i)
    {
        const std::string rel = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
        tree.File("site/" + rel, "abc");
        list.push_back({tree.Path("site/" + rel), "/" + rel, rel, 0});
    }
    tree.File("site/404.html", "nf");
    tree.File("site/index.html", "home");
    list.insert(list.begin() + 150, {tree.Path("site/404.html"), "/404.html", "404.html", 0});
    list.push_back({tree.Path("site/index.html"), "/index.html", "index.html", 0});

    tRecordingDialogs dialogs;
    GeneratorSettings s = g_sDefaultSettings;
    s.MaxFiles = 1000;
    std::uint64_t total = 0;
    ASSERT_TRUE(ValidateFileList(list, tWebImageLimits::From(s, false), total));
    ASSERT_EQ(list.size(), 302U);
    EXPECT_EQ(list[0].sListName, "index.html");
    EXPECT_EQ(list[1].sListName, "404.html");
    EXPECT_EQ(list[2].sListName, "d0/f0.txt"); // the rest keep their order
    // Before the move f149 was at 149 and f150 at 151, after the inserted 404.html. With two pages
    // now in front of both, they land at 151 and 152.
    EXPECT_EQ(list[151].sListName, "d2/f149.txt");
    EXPECT_EQ(list[152].sListName, "d3/f150.txt");
    // Measured during validation: "home" is 4 bytes.
    EXPECT_EQ(list[0].ulFileLength, 4U);
    std::uint64_t sum = 0;
    for (const auto& e : list)
        sum += e.EntrySize();
    EXPECT_EQ(total, sum);
    EXPECT_TRUE(dialogs.shown.empty());

    // The same tree scanned for real, wherever the listing puts index.html.
    const auto run = Generate(tree.Path("site"), s, tree.Path("big.bin"));
    EXPECT_TRUE(run.bWritten);
    ASSERT_EQ(run.memo.size(), 302U);
    EXPECT_EQ(run.memo[0], "index.html");
    EXPECT_EQ(run.memo[1], "404.html");
}

// The list is cut to MaxFiles before the pages are looked for. 404.html, the fourth entry, is
// dropped and reported missing although it exists.
TEST(WebImageChecks, FilesPastMaxFilesAreNotConsidered)
{
    tTempFolder tree;
    tWebFileList list;
    for (const char* f : {"a.css", "b.css", "index.html", "404.html"})
    {
        tree.File(std::string("site/") + f, "x");
        list.push_back({tree.Path(std::string("site/") + f), std::string("/") + f, f, 0});
    }
    tRecordingDialogs dialogs;
    GeneratorSettings s = g_sDefaultSettings;
    s.MaxFiles = 3;
    std::uint64_t total = 0;
    EXPECT_FALSE(ValidateFileList(list, tWebImageLimits::From(s, false), total));
    EXPECT_EQ(dialogs.Texts(), Texts{"未找到文件: /404.html"});
    EXPECT_EQ(list.size(), 3U);

    // A run over more files than MaxFiles says so first, then takes only the first MaxFiles.
    tRecordingDialogs runDialogs;
    s.MaxFiles = 2;
    const auto run = Generate(tree.Path("site"), s, tree.Path("o.bin"));
    ASSERT_FALSE(runDialogs.shown.empty());
    EXPECT_EQ(runDialogs.shown[0].sText, "文件数量超出2个限制，超出文件将不作处理");
    EXPECT_EQ(runDialogs.shown[0].eIcon, tMessageIcon::Warning);
    // Only the first two names reach the shown list.
    EXPECT_EQ(run.memo.size(), 2U);
}

// From clamps out-of-range stored values: MaxFiles 5000 becomes 1000, BytesPerLine 0 becomes 1,
// and a negative size becomes 0.
TEST(WebImageChecks, StoredMaxFilesAbove1000IsUsedAs1000)
{
    GeneratorSettings s = g_sDefaultSettings;
    s.MaxFiles = 5000;
    s.BytesPerLine = 0;
    s.MaxFileSize = -3;
    const auto limits = tWebImageLimits::From(s, true);
    EXPECT_EQ(limits.uiMaxFiles, 1000U);
    EXPECT_EQ(limits.uiBytesPerLine, 1U);
    EXPECT_EQ(limits.ulMaxFileSize, 0U);
    EXPECT_EQ(limits.ulFlashAddress, 0x80000000u);
}

// A file one byte over MaxFileSize refuses the run, and the message names it by its list name with
// the limit.
TEST(WebImageChecks, SizeLimits)
{
    tTempFolder tree;
    tree.File("site/index.html", 10);
    tree.File("site/404.html", 10);
    tree.File("site/big.js", 101);
    tRecordingDialogs dialogs;
    GeneratorSettings s = g_sDefaultSettings;
    s.MaxFileSize = 100;
    EXPECT_FALSE(Generate(tree.Path("site"), s, tree.Path("o")).bWritten);
    EXPECT_EQ(dialogs.Texts(), (Texts{"文件：big.js长度超出 100 Byte!", "文件未生成！"}));

    // Emptied, big.js takes 8; index.html 12 + 10 and 404.html 10 + 10: 50 in all.
    tree.File("site/big.js", 0);
    s.MaxFileSize = 1000;
    // Twelve plus ten for index.html and ten plus ten for 404.html make 42; adding big.js's 8
    // gives a total exactly at the limit, which passes.
    s.MaxTotalFilesSize = 42 + 8;
    EXPECT_TRUE(Generate(tree.Path("site"), s, tree.Path("o")).bWritten);
    // One byte under, the run is refused; the message gives the limit, 49, and no o2.bin is made.
    s.MaxTotalFilesSize = 42 + 8 - 1;
    tRecordingDialogs again;
    EXPECT_FALSE(Generate(tree.Path("site"), s, tree.Path("o2")).bWritten);
    EXPECT_EQ(again.Texts(), (Texts{"累积处理文件长度超出：49 Byte!", "文件未生成！"}));
    EXPECT_FALSE(fs::exists(tree.Path("o2.bin")));
}

// With 404.html missing, the checks refuse the run. The existing out.h and out.bin keep their
// contents and out.bin keeps its modification time.
TEST(WebImageSafety, ARefusedRunLeavesExistingOutputsAlone)
{
    tTempFolder tree;
    tree.File("site/index.html", "x");
    tree.File("out.h", "old header");
    tree.File("out.bin", "old image");
    const auto before = fs::last_write_time(tree.Path("out.bin"));
    tRecordingDialogs dialogs;
    EXPECT_FALSE(Generate(tree.Path("site"), g_sDefaultSettings, tree.Path("out.bin")).bWritten);
    EXPECT_EQ(ReadFileText(tree.Path("out.h")), "old header");
    EXPECT_EQ(ReadFileText(tree.Path("out.bin")), "old image");
    EXPECT_EQ(fs::last_write_time(tree.Path("out.bin")), before);
}

// A file named plain blocks the folder plain/sub from being made. The message names that folder,
// and plain is left a regular file.
TEST(WebImageSafety, OutputsThatCannotBeCreated)
{
    tTempFolder tree;
    tree.File("site/index.html", "x");
    tree.File("site/404.html", "y");
    {
        // A folder that cannot be made (a file stands in its way) is named in the message.
        tree.File("plain", "x");
        tRecordingDialogs dialogs;
        EXPECT_FALSE(Generate(tree.Path("site"), g_sDefaultSettings, tree.Path("plain/sub/o.bin")).bWritten);
        EXPECT_EQ(dialogs.Texts(), Texts{"输出文件夹不存在，且无法创建：" + tree.Path("plain/sub")});
        EXPECT_TRUE(fs::is_regular_file(tree.Path("plain")));
    }
    {
        // A folder already at the .bin path makes the file creation fail. The root listing shows
        // no .h or partial file left beside it.
        fs::create_directory(tree.Path("taken.bin"));
        tRecordingDialogs dialogs;
        EXPECT_FALSE(Generate(tree.Path("site"), g_sDefaultSettings, tree.Path("taken.bin")).bWritten);
        EXPECT_EQ(dialogs.Texts(), Texts{".bin文件创建失败，请检查路径是否合法，文件是否正在编辑"});
        EXPECT_EQ(FolderNames(tree.Root()), (std::set<std::string>{"site", "plain", "taken.bin"}));
    }
}

// The output folder out/web is made only once the checks pass; the run then leaves exactly o.h and
// o.bin in it.
TEST(WebImageSafety, AMissingOutputFolderIsMadeOnlyForARunThatWrites)
{
    tTempFolder tree;
    tree.File("site/index.html", "x");
    {
        // Refused by the checks: nothing is made, not even the folder.
        tRecordingDialogs dialogs;
        EXPECT_FALSE(Generate(tree.Path("site"), g_sDefaultSettings, tree.Path("out/web/o.bin")).bWritten);
        EXPECT_FALSE(fs::exists(tree.Path("out")));
    }
    tree.File("site/404.html", "y");
    tRecordingDialogs dialogs;
    ASSERT_TRUE(Generate(tree.Path("site"), g_sDefaultSettings, tree.Path("out/web/o.bin")).bWritten)
        << testing::PrintToString(dialogs.Texts());
    EXPECT_EQ(FolderNames(tree.Path("out/web")), (std::set<std::string>{"o.h", "o.bin"}));
    EXPECT_EQ(dialogs.Texts().size(), 1u); // the success message only
}

// gone.css is measured by ValidateFileList and removed afterwards, so WriteWebImage cannot open
// it. It leaves nothing in the root.
TEST(WebImageSafety, AFileGoneBeforeWritingLeavesNoOutput)
{
    tTempFolder tree;
    tree.File("site/index.html", "x");
    tree.File("site/404.html", "y");
    tree.File("site/gone.css", "z");
    tWebFileList list;
    ScanFolder(tree.Path("site"), 200, list);
    tRecordingDialogs dialogs;
    const auto limits = tWebImageLimits::From(g_sDefaultSettings, false);
    std::uint64_t total = 0;
    ASSERT_TRUE(ValidateFileList(list, limits, total));
    fs::remove(tree.Path("site/gone.css"));
    EXPECT_FALSE(WriteWebImage(list, limits, tree.Path("o")));
    EXPECT_EQ(dialogs.Texts(), Texts{"文件打开失败！"});
    EXPECT_EQ(FolderNames(tree.Root()), std::set<std::string>{"site"});

    // A file that grew since it was measured no longer matches its record either.
    tree.File("site/gone.css", "zz");
    // The recorded length no longer matches the file, and again no output is left.
    EXPECT_FALSE(WriteWebImage(list, limits, tree.Path("o")));
    EXPECT_EQ(FolderNames(tree.Root()), std::set<std::string>{"site"});
}

// The process may write files of at most `bytes` for the scope; a longer write fails with EFBIG.
class tFileSizeLimit
{
public:
    // Ignoring SIGXFSZ turns a write past the limit into an EFBIG error instead of ending the
    // process. The destructor restores the saved limit and handler.
    explicit tFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~tFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

// With a limit of 0 the .h write fails at its first byte, and with 1200 it fails partway. Either
// way no extra file remains, and the old out.h and out.bin read back unchanged.
TEST(WebImageSafety, AFailedWriteRemovesThePartialOutputsAndSaysSo)
{
    tTempFolder tree;
    tree.File("site/index.html", 400);
    tree.File("site/404.html", 400);
    tree.File("out.h", "old header");
    tree.File("out.bin", "old image");
    // The .h (about 5 kB) is written first and cannot be finished; the run must clean up both.
    for (const rlim_t limit : {rlim_t{0}, rlim_t{1200}})
    {
        tRecordingDialogs dialogs;
        bool written = true;
        {
            // Scoped so the limit is lifted before the assertions and before the temporary folder
            // is removed.
            tFileSizeLimit small(limit);
            written = Generate(tree.Path("site"), g_sDefaultSettings, tree.Path("out.bin")).bWritten;
        }
        EXPECT_FALSE(written) << limit;
        EXPECT_EQ(dialogs.Texts(), Texts{"文件写入失败，未写完的输出文件已删除"}) << limit;
        EXPECT_EQ(FolderNames(tree.Root()), (std::set<std::string>{"site", "out.h", "out.bin"})) << limit;
        EXPECT_EQ(ReadFileText(tree.Path("out.bin")), "old image");
        EXPECT_EQ(ReadFileText(tree.Path("out.h")), "old header");
    }
}

// A FIFO named index.html is skipped by the scan as not a regular file, so it is never opened and
// the run cannot block on it. The skipped-list warning comes first, then the missing-page error.
TEST(WebImageSafety, APipeInPlaceOfAPageDoesNotHangTheRun)
{
    tTempFolder tree;
    fs::create_directories(tree.Path("site"));
    ASSERT_EQ(mkfifo(tree.Path("site/index.html").c_str(), 0600), 0);
    tree.File("site/404.html", "y");
    tRecordingDialogs dialogs;
    EXPECT_FALSE(Generate(tree.Path("site"), g_sDefaultSettings, tree.Path("o")).bWritten);
    EXPECT_EQ(dialogs.Texts(), (Texts{FolderScanSkippedText({"非普通文件：" + tree.Path("site/index.html")}),
                                      "未找到文件: /index.html", "文件未生成！"}));
    EXPECT_EQ(dialogs.shown[0].eIcon, tMessageIcon::Warning);
}

// Links to a file outside the site and to /etc/passwd are skipped, so the image holds only the two
// pages. Both outputs are then searched for marker text from the linked files.
TEST(WebImageSafety, ALinkToAFileOutsideTheFolderNeverGetsIntoTheImage)
{
    tTempFolder tree;
    tree.File("secret.txt", "root:x:0:0:SECRET");
    tree.File("site/index.html", "i");
    tree.File("site/404.html", "n");
    fs::create_symlink(tree.Path("secret.txt"), tree.Path("site/passwd.html"));
    fs::create_symlink("/etc/passwd", tree.Path("site/etc.html"));
    tRecordingDialogs dialogs;
    const tRun run = Generate(tree.Path("site"), g_sDefaultSettings, tree.Path("out.bin"));
    ASSERT_TRUE(run.bWritten);
    EXPECT_EQ(run.memo, (Texts{"index.html", "404.html"}));
    EXPECT_EQ(dialogs.Texts(), (Texts{FolderScanSkippedText({"链接（不跟随）：" + tree.Path("site/etc.html"),
                                                             "链接（不跟随）：" + tree.Path("site/passwd.html")}),
                                      "文件生成成功, 编译后占用FLASH空间长度: 56 Bytes"}));
    for (const char* output : {"out.bin", "out.h"})
    {
        const std::string text = ReadFileText(tree.Path(output));
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << output;
        EXPECT_EQ(text.find("root:"), std::string::npos) << output;
        EXPECT_EQ(text.find("passwd"), std::string::npos) << output;
    }
}

TEST(WebImageSafety, AFolderNestedTooDeepEndsTheRunWithItsName)
{
    tTempFolder tree;
    tree.File("site/index.html", "i");
    tree.File("site/404.html", "n");
    std::string deep = tree.Path("site");
    for (int i = 0; i < 70; ++i)
        deep += "/d";
    fs::create_directories(deep);
    tRecordingDialogs dialogs;
    EXPECT_FALSE(Generate(tree.Path("site"), g_sDefaultSettings, tree.Path("out.bin")).bWritten);
    // The folder named is the 65th nested one: the site path plus 65 "/d" parts of two characters
    // each.
    EXPECT_EQ(dialogs.Texts(), Texts{FolderTooDeepText(deep.substr(0, tree.Path("site").size() + 2 * 65))});
    EXPECT_EQ(dialogs.shown.at(0).eIcon, tMessageIcon::Error);
    EXPECT_FALSE(fs::exists(tree.Path("out.bin")));
}

} // namespace
} // namespace kx7l
