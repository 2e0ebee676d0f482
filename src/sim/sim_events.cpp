#include "sim_events.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx7l::sim {
namespace {

using namespace std::chrono_literals;

constexpr auto kFinalFlush = 1s;

sigset_t PipeSignal()
{
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGPIPE);
    return set;
}

std::string Line(const nlohmann::ordered_json& event)
{
    std::string line = event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    line.push_back('\n');
    return line;
}

} // namespace

tEventWriter::tEventWriter(int fd, std::size_t maxQueuedBytes) : m_fd(fd), m_maxQueuedBytes(maxQueuedBytes)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0)
    {
        if (S_ISSOCK(info.st_mode))
            m_eMode = tMode::Send;
        else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))
        {
            // A descriptor of our own on the same pipe or terminal, so non-blocking writes change
            // nothing for the other processes that share the inherited one (a shell, a tee).
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            const int own = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (own >= 0)
            {
                m_fd = own;
                m_bOwnFd = true;
            }
            else if (errno == ENXIO)
                m_bBroken = true; // a FIFO without a reader: every line would be lost anyway
            else
                m_eMode = tMode::PollFirst; // no /proc: small writes, each only when there is room
        }
    }
    m_thread = std::thread([this] { Run(); });
}

tEventWriter::~tEventWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
        m_deadline = std::chrono::steady_clock::now() + kFinalFlush;
    }
    m_changed.notify_all();
    m_thread.join();
    if (m_bOwnFd)
        ::close(m_fd);
}

void tEventWriter::Write(const nlohmann::ordered_json& event)
{
    std::string line = Line(event);
    {
        std::lock_guard lock(m_mutex);
        auto fits = [&](std::size_t more) {
            return !m_bBroken && m_queue.size() + m_inFlightBytes + more <= m_maxQueuedBytes;
        };
        if (m_unreported > 0)
        {
            const std::string note = Line({{"event", "dropped"}, {"count", m_unreported}});
            if (!fits(note.size() + line.size()))
            {
                ++m_dropped;
                ++m_unreported;
                return;
            }
            m_queue += note;
            m_unreported = 0;
        }
        if (!fits(line.size()))
        {
            ++m_dropped;
            ++m_unreported;
            return;
        }
        m_queue += line;
    }
    m_changed.notify_all();
}

std::uint64_t tEventWriter::DroppedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void tEventWriter::Run()
{
    // A reader that goes away must end the writing, not the process: with SIGPIPE held back in
    // this thread a write to a pipe without a reader fails with EPIPE instead.
    const sigset_t pipeSignal = PipeSignal();
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    for (;;)
    {
        std::string bytes;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_bStopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping with everything written
            bytes.swap(m_queue);
            m_inFlightBytes = bytes.size();
        }
        const bool written = WriteAll(bytes);
        std::lock_guard lock(m_mutex);
        m_inFlightBytes = 0;
        if (!written)
        {
            // Lines that never got out count as dropped like the ones refused at the queue.
            const auto lost = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
            m_dropped += lost;
            m_unreported += lost;
            if (m_bStopping)
                return;
        }
    }
}

bool tEventWriter::WriteAll(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = -1;
        errno = EAGAIN;
        if (m_eMode == tMode::Send)
            n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        else if (m_eMode == tMode::Write)
            n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        else if (pollfd room{m_fd, POLLOUT, 0}; ::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT))
            n = ::write(m_fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, PIPE_BUF));
        if (n > 0)
        {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // The reader lags: wait for room, a little at a time so a stop is noticed.
            {
                std::lock_guard lock(m_mutex);
                if (m_bStopping && std::chrono::steady_clock::now() >= m_deadline)
                    return false;
            }
            pollfd room{m_fd, POLLOUT, 0};
            ::poll(&room, 1, 50);
            continue;
        }
        // The reader has gone (EPIPE) or the descriptor failed: nothing more will get out.
        if (n < 0 && errno == EPIPE)
        {
            // Take the SIGPIPE that is now pending for this thread.
            const sigset_t pipeSignal = PipeSignal();
            const timespec now{0, 0};
            ::sigtimedwait(&pipeSignal, nullptr, &now);
        }
        std::lock_guard lock(m_mutex);
        m_bBroken = true;
        return false;
    }
    return true;
}

} // namespace kx7l::sim
