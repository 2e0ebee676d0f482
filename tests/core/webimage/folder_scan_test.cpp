#include "support/temp_folder.h"
#include "webimage/folder_scan.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

namespace kx7l {
namespace {

namespace fs = std::filesystem;
using test::tTempFolder;

// Runs `work` on a thread that has dropped every capability, so file permissions hold for it even
// when the tests run as root (or as root of their own namespace). Capabilities are per thread.
void WithoutPrivileges(const std::function<void()>& work)
{
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
        ASSERT_EQ(syscall(SYS_capset, &header, none), 0);
        work();
    }).join();
}

std::vector<std::string> ImageNames(const tWebFileList& list)
{
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e.sImageName);
    return out;
}

TEST(FolderScan, DepthFirstInByteOrderOfTheNamesWhateverTheFileSystemLists)
{
    tTempFolder tree;
    // Made in reverse of the order expected, so a listing in creation order (or its reverse)
    // cannot pass for the byte order.
    for (const char* f : {"js/lib/one.js", "js/app.js", "index.html", "img/z.jpg", "img/logo.gif", "img/icons/y.png",
                          "img/icons/x.png", "b.txt", "a.css", "_u.txt", "Z.txt", "B.txt", "404.html", "-dash.htm"})
        tree.File(std::string("site/") + f, "x");
    fs::create_directories(tree.Path("site/empty"));

    tWebFileList list;
    ScanFolder(tree.Path("site"), 200, list);
    // Byte order within each folder ('-' < digits < upper case < '_' < lower case), each
    // sub-folder's files where the folder's name falls.
    const std::vector<std::string> expected = {
        "/-dash.htm", "/404.html",   "/B.txt",           "/Z.txt",           "/_u.txt",
        "/a.css",     "/b.txt",      "/img/icons/x.png", "/img/icons/y.png", "/img/logo.gif",
        "/img/z.jpg", "/index.html", "/js/app.js",       "/js/lib/one.js",
    };
    EXPECT_EQ(ImageNames(list), expected);
    for (const auto& e : list)
    {
        EXPECT_EQ(e.sFullPath, tree.Path("site") + e.sImageName);
        EXPECT_EQ("/" + e.sListName, e.sImageName);
        EXPECT_EQ(e.EntrySize(), e.sImageName.size() + 1); // nothing measured yet
    }
}

TEST(FolderScan, NoLinkIsFollowedAndEverySkippedEntryIsListed)
{
    tTempFolder tree;
    tree.File("site/index.html", "i");
    tree.File("site/a/page.html", "p");
    tree.File("elsewhere/far.html", "f");
    fs::create_directory_symlink("..", tree.Path("site/a/up"));  // a loop back to the site
    fs::create_directory_symlink(".", tree.Path("site/a/self")); // a loop onto itself
    fs::create_directory_symlink(tree.Path("elsewhere"), tree.Path("site/out"));
    fs::create_symlink("../index.html", tree.Path("site/a/alias.html"));      // to a file inside
    fs::create_symlink(tree.Path("elsewhere/far.html"), tree.Path("site/x")); // to a file outside
    fs::create_symlink("nowhere.html", tree.Path("site/broken.html"));
    ASSERT_EQ(mkfifo(tree.Path("site/pipe.html").c_str(), 0600), 0);

    tWebFileList list;
    const tFolderScanReport report = ScanFolder(tree.Path("site"), 200, list);
    EXPECT_EQ(ImageNames(list), (std::vector<std::string>{"/a/page.html", "/index.html"}));
    EXPECT_FALSE(report.refusedFolder);
    const std::string site = tree.Path("site");
    EXPECT_EQ(report.skipped, (std::vector<std::string>{
                                  "链接（不跟随）：" + site + "/a/alias.html",
                                  "链接（不跟随）：" + site + "/a/self",
                                  "链接（不跟随）：" + site + "/a/up",
                                  "链接（不跟随）：" + site + "/broken.html",
                                  "链接（不跟随）：" + site + "/out",
                                  "非普通文件：" + site + "/pipe.html",
                                  "链接（不跟随）：" + site + "/x",
                              }));
}

// Lets the process open only `more` descriptors beyond those it has open, for one scope.
class tDescriptorHeadroom
{
public:
    explicit tDescriptorHeadroom(rlim_t more)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlim_t open = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd"))
            open = std::max<rlim_t>(open, std::stoul(e.path().filename().string()) + 1);
        rlimit tight = m_saved;
        tight.rlim_cur = open + more;
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~tDescriptorHeadroom() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    tDescriptorHeadroom(const tDescriptorHeadroom&) = delete;
    tDescriptorHeadroom& operator=(const tDescriptorHeadroom&) = delete;

private:
    rlimit m_saved{};
};

// Makes `levels` nested folders "d" below `top` and returns the deepest one.
std::string NestFolders(const std::string& top, int levels)
{
    std::string path = top;
    for (int i = 0; i < levels; ++i)
        path += "/d";
    fs::create_directories(path);
    return path;
}

TEST(FolderScan, AFolderMoreThan64LevelsDownRefusesTheScanAndIsNamed)
{
    tTempFolder tree;
    tree.File("site/index.html", "i");
    const std::string deepest = NestFolders(tree.Path("site"), kMaxFolderDepth);
    tree.File(deepest.substr(tree.Root().size() + 1) + "/deep.html", "x");

    // 64 levels are walked, with hardly more descriptors than a flat folder needs: none is held
    // per level.
    tWebFileList list;
    tFolderScanReport report;
    {
        tDescriptorHeadroom few(4);
        report = ScanFolder(tree.Path("site"), 200, list);
    }
    EXPECT_FALSE(report.refusedFolder);
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0].sFullPath, deepest + "/deep.html");

    // One level more, and the scan stops at that folder and says which.
    NestFolders(deepest, 6);
    list.clear();
    report = ScanFolder(tree.Path("site"), 200, list);
    ASSERT_TRUE(report.refusedFolder);
    EXPECT_EQ(*report.refusedFolder, deepest + "/d");
    EXPECT_EQ(FolderTooDeepText(*report.refusedFolder), "文件夹层数超过64层，不作处理：" + deepest + "/d");
}

TEST(FolderScan, AFolderThatCannotBeReadIsReported)
{
    tTempFolder tree;
    tree.File("site/index.html", "i");
    tree.File("site/locked/secret.html", "s");
    tree.File("site/open/page.html", "p");
    ASSERT_EQ(chmod(tree.Path("site/locked").c_str(), 0), 0);

    tWebFileList list;
    tFolderScanReport report;
    WithoutPrivileges([&] { report = ScanFolder(tree.Path("site"), 200, list); });
    chmod(tree.Path("site/locked").c_str(), 0700);
    EXPECT_EQ(ImageNames(list), (std::vector<std::string>{"/index.html", "/open/page.html"}));
    EXPECT_EQ(report.skipped, std::vector<std::string>{"无法读取的文件夹：" + tree.Path("site/locked") +
                                                       "（权限不足 (Permission denied)）"});
}

TEST(FolderScan, TheSkippedListIsOneMessageOfBoundedLength)
{
    EXPECT_EQ(FolderScanSkippedText({}), "");
    EXPECT_EQ(FolderScanSkippedText({"a", "b"}), "以下内容未加入Web文件：\r\na\r\nb");
    EXPECT_EQ(FolderScanSkippedText({"a", "b", "c", "d"}, 2), "以下内容未加入Web文件：\r\na\r\nb\r\n……另有2项");
}

TEST(FolderScan, ListsAtMost1002Files)
{
    tTempFolder tree;
    for (int i = 0; i < 600; ++i)
    {
        tree.File("site/one/f" + std::to_string(i), "");
        tree.File("site/two/f" + std::to_string(i), "");
    }
    tree.File("site/top.html", "");
    tWebFileList list;
    ScanFolder(tree.Path("site"), 1000, list);
    EXPECT_EQ(list.size(), kScanListLimit);
}

TEST(FolderScan, AFolderStartingWithAFileIsSkippedOnceTheListIsPastMaxFiles)
{
    // Five folders of one file each: with MaxFiles 0 the first file is listed, and every later
    // folder, whose first entry is a file, ends at once.
    tTempFolder tree;
    for (int i = 0; i < 5; ++i)
        tree.File("site/d" + std::to_string(i) + "/f.html", "");
    tWebFileList list;
    ScanFolder(tree.Path("site"), 0, list);
    EXPECT_EQ(list.size(), 1U);

    tWebFileList all;
    ScanFolder(tree.Path("site"), 1, all);
    EXPECT_EQ(all.size(), 2U);
}

TEST(FolderScan, NoFolderNoFiles)
{
    tTempFolder tree;
    tWebFileList list;
    ScanFolder("", 200, list);
    ScanFolder(tree.Path("missing"), 200, list);
    tree.File("plain.txt", "x");
    ScanFolder(tree.Path("plain.txt"), 200, list);
    EXPECT_TRUE(list.empty());
}

} // namespace
} // namespace kx7l
