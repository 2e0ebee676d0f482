#pragma once
// Our temporary files: what a save or an image build writes before it moves the result into
// place. Three things keep them from being left behind:
//
// - the object removes its file when it goes, unless the file was moved into place;
// - every one is noted in a small process-wide table while it exists, and the handlers installed
//   by InstallTemporaryCleanupOnSignals remove the noted files before SIGINT, SIGTERM or SIGHUP
//   end the process (the table is read without locks or allocation, so a signal handler may);
// - its name says whose it is (".kx7l-<kind>-<pid>@<host>-<unique>"), so that the next run in the
//   folder can remove those of a process that no longer exists (one killed by SIGKILL, say).
//
// Commits that must not be cut in two hold the signals for their few system calls
// (tSignalsHeld): a signal that arrives meanwhile ends the process right after.
#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>

namespace kx7l {

class tTemporaryFile
{
public:
    tTemporaryFile() = default;
    ~tTemporaryFile() { Remove(); }
    tTemporaryFile(const tTemporaryFile&) = delete;
    tTemporaryFile& operator=(const tTemporaryFile&) = delete;

    // Makes a new file of `kind` ("save", "web", ...) in `folder`, open for writing, with the
    // permission bits `mode` (less the umask). 0, or the system's error number.
    int Create(const std::string& folder, const std::string& kind, mode_t mode);
    // Gives the existing file `existing` a second name: a temporary of `kind` in `folder` (the
    // same file system), so removing it leaves `existing` as it is. 0, or the system's error number
    // (file systems without hard links refuse).
    int LinkTo(const std::string& existing, const std::string& folder, const std::string& kind);
    // The open descriptor (-1 once closed) and the file's path.
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    // Closes the descriptor: 0, or the system's error number.
    int Close();
    // Moves the file over `target` (same folder or file system); from then on it is not ours to
    // remove. 0, or the system's error number.
    int MoveTo(const std::string& target);
    // Closes and removes the file, if it is still ours.
    void Remove();

private:
    int m_fd = -1;
    int m_slot = -1;
    std::string m_path;
};

// Who made a temporary file, from its name.
struct tTemporaryOwner
{
    pid_t pid = 0;
    std::string sHost;
};

// The owner of the file named `name` (no folder) when it is a temporary of `kind`.
std::optional<tTemporaryOwner> TemporaryOwner(const std::string& name, const std::string& kind);

// True only when the owner was a process of this machine and no such process exists now.
bool OwnerIsGone(const tTemporaryOwner& owner);

// Removes the temporaries of `kind` in `folder` whose owner is gone, except the names in `keep`.
// Files of live processes, of other machines, and every other name are left alone.
void RemoveStaleTemporaries(const std::string& folder, const std::string& kind, const std::set<std::string>& keep = {});

// Removes the noted temporaries and ends the process by `signal`, as its default action would.
// Safe in a signal handler.
[[noreturn]] void EndProcessBySignal(int signal);

// Handlers for SIGINT, SIGTERM and SIGHUP that end the process through EndProcessBySignal. A
// program that catches one of them for itself calls EndProcessBySignal when it gives up.
void InstallTemporaryCleanupOnSignals();

// Holds SIGINT, SIGTERM and SIGHUP for a few system calls that must run together: on this
// thread they wait until the object goes, and a handler that runs meanwhile on another thread
// waits for it before removing anything.
class tSignalsHeld
{
public:
    tSignalsHeld();
    ~tSignalsHeld();
    tSignalsHeld(const tSignalsHeld&) = delete;
    tSignalsHeld& operator=(const tSignalsHeld&) = delete;

private:
    sigset_t m_previous{};
};

} // namespace kx7l
