#pragma once
// Reading a file that the user named: only a regular file is ever read. A FIFO without a writer
// would block open() for ever, a device may never end (or act on being opened: a serial port
// raises its control lines), and a folder or a socket holds no bytes to send. The path is looked
// at first, so nothing but a regular file is even opened; it is then opened without blocking and
// the open file itself is checked, so a path swapped between the look and the open is refused
// too. At most a given number of bytes is read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kx7l {

// What a path names, as far as reading it is concerned.
enum class tFileKind
{
    Regular,
    Folder,
    Fifo,
    Socket,
    CharDevice,
    BlockDevice,
    Link, // only when links are not followed
    Other,
};

enum class tFileFault
{
    None,
    Open,       // the system refused to open it (iErrno): missing, no permission, ...
    NotRegular, // it is something else than a regular file (eKind)
    Read,       // a read failed (iErrno)
};

// Why a file could not be read.
struct tFileProblem
{
    tFileFault eFault = tFileFault::None;
    tFileKind eKind = tFileKind::Regular;
    int iErrno = 0;

    explicit operator bool() const { return eFault != tFileFault::None; }
    // For the command line: "is a FIFO, not a regular file", or the system's words.
    std::string Reason() const;
    // For the window: "是管道（FIFO），不是普通文件", or the system's words.
    std::string ReasonText() const;
};

// What a file of the mode `st_mode` is.
tFileKind FileKindOf(unsigned mode);

// Chinese words for what a non-regular path is ("是文件夹", "是管道（FIFO）", ...).
std::string FileKindText(tFileKind kind);

enum class tLinks
{
    Follow,   // a path the user typed or picked: a link to a file is that file
    NoFollow, // a path found by a scan: a link put in a file's place later is refused
};

// A regular file open for reading; closes itself.
class tRegularFile
{
public:
    tRegularFile() = default;
    ~tRegularFile() { Close(); }
    tRegularFile(const tRegularFile&) = delete;
    tRegularFile& operator=(const tRegularFile&) = delete;

    // Empty on success.
    tFileProblem Open(const std::string& path, tLinks links = tLinks::Follow);
    bool IsOpen() const { return m_fd >= 0; }
    // The length when it was opened.
    std::uint64_t Size() const { return m_size; }
    // The next bytes into `buffer`: how many (0 at the end), or -1 with errno set on a read error.
    long Read(std::span<std::uint8_t> buffer);
    void Close();

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

struct tFileBytes
{
    tFileProblem problem;
    std::vector<std::uint8_t> bytes; // at most the limit
    std::uint64_t ulSize = 0;        // the file's length when it was opened
    bool bLonger = false;            // more bytes followed the limit

    explicit operator bool() const { return !problem; }
};

// The first `limit` bytes of the regular file at `path` (links followed), and whether more follow.
tFileBytes ReadRegularFile(const std::string& path, std::size_t limit);

// For the few files that may well be pipes (a list of addresses, a secret, given as `<(command)`):
// opens `path` for reading without waiting in open() for a FIFO's writer, then makes reads block
// as usual, so a FIFO that nobody writes to reads as empty instead of holding the command. The
// descriptor, or -1 with errno set.
int OpenWithoutWaiting(const std::string& path);

} // namespace kx7l
