#include "temp_tree.h"
#include "webimage/folder_scan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

namespace kx7l {
namespace {

namespace fs = std::filesystem;
using test::tTempTree;

std::vector<std::string> ImageNames(const tWebFileList& list)
{
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e.sImageName);
    return out;
}

TEST(FolderScan, DepthFirstInByteOrderOfTheNamesWhateverTheFileSystemLists)
{
    tTempTree tree;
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

TEST(FolderScan, LinksToFoldersAreNotFollowedAndOddEntriesAreSkipped)
{
    tTempTree tree;
    tree.File("site/index.html", "i");
    tree.File("site/a/page.html", "p");
    tree.File("elsewhere/far.html", "f");
    fs::create_directory_symlink("..", tree.Path("site/a/up"));  // a loop back to the site
    fs::create_directory_symlink(".", tree.Path("site/a/self")); // a loop onto itself
    fs::create_directory_symlink(tree.Path("elsewhere"), tree.Path("site/out"));
    fs::create_symlink("../index.html", tree.Path("site/a/alias.html")); // a link to a file counts
    fs::create_symlink("nowhere.html", tree.Path("site/broken.html"));
    ASSERT_EQ(mkfifo(tree.Path("site/pipe.html").c_str(), 0600), 0);

    tWebFileList list;
    ScanFolder(tree.Path("site"), 200, list);
    const auto names = ImageNames(list);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"/index.html", "/a/page.html", "/a/alias.html"}));
    EXPECT_EQ(names.size(), 3U);
}

TEST(FolderScan, ListsAtMost1002Files)
{
    tTempTree tree;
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
    tTempTree tree;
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
    tTempTree tree;
    tWebFileList list;
    ScanFolder("", 200, list);
    ScanFolder(tree.Path("missing"), 200, list);
    tree.File("plain.txt", "x");
    ScanFolder(tree.Path("plain.txt"), 200, list);
    EXPECT_TRUE(list.empty());
}

} // namespace
} // namespace kx7l
