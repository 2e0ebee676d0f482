#include "temporary_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kx7l {
namespace {

// The table of noted temporaries. A slot goes Free → Writing (its owner copies the path in) →
// Noted → Free again when the owner is done with it, or → Removing when a handler takes it; a
// handler touches only Noted slots, so it never reads a path half written.
enum : int
{
    kFree,
    kWriting,
    kNoted,
    kRemoving,
};

constexpr int kSlots = 32;
constexpr std::size_t kPathBytes = 4096;

struct tSlot
{
    std::atomic<int> state{kFree};
    char path[kPathBytes];
};

static_assert(std::atomic<int>::is_always_lock_free, "the table is read inside signal handlers");

tSlot g_slots[kSlots];
// Threads inside a tSignalsHeld section, and whether a handler has begun to end the process.
// Both are sequentially consistent: either the section sees the end coming and stays out, or the
// handler sees the section and waits for it.
std::atomic<int> g_held{0};
std::atomic<bool> g_ending{false};

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Pause(long nanoseconds)
{
    timespec t{0, nanoseconds};
    ::nanosleep(&t, nullptr);
}

// Waits for the end of the process (a handler on another thread is ending it).
[[noreturn]] void WaitForTheEnd()
{
    for (;;)
        Pause(10'000'000);
}

int Note(const std::string& path)
{
    if (path.size() >= kPathBytes)
        return -1;
    if (g_ending.load())
        WaitForTheEnd();
    for (int i = 0; i < kSlots; ++i)
    {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kWriting))
            continue;
        std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
        g_slots[i].state.store(kNoted);
        return i;
    }
    return -1; // a full table: the file is still removed by its owner and by the next run
}

void Forget(int slot)
{
    if (slot < 0)
        return;
    int expected = kNoted;
    if (!g_slots[slot].state.compare_exchange_strong(expected, kFree))
        WaitForTheEnd(); // a handler is removing it and ends the process
}

std::string ThisHost()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    std::string host;
    for (const char* p = name; *p != '\0' && host.size() < 64; ++p)
    {
        const char c = *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        host += plain ? c : '_';
    }
    return host;
}

std::string Prefix(const std::string& kind) { return ".kx7l-" + kind + "-"; }

std::string UniquePart()
{
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    std::uint64_t value = counter.fetch_add(0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(std::time(nullptr));
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    for (int i = 0; i < 8; ++i)
    {
        text += kDigits[value % 36];
        value /= 36;
    }
    return text;
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

extern "C" void EndBySignal(int signal) { EndProcessBySignal(signal); }

// Makes a temporary of `kind` in `folder` through `make` (which creates the file at the path it
// is given and returns -1 with errno set on failure), trying new names while one is taken.
template <typename tMake>
int MakeTemporary(const std::string& folder, const std::string& kind, std::string& pathOut, int& slotOut, tMake make)
{
    const std::string stem = folder + "/" + Prefix(kind) + std::to_string(::getpid()) + "@" + ThisHost() + "-";
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string path = stem + UniquePart();
        // Noted before it exists: a signal right after it is made still finds it.
        const int slot = Note(path);
        if (make(path) >= 0)
        {
            pathOut = path;
            slotOut = slot;
            return 0;
        }
        const int error = errno;
        Forget(slot);
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

} // namespace

int tTemporaryFile::Create(const std::string& folder, const std::string& kind, mode_t mode)
{
    Remove();
    return MakeTemporary(folder, kind, m_path, m_slot, [this, mode](const std::string& path) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        return m_fd;
    });
}

int tTemporaryFile::LinkTo(const std::string& existing, const std::string& folder, const std::string& kind)
{
    Remove();
    return MakeTemporary(folder, kind, m_path, m_slot,
                         [&existing](const std::string& path) { return ::link(existing.c_str(), path.c_str()); });
}

int tTemporaryFile::Close()
{
    if (m_fd < 0)
        return 0;
    const int result = ::close(m_fd);
    m_fd = -1;
    return result == 0 ? 0 : errno;
}

int tTemporaryFile::MoveTo(const std::string& target)
{
    if (m_path.empty())
        return ENOENT;
    if (::rename(m_path.c_str(), target.c_str()) != 0)
        return errno;
    Forget(m_slot);
    m_slot = -1;
    m_path.clear();
    return 0;
}

void tTemporaryFile::Remove()
{
    Close();
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    Forget(m_slot);
    m_slot = -1;
    m_path.clear();
}

std::optional<tTemporaryOwner> TemporaryOwner(const std::string& name, const std::string& kind)
{
    const std::string prefix = Prefix(kind);
    if (name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::size_t at = name.find('@', prefix.size());
    const std::size_t dash = name.rfind('-');
    if (at == std::string::npos || at == prefix.size() || at > prefix.size() + 9 || dash == std::string::npos ||
        dash <= at + 1 || dash + 1 == name.size())
        return std::nullopt;
    pid_t pid = 0;
    for (std::size_t i = prefix.size(); i < at; ++i)
    {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        pid = pid * 10 + (name[i] - '0');
    }
    for (std::size_t i = dash + 1; i < name.size(); ++i)
        if (!IsAlnum(name[i]))
            return std::nullopt;
    if (pid <= 0)
        return std::nullopt;
    return tTemporaryOwner{pid, name.substr(at + 1, dash - at - 1)};
}

bool OwnerIsGone(const tTemporaryOwner& owner)
{
    // Another machine's process (a shared folder) cannot be asked: its files stay.
    if (owner.sHost != ThisHost() || owner.pid == ::getpid())
        return false;
    return ::kill(owner.pid, 0) != 0 && errno == ESRCH;
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& kind, const std::set<std::string>& keep)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        const auto owner = TemporaryOwner(name, kind);
        if (!owner || keep.contains(name) || !OwnerIsGone(*owner))
            continue;
        struct stat st
        {
        };
        const std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

void EndProcessBySignal(int signal)
{
    g_ending.store(true);
    // A commit under way on another thread ends first (it is a few system calls); a bound keeps a
    // hung file system from holding the process for ever.
    for (int waited = 0; g_held.load() > 0 && waited < 5000; ++waited)
        Pause(1'000'000);
    for (tSlot& slot : g_slots)
    {
        int expected = kNoted;
        if (slot.state.compare_exchange_strong(expected, kRemoving))
            ::unlink(slot.path);
    }
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::raise(signal);
    // Inside a handler the signal is held until it returns; let it through now.
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + signal);
}

void InstallTemporaryCleanupOnSignals()
{
    for (const int signal : kCleanupSignals)
    {
        struct sigaction old
        {
        };
        // A signal the process was started to ignore (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = EndBySignal;
        sigemptyset(&action.sa_mask);
        for (const int other : kCleanupSignals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
}

tSignalsHeld::tSignalsHeld()
{
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kCleanupSignals)
        sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &m_previous);
    g_held.fetch_add(1);
    if (g_ending.load())
    {
        g_held.fetch_sub(1);
        WaitForTheEnd();
    }
}

tSignalsHeld::~tSignalsHeld()
{
    g_held.fetch_sub(1);
    // A signal that came meanwhile is delivered here.
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

} // namespace kx7l
