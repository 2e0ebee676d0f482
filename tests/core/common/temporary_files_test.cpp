// Our temporary files: named after their process, removed when a signal ends it (even in the
// middle of a commit on another thread), and removed by a later run once their process is gone.
#include "common/temporary_files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace kx7l {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(TemporaryFiles, NamesSayWhoseTheyAre)
{
    struct tCase
    {
        const char* pName;
        const char* pKind;
        pid_t pid; // 0: not a temporary of that kind
        const char* pHost;
    };
    const tCase cases[] = {
        {".kx7l-save-123@box-a1b2c3d4", "save", 123, "box"},
        {".kx7l-web-7@my-host-1.lan-x9", "web", 7, "my-host-1.lan"},
        {".kx7l-webpair-7@h-x9", "webpair", 7, "h"},
        {".kx7l-webpair-7@h-x9", "web", 0, ""}, // a kind is not the start of a longer one
        {".kx7l-save-123@box-a1b2c3d4", "web", 0, ""},
        {".kx7l-save-@box-a1", "save", 0, ""},
        {".kx7l-save-12x@box-a1", "save", 0, ""},
        {".kx7l-save-0@box-a1", "save", 0, ""},
        {".kx7l-save-123@-a1", "save", 0, ""},
        {".kx7l-save-123@box-", "save", 0, ""},
        {".kx7l-save-123@box-a.1", "save", 0, ""},
        {".kx7l-save-123box-a1", "save", 0, ""},
        {"Param.dat", "save", 0, ""},
        {".Param.dat.partial-123-0", "web", 0, ""},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.pName);
        const auto owner = TemporaryOwner(c.pName, c.pKind);
        ASSERT_EQ(owner.has_value(), c.pid != 0);
        if (owner)
        {
            EXPECT_EQ(owner->pid, c.pid);
            EXPECT_EQ(owner->sHost, c.pHost);
        }
    }
}

TEST(TemporaryFiles, RemovedWhenDoneUnlessMovedIntoPlace)
{
    test::tTempFolder folder;
    {
        tTemporaryFile temp;
        ASSERT_EQ(temp.Create(folder.Root(), "save", 0600), 0);
        const auto owner = TemporaryOwner(fs::path(temp.Path()).filename().string(), "save");
        ASSERT_TRUE(owner);
        EXPECT_EQ(owner->pid, ::getpid());
        EXPECT_FALSE(OwnerIsGone(*owner));
        ASSERT_EQ(::write(temp.Fd(), "new", 3), 3);
        EXPECT_EQ(folder.Names().size(), 1u);
    }
    EXPECT_TRUE(folder.Names().empty()) << "gone with its object";

    tTemporaryFile temp;
    ASSERT_EQ(temp.Create(folder.Root(), "save", 0600), 0);
    ASSERT_EQ(::write(temp.Fd(), "new", 3), 3);
    EXPECT_EQ(temp.Close(), 0);
    EXPECT_EQ(temp.MoveTo(folder.Path("final")), 0);
    temp.Remove();
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"final"});
    EXPECT_EQ(test::ReadFileText(folder.Path("final")), "new");
}

TEST(TemporaryFiles, OnlyThoseOfProcessesGoneFromThisMachineAreStale)
{
    test::tTempFolder folder;
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    tTemporaryFile mine;
    ASSERT_EQ(mine.Create(folder.Root(), "save", 0600), 0);
    const std::string host = TemporaryOwner(fs::path(mine.Path()).filename().string(), "save")->sHost;
    const auto name = [&](const std::string& kind, pid_t pid, const std::string& from) {
        return ".kx7l-" + kind + "-" + std::to_string(pid) + "@" + from + "-abc123";
    };
    const std::string stale = name("save", gone, host);
    folder.File(stale, "secret");
    folder.File(name("save", gone, host + "-elsewhere"), "another machine's");
    folder.File(name("save", ::getppid(), host), "a live process's");
    folder.File(name("web", gone, host), "another kind");
    fs::create_directory(folder.Path(name("save", gone, host).substr(0, stale.size() - 1) + "d"));
    folder.File("Param.dat", "not ours");

    RemoveStaleTemporaries(folder.Root(), "save");
    std::vector<std::string> expected = {fs::path(mine.Path()).filename().string(),
                                         name("save", gone, host + "-elsewhere"),
                                         name("save", ::getppid(), host),
                                         name("web", gone, host),
                                         name("save", gone, host).substr(0, stale.size() - 1) + "d",
                                         "Param.dat"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected);

    // A name the caller keeps stays too.
    RemoveStaleTemporaries(folder.Root(), "web", {name("web", gone, host)});
    EXPECT_EQ(folder.Names(), expected);
    RemoveStaleTemporaries(folder.Root(), "web");
    EXPECT_EQ(folder.Names().size(), expected.size() - 1);
}

// Runs `body` in a child that removes its temporaries on signals; the child tells the parent it is
// ready by writing a byte. Returns the child's pid once it is ready.
template <typename tBody>
pid_t ChildWithCleanup(tBody body)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(ready[0]);
        InstallTemporaryCleanupOnSignals();
        body(ready[1]);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool told = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return told ? child : -1;
}

TEST(TemporaryFiles, ASignalThatEndsTheProcessRemovesThem)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(signal);
        test::tTempFolder folder;
        const pid_t child = ChildWithCleanup([&](int ready) {
            static tTemporaryFile a;
            static tTemporaryFile b;
            if (a.Create(folder.Root(), "save", 0600) == 0 && b.Create(folder.Root(), "web", 0600) == 0)
                [[maybe_unused]]
                auto told = ::write(ready, "r", 1);
        });
        ASSERT_GT(child, 0);
        EXPECT_EQ(folder.Names().size(), 2u);
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "ended by the signal, as without a handler";
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(folder.Names().empty());
    }
}

// A signal that reaches one thread while another moves a temporary into place: the move is held
// together with its file, so the handler neither removes the file under the move nor ends the
// process in the middle of it.
TEST(TemporaryFiles, ACommitOnAnotherThreadEndsBeforeTheSignalRemovesAnything)
{
    test::tTempFolder folder;
    const pid_t child = ChildWithCleanup([&](int ready) {
        static tTemporaryFile temp;
        if (temp.Create(folder.Root(), "web", 0600) != 0 || ::write(temp.Fd(), "whole", 5) != 5)
            ::_exit(1);
        const std::string final = folder.Path("final");
        std::thread([ready, final] {
            tSignalsHeld held;
            [[maybe_unused]] auto told = ::write(ready, "r", 1);
            // The signal comes now, to the other thread; the move still happens, whole.
            std::this_thread::sleep_for(300ms);
            temp.Close();
            if (temp.MoveTo(final) != 0)
                ::_exit(1);
        }).detach();
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"final"});
    EXPECT_EQ(test::ReadFileText(folder.Path("final")), "whole");
}

} // namespace
} // namespace kx7l
