#include "tcp_parallel_search.h"

#include "common/ansi_text.h"
#include "common/dialog_seam.h"
#include "common/dotted_address.h"
#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "model/parameter_texts.h"
#include "tcp_channel.h"
#include "tcp_result.h"
#include "tcp_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace kx7l {
namespace {

using tClock = std::chrono::steady_clock;

constexpr auto kPauseAfterFailedAttempt = std::chrono::milliseconds(20);
constexpr auto kPauseAfterQueryFailure = std::chrono::milliseconds(10);
// A progress line each time this many more addresses are done.
constexpr std::size_t kProgressEvery = 256;
// The longest the search works between two turns of the window's events: a round over 64 probes
// can log a hundred lines, which a window takes its time to show.
constexpr auto kLongestSlice = std::chrono::milliseconds(10);

enum class tStage
{
    Connecting, // waiting for the connection attempt to complete (writable)
    Pausing,    // between two connection attempts
    Sending,    // the read request is going out
    Receiving,  // collecting the reply
    Done,
};

// How one address ended, kept until every address before it has been done too.
struct tAddressResult
{
    bool bDone = false;
    bool bCommitted = false;  // stored (and listed) or noted in the outcome
    bool bRefused = false;    // status 1: the credentials are not the module's
    bool bUnreadable = false; // connected but gave no record
    std::string sWhy;         // unreadable: why, in words
    bool bTimedOut = false;   // no answer to the last connection attempt, or no reply in time
    std::unique_ptr<tModuleInfo> module;
};

// One address being probed: its socket, where it is in the probe, and its own reply buffer.
struct tProbeSlot
{
    std::size_t uiIndex = 0; // in the address list
    std::uint32_t ulAddress = 0;
    std::string sAddress;     // dotted
    std::string sAddressText; // padded to 22
    std::string sLinePrefix;  // "<last number>. " padded to 5, then "IP地址: "
    tStage eStage = tStage::Connecting;
    int iAttempt = 0; // connection attempts made for the current probe
    int iRetries = 0; // re-probes after the module dropped the connection
    tSocket socket;
    tClock::time_point deadline;
    std::size_t uiSent = 0;
    tTcpReply reply{};
    tTcpReplyAssembler assembler{reply};
};

class tParallelRun
{
public:
    tParallelRun(tAppState& state, tSubnetSearchPage& page, const std::vector<std::uint32_t>& addresses, int inFlight,
                 int maxRetries, bool listAsAnswered)
        : m_state(state), m_page(page), m_addresses(addresses), m_inFlight(std::clamp(inFlight, 1, kMaxInFlight)),
          m_maxRetries(maxRetries), m_bListAsAnswered(listAsAnswered), m_results(addresses.size())
    {
        // The request goes out as it stood when the search started.
        m_wireLength = EncodeCommand(state.g_sTcpRequest, m_wire);
    }

    tSubnetSearchOutcome Run();

private:
    void StartAddress(tProbeSlot& slot);
    void StartAttempt(tProbeSlot& slot);
    void AttemptFailed(tProbeSlot& slot, std::chrono::milliseconds pause, bool timedOut = false);
    void Unreadable(tProbeSlot& slot, const std::string& why);
    void Connected(tProbeSlot& slot);
    void Send(tProbeSlot& slot);
    void Receive(tProbeSlot& slot);
    void Dropped(tProbeSlot& slot);
    void ReplyTimedOut(tProbeSlot& slot);
    void Finish(tProbeSlot& slot);
    void Advance(tProbeSlot& slot, short revents, tClock::time_point now);
    void StartMoreProbes();
    bool InFlight(std::uint32_t address) const;
    // Stores and lists the done results in list order; at the end also past addresses that were
    // never finished. False when the table is full (the search ends early).
    bool Commit(bool atEnd);
    // Stores and lists the result of address `index`, or notes why it has no module; false when
    // the table is full.
    bool CommitResult(std::size_t index);
    void EndEarly();
    std::string Line(const tProbeSlot& slot) const { return slot.sLinePrefix + slot.sAddressText; }
    // The log lines of a slice go to the page together, just before the window's events run: one
    // append per turn instead of one per line keeps each turn short when thousands of addresses
    // each leave a line.
    void Log(const std::string& line);
    void FlushLog();
    // Lets the window's events through when the search has worked for kLongestSlice since they
    // last ran. Nothing a click can do then touches the round: the page is locked for the search,
    // and a stop click only clears g_bSearching, which the next round looks at.
    void KeepWindowLive();

    tAppState& m_state;
    tSubnetSearchPage& m_page;
    const std::vector<std::uint32_t>& m_addresses;
    const int m_inFlight;
    const int m_maxRetries;
    const bool m_bListAsAnswered;
    bool m_bTableFull = false;
    std::array<std::uint8_t, kTcpCommandSize> m_wire{};
    std::size_t m_wireLength = 0;
    std::vector<tAddressResult> m_results;
    std::vector<std::unique_ptr<tProbeSlot>> m_slots;
    std::size_t m_next = 0;      // the next address to start
    std::size_t m_committed = 0; // results before this one are in the table
    std::size_t m_done = 0;
    std::size_t m_nextProgress = kProgressEvery; // the done count of the next progress line
    bool m_bNoSocket = false;
    tClock::time_point m_lastPump = tClock::now();
    tSubnetSearchOutcome m_outcome;
    std::vector<std::string> m_pendingLog;
};

bool tParallelRun::InFlight(std::uint32_t address) const
{
    return std::ranges::any_of(m_slots, [address](const auto& s) { return s->ulAddress == address; });
}

void tParallelRun::StartAddress(tProbeSlot& slot)
{
    if (BoxNumber(m_page.BoxText(tTcpBox::Edit58)) < 2)
        m_page.SetBoxText(tTcpBox::Edit58, "2");
    slot.iAttempt = 0;
    StartAttempt(slot);
}

void tParallelRun::StartAttempt(tProbeSlot& slot)
{
    // Edit58 is read again before every attempt, as the walk does.
    if (slot.iAttempt >= BoxNumber(m_page.BoxText(tTcpBox::Edit58)))
    {
        Finish(slot);
        return;
    }
    ++slot.iAttempt;
    slot.socket = OpenTcpSocket();
    if (!slot.socket.IsOpen())
    {
        FlushLog();
        ShowSystemError("  创建Socket套接字失败！");
        m_bNoSocket = true;
        Finish(slot);
        return;
    }
    slot.eStage = tStage::Connecting;
    slot.deadline = tClock::now() + std::chrono::milliseconds(NormaliseConnectTimeout(m_page));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_page.usPort);
    to.sin_addr.s_addr = htonl(slot.ulAddress);
    if (::connect(slot.socket.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
        AttemptFailed(slot, kPauseAfterFailedAttempt);
}

void tParallelRun::AttemptFailed(tProbeSlot& slot, std::chrono::milliseconds pause, bool timedOut)
{
    m_results[slot.uiIndex].bTimedOut = timedOut;
    slot.socket.Close();
    if (pause == kPauseAfterFailedAttempt)
        Log(slot.sAddressText + " timeout");
    if (slot.iAttempt >= BoxNumber(m_page.BoxText(tTcpBox::Edit58)))
    {
        // The pause only spaces attempts; after the last one there is nothing to space.
        Finish(slot);
        return;
    }
    slot.eStage = tStage::Pausing;
    slot.deadline = tClock::now() + pause;
}

void tParallelRun::Connected(tProbeSlot& slot)
{
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(slot.socket.Fd(), SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
    {
        Log(slot.sAddressText + "  调用getsockopt函数失败！");
        AttemptFailed(slot, kPauseAfterQueryFailure);
        return;
    }
    if (pending != 0) // refused: no connection
    {
        AttemptFailed(slot, kPauseAfterFailedAttempt);
        return;
    }
    m_results[slot.uiIndex].bTimedOut = false;
    slot.eStage = tStage::Sending;
    slot.uiSent = 0;
    // A module that takes no more of the request gets as long as it would get to answer it.
    slot.deadline = tClock::now() + std::chrono::milliseconds(SearchReplyWaitMs(NormaliseReplyTimeout(m_page)));
    Send(slot);
}

void tParallelRun::Send(tProbeSlot& slot)
{
    while (slot.uiSent < m_wireLength)
    {
        const ssize_t n =
            ::send(slot.socket.Fd(), m_wire.data() + slot.uiSent, m_wireLength - slot.uiSent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return; // the rest when writable again
        if (n <= 0)
            break; // a broken connection: the receive notices it
        slot.uiSent += static_cast<std::size_t>(n);
    }
    const int timeout = NormaliseReplyTimeout(m_page);
    slot.eStage = tStage::Receiving;
    slot.assembler.Clear();
    slot.deadline = tClock::now() + std::chrono::milliseconds(SearchReplyWaitMs(timeout));
}

void tParallelRun::Receive(tProbeSlot& slot)
{
    int pending = 0;
    if (::ioctl(slot.socket.Fd(), FIONREAD, &pending) != 0 || pending <= 0)
    {
        Dropped(slot);
        return;
    }
    const std::span<std::uint8_t> space = slot.assembler.FreeSpace();
    const ssize_t n = ::recv(slot.socket.Fd(), space.data(), space.size(), 0);
    tAddressResult& result = m_results[slot.uiIndex];
    if (n <= 0)
    {
        Unreadable(slot, TcpResultText({tTcpFailure::ClosedByPeer}));
        Log(Line(slot) + "  读模块参数时连接断开！");
        Finish(slot);
        return;
    }
    slot.assembler.Commit(static_cast<std::size_t>(n));
    if (!slot.assembler.IsComplete())
        return;
    switch (CheckReply(slot.reply, slot.assembler.Fill(), CMD_READ_PARAMETERS))
    {
    case tReplyCheck::DeviceStatus:
    {
        const std::uint32_t status = slot.reply.ulStatus.Get();
        if (status == TCP_STATUS_AUTH)
            result.bRefused = true;
        else
            Unreadable(slot, TcpResultText({tTcpFailure::DeviceStatus, 0, status}));
        Log(Line(slot) + DeviceStatusText(status));
        break;
    }
    case tReplyCheck::Short:
        // Nothing short becomes a record: the module is not listed.
        Unreadable(slot, TcpResultText({tTcpFailure::ShortReply}));
        Log(Line(slot) + ShortReplyText(slot.assembler.Fill(), kTcpReadReplyLength));
        break;
    case tReplyCheck::Accepted:
        result.module = std::make_unique<tModuleInfo>(ModuleInfoFromReply(slot.reply));
        Log(Line(slot) + AnsiToUtf8(result.module->sParameters.ucModName));
        break;
    }
    Finish(slot);
}

// The module closed the connection before answering: the address is probed again, as the walk
// does in its next pass, until the retries are used up.
void tParallelRun::Dropped(tProbeSlot& slot)
{
    slot.socket.Close();
    if (m_maxRetries < 0 || slot.iRetries < m_maxRetries)
    {
        ++slot.iRetries;
        Log(Line(slot) + kSearchRetryLog);
        StartAddress(slot);
        return;
    }
    Unreadable(slot, SearchGiveUpReason(slot.iRetries));
    Log(Line(slot) + SearchGiveUpText(slot.iRetries));
    Finish(slot);
}

void tParallelRun::Unreadable(tProbeSlot& slot, const std::string& why)
{
    m_results[slot.uiIndex].bUnreadable = true;
    m_results[slot.uiIndex].sWhy = why;
}

void tParallelRun::ReplyTimedOut(tProbeSlot& slot)
{
    const auto waitMs = SearchReplyWaitMs(NormaliseReplyTimeout(m_page));
    Unreadable(slot, TcpResultText({tTcpFailure::ReplyTimedOut, 0, 0, waitMs}));
    m_results[slot.uiIndex].bTimedOut = true;
    Log(slot.sAddressText + "  读模块参数超时！");
    Finish(slot);
}

void tParallelRun::Finish(tProbeSlot& slot)
{
    slot.socket.Close();
    slot.eStage = tStage::Done;
    m_results[slot.uiIndex].bDone = true;
    ++m_done;
    if (m_bListAsAnswered && !m_bTableFull && !CommitResult(slot.uiIndex))
        m_bTableFull = true;
}

namespace {

// Readiness right now, without waiting; error and hang-up count (the next call reports them).
bool ReadyNow(int fd, short events)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (events | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

} // namespace

void tParallelRun::Advance(tProbeSlot& slot, short revents, tClock::time_point now)
{
    // The round's poll may be older than the deadline it is judged against: the window's events
    // can keep the search away for a while. What the system completed meanwhile still counts.
    const auto readyAtDeadline = [&](short events) {
        return revents != 0 || (now >= slot.deadline && ReadyNow(slot.socket.Fd(), events));
    };
    switch (slot.eStage)
    {
    case tStage::Connecting:
        if (readyAtDeadline(POLLOUT))
            Connected(slot);
        else if (now >= slot.deadline)
            AttemptFailed(slot, kPauseAfterFailedAttempt, /*timedOut=*/true);
        break;
    case tStage::Pausing:
        if (now >= slot.deadline)
            StartAttempt(slot);
        break;
    case tStage::Sending:
        if (revents != 0)
            Send(slot);
        else if (now >= slot.deadline)
            ReplyTimedOut(slot);
        break;
    case tStage::Receiving:
        if (readyAtDeadline(POLLIN))
            Receive(slot);
        else if (now >= slot.deadline)
            ReplyTimedOut(slot);
        break;
    case tStage::Done:
        break;
    }
}

void tParallelRun::StartMoreProbes()
{
    while (!m_bNoSocket && m_slots.size() < static_cast<std::size_t>(m_inFlight) && m_next < m_addresses.size())
    {
        const std::uint32_t address = m_addresses[m_next];
        // A segment listed twice: its second probe of an address waits for the first.
        if (InFlight(address))
            return;
        auto slot = std::make_unique<tProbeSlot>();
        slot->uiIndex = m_next++;
        slot->ulAddress = address;
        slot->sAddress = DottedAddress(address);
        slot->sAddressText = PadRight(slot->sAddress, 22);
        slot->sLinePrefix = PadRight(std::to_string(address & 0xFF) + ". ", 5) + "IP地址: ";
        m_slots.push_back(std::move(slot));
        StartAddress(*m_slots.back());
        KeepWindowLive();
    }
}

bool tParallelRun::Commit(bool atEnd)
{
    for (; m_committed < m_results.size(); ++m_committed)
    {
        const tAddressResult& result = m_results[m_committed];
        if (!result.bDone)
        {
            if (!atEnd)
                return true;
            continue;
        }
        if (!result.bCommitted && !CommitResult(m_committed))
            return false;
    }
    return true;
}

bool tParallelRun::CommitResult(std::size_t index)
{
    tAddressResult& result = m_results[index];
    result.bCommitted = true;
    const std::string address = DottedAddress(m_addresses[index]);
    auto addOnce = [&](std::vector<std::string>& list) {
        if (std::ranges::find(list, address) == list.end())
            list.push_back(address);
    };
    ++m_outcome.uiProbed;
    m_outcome.uiTimedOut += result.bTimedOut ? 1 : 0;
    if (result.bRefused)
        addOnce(m_outcome.refusedCredentials);
    if (result.bUnreadable)
    {
        addOnce(m_outcome.unreadable);
        m_outcome.unreadableWhy.emplace(address, result.sWhy);
    }
    if (!result.module)
        return true;
    if (m_state.g_uiTcpModuleCount >= kMaxModules)
    {
        FlushLog();
        Dialogs().ShowMessage(kSystemCaption, "支持模块数量超出限制！", tMessageIcon::None);
        return false;
    }
    (*m_state.g_sTcpModules)[m_state.g_uiTcpModuleCount] = *result.module;
    result.module.reset();
    m_outcome.foundAt.push_back(address);
    m_page.AddModuleRow(m_state.g_uiTcpModuleCount);
    ++m_state.g_uiTcpModuleCount;
    return true;
}

void tParallelRun::Log(const std::string& line) { m_pendingLog.push_back(line); }

void tParallelRun::FlushLog()
{
    if (m_pendingLog.empty())
        return;
    m_page.AddLogLines(m_pendingLog);
    m_pendingLog.clear();
}

void tParallelRun::KeepWindowLive()
{
    if (tClock::now() - m_lastPump < kLongestSlice)
        return;
    FlushLog();
    WaitMs(0);
    m_lastPump = tClock::now();
}

void tParallelRun::EndEarly()
{
    FlushLog();
    m_slots.clear(); // closes every socket
    m_state.g_bSearching = false;
    m_page.SetSearchCaption(kSearchCaptionIdle);
}

tSubnetSearchOutcome tParallelRun::Run()
{
    Log(ParallelSearchStartText(m_addresses.size(), m_inFlight));
    std::vector<pollfd> fds;
    while (m_state.g_bSearching && !StopRequested())
    {
        StartMoreProbes();
        if (m_done >= m_nextProgress && m_next < m_addresses.size())
        {
            Log("已探测 " + std::to_string(m_done) + "/" + std::to_string(m_addresses.size()) + " 个地址，同时探测 " +
                std::to_string(m_slots.size()) + " 个");
            m_nextProgress += kProgressEvery;
        }
        if (m_bNoSocket)
        {
            EndEarly();
            return m_outcome;
        }
        if (m_slots.empty())
            break;
        fds.clear();
        for (const auto& slot : m_slots)
        {
            const short events = slot->eStage == tStage::Receiving ? POLLIN
                                 : slot->eStage == tStage::Pausing ? 0
                                                                   : POLLOUT;
            fds.push_back({slot->socket.Fd(), events, 0});
        }
        if (::poll(fds.data(), fds.size(), 0) < 0 && errno != EINTR)
            break;
        const auto now = tClock::now();
        for (std::size_t i = 0; i < fds.size(); ++i)
        {
            Advance(*m_slots[i], fds[i].revents, now);
            KeepWindowLive();
        }
        std::erase_if(m_slots, [](const auto& s) { return s->eStage == tStage::Done; });
        if (m_bTableFull || !Commit(false))
        {
            EndEarly();
            return m_outcome;
        }
        FlushLog();
        WaitMs(1);
        m_lastPump = tClock::now();
    }
    // Stopped or through: no socket stays open, and what was found is kept.
    m_slots.clear();
    if (StopRequested())
    {
        EndEarly();
        return m_outcome;
    }
    if (!Commit(true))
    {
        EndEarly();
        return m_outcome;
    }
    Log(kSearchDoneLog);
    FlushLog();
    ShowSystemInfo(SearchSummaryText(m_state.g_uiTcpModuleCount, false));
    m_state.g_bSearching = false;
    m_page.SetSearchCaption(kSearchCaptionIdle);
    return m_outcome;
}

} // namespace

std::vector<std::uint32_t> SegmentAddresses(std::uint32_t address)
{
    std::vector<std::uint32_t> out;
    out.reserve(256);
    for (std::uint32_t last = 0; last <= 255; ++last)
        out.push_back((address & 0xFFFFFF00u) | last);
    return out;
}

std::string ParallelSearchStartText(std::size_t addresses, int inFlight)
{
    return "快速搜索：共 " + std::to_string(addresses) + " 个地址，同时探测 " +
           std::to_string(std::clamp(inFlight, 1, kMaxInFlight)) + " 个";
}

tSubnetSearchOutcome RunParallelSearch(tAppState& state, tSubnetSearchPage& page,
                                       const std::vector<std::uint32_t>& addresses, int inFlight, int maxRetries,
                                       bool listAsAnswered)
{
    tParallelRun run(state, page, addresses, inFlight, maxRetries, listAsAnswered);
    return run.Run();
}

} // namespace kx7l
