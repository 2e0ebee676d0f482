#include "subnet_search.h"

#include "common/ansi_text.h"
#include "common/dialog_seam.h"
#include "common/display_text.h"
#include "common/dotted_address.h"
#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "tcp_channel.h"
#include "tcp_parallel_search.h"
#include "tcp_result.h"
#include "tcp_socket.h"

#include <algorithm>
#include <array>

namespace kx7l {
namespace {

constexpr std::array<tTcpBox, 4> kAddressBoxes = {tTcpBox::Edit52, tTcpBox::Edit53, tTcpBox::Edit54, tTcpBox::Edit55};

enum class tSearchMode
{
    PcSegments,    // the /24 segment of every address of the PC
    TypedSegment,  // CheckBox11: the segment in Edit52..Edit54
    LockedAddress, // CheckBox9: the address in Edit52..Edit55, 256 times
};

// What the walk probes, taken from the page once when the search starts. The event loop runs in
// every wait, and a click on a list row writes that module's stored address into the boxes: read
// again on every pass, they would send the rest of the walk to the module's network.
struct tSearchPlan
{
    tSearchMode eMode = tSearchMode::PcSegments;
    std::array<std::string, 4> boxes; // the texts of Edit52..Edit55 at the start
};

tSearchPlan TakePlan(tSubnetSearchPage& page)
{
    tSearchPlan plan;
    if (page.IsChecked(tTcpCheck::CheckBox11))
        plan.eMode = tSearchMode::TypedSegment;
    else if (page.IsChecked(tTcpCheck::CheckBox9))
        plan.eMode = tSearchMode::LockedAddress;
    for (std::size_t i = 0; i < kAddressBoxes.size(); ++i)
        plan.boxes[i] = page.BoxText(kAddressBoxes[i]);
    return plan;
}

enum class tProbeEnd
{
    Next,  // go on with the next pass
    Retry, // the module dropped the connection before answering: probe the address again
    Early, // the search ends without its summary (no socket, full table, stop request)
};

struct tProbe
{
    std::string sAddress;     // the four numbers joined with "."
    std::string sAddressText; // padded to 22
    std::string sLinePrefix;  // "<pass>. " padded to 5, then "IP地址: "
};

void AddOnce(std::vector<std::string>& addresses, const std::string& address)
{
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
        addresses.push_back(address);
}

// A module that took the connection and gave no record, and why.
void AddUnreadable(tSubnetSearchOutcome& outcome, const std::string& address, const tTcpResult& why)
{
    AddOnce(outcome.unreadable, address);
    outcome.unreadableWhy.emplace(address, TcpResultText(why));
}

// One search from its start to its end.
class tSearchRun
{
public:
    tSearchRun(tAppState& state, tSubnetSearchPage& page, const tSubnetSearchOptions& options)
        : m_state(state), m_page(page), m_options(options), m_plan(TakePlan(page))
    {
    }

    tSubnetSearchOutcome Run();
    // The addresses the fast search probes: the typed segment, or the segment of every PC address
    // in turn; nothing for the locked mode, which is walked one probe at a time.
    std::vector<std::uint32_t> FastSearchAddresses() const;
    bool ProbesOneAddress() const { return Locked(); }

private:
    bool Locked() const { return m_plan.eMode == tSearchMode::LockedAddress; }
    tProbe ChooseAddress(int pass, std::uint32_t localAddress);
    tSocket Connect(const tProbe& probe, bool& early, bool& timedOut);
    tProbeEnd ReadModule(tSocket& socket, const tProbe& probe);
    tProbeEnd WalkSegment(std::uint32_t localAddress);
    void EndEarly();

    tAppState& m_state;
    tSubnetSearchPage& m_page;
    const tSubnetSearchOptions m_options;
    const tSearchPlan m_plan;
    tSubnetSearchOutcome m_outcome;
};

tProbe tSearchRun::ChooseAddress(int pass, std::uint32_t localAddress)
{
    std::array<std::string, 4> numbers = m_plan.boxes;
    if (m_plan.eMode == tSearchMode::PcSegments)
        for (int i = 0; i < 3; ++i)
            numbers[static_cast<std::size_t>(i)] = std::to_string((localAddress >> (24 - 8 * i)) & 0xFF);
    if (m_plan.eMode != tSearchMode::LockedAddress)
        numbers[3] = std::to_string(pass);
    // The boxes show the address being probed, also after a click has written another one into them.
    for (std::size_t i = 0; i < kAddressBoxes.size(); ++i)
        if (m_page.BoxText(kAddressBoxes[i]) != numbers[i])
            m_page.SetBoxText(kAddressBoxes[i], numbers[i]);

    tProbe probe;
    probe.sAddress = numbers[0] + "." + numbers[1] + "." + numbers[2] + "." + numbers[3];
    probe.sAddressText = PadRight(probe.sAddress, 22);
    probe.sLinePrefix = PadRight(std::to_string(pass) + ". ", 5) + "IP地址: ";
    return probe;
}

// Connects within Edit58 attempts; an open socket on success. `early` is set when no socket could
// be made at all, or a stop was requested; `timedOut` when the last attempt got no answer in time.
tSocket tSearchRun::Connect(const tProbe& probe, bool& early, bool& timedOut)
{
    for (int attempt = 1; attempt <= BoxNumber(m_page.BoxText(tTcpBox::Edit58)); ++attempt)
    {
        tSocket socket = OpenTcpSocket();
        if (!socket.IsOpen())
        {
            ShowSystemError("  创建Socket套接字失败！");
            early = true;
            return {};
        }
        const int timeout = NormaliseConnectTimeout(m_page);
        const tConnectOutcome connect =
            ConnectWithin(socket, probe.sAddress, m_page.usPort, static_cast<unsigned>(timeout));
        if (StopRequested())
        {
            early = true;
            return {};
        }
        timedOut = connect.eResult == tConnectResult::TimedOut;
        switch (connect.eResult)
        {
        case tConnectResult::Connected:
            return socket;
        case tConnectResult::Refused:
        case tConnectResult::TimedOut:
        case tConnectResult::Unreachable:
        case tConnectResult::BadAddress:
        case tConnectResult::Failed:
            // Every way a connect fails is the same line here, as the log has always shown it.
            socket.Close();
            if (Locked())
            {
                m_page.AddLog(probe.sLinePrefix + probe.sAddressText + "------------------连接超时");
                WaitMs(100);
            }
            else
            {
                m_page.AddLog(probe.sAddressText + " timeout");
                WaitMs(20);
            }
            break;
        case tConnectResult::QueryFailed:
            socket.Close();
            ShowSystemError(probe.sAddressText + "  调用getsockopt函数失败！");
            WaitMs(10);
            break;
        }
    }
    return {};
}

// Sends the read request on a made connection and takes in the answer.
tProbeEnd tSearchRun::ReadModule(tSocket& socket, const tProbe& probe)
{
    std::array<std::uint8_t, kTcpCommandSize> wire{};
    const std::size_t length = EncodeCommand(m_state.g_sTcpRequest, wire);
    const int timeout = NormaliseReplyTimeout(m_page);
    const unsigned waitMs = SearchReplyWaitMs(timeout);
    // A module that takes no more of the request in time gets no longer to answer it: the
    // receive that follows then ends as a reply timeout.
    const tSendEnd sent =
        SendRequest(socket, std::span<const std::uint8_t>(wire.data(), length), DeadlineAfter(waitMs));

    tTcpReplyAssembler assembler(m_state.g_sTcpReply);
    assembler.Clear();
    const std::string line = probe.sLinePrefix + probe.sAddressText;
    const tDeadline deadline = sent == tSendEnd::TimedOut ? tChannelClock::now() : DeadlineAfter(waitMs);
    switch (sent == tSendEnd::Stopped ? tReceiveEnd::Stopped : ReceiveUntil(socket, assembler, deadline))
    {
    case tReceiveEnd::Stopped:
        return tProbeEnd::Early;
    case tReceiveEnd::NothingPending:
        return tProbeEnd::Retry;
    case tReceiveEnd::ReceiveFailed:
        AddUnreadable(m_outcome, probe.sAddress, {tTcpFailure::ClosedByPeer});
        ShowSystemError(line + "  读模块参数时连接断开！");
        return tProbeEnd::Next;
    case tReceiveEnd::TimedOut:
        AddUnreadable(m_outcome, probe.sAddress, {tTcpFailure::ReplyTimedOut, 0, 0, waitMs});
        ++m_outcome.uiTimedOut;
        ShowSystemError(probe.sAddressText + "  读模块参数超时！");
        return tProbeEnd::Next;
    case tReceiveEnd::Complete:
        break;
    }
    switch (CheckReply(m_state.g_sTcpReply, assembler.Fill(), CMD_READ_PARAMETERS))
    {
    case tReplyCheck::DeviceStatus:
    {
        const std::uint32_t status = m_state.g_sTcpReply.ulStatus.Get();
        if (status == TCP_STATUS_AUTH)
            AddOnce(m_outcome.refusedCredentials, probe.sAddress);
        else
            AddUnreadable(m_outcome, probe.sAddress, {tTcpFailure::DeviceStatus, 0, status});
        LogDeviceError(m_page, line, status);
        return tProbeEnd::Next;
    }
    case tReplyCheck::Short:
        // Nothing short becomes a record: the module is not listed.
        AddUnreadable(m_outcome, probe.sAddress, {tTcpFailure::ShortReply});
        m_page.AddLog(line + ShortReplyText(assembler.Fill(), kTcpReadReplyLength));
        return tProbeEnd::Next;
    case tReplyCheck::Accepted:
        break;
    }
    if (m_state.g_uiTcpModuleCount >= kMaxModules)
    {
        Dialogs().ShowMessage(kSystemCaption, "支持模块数量超出限制！", tMessageIcon::None);
        return tProbeEnd::Early;
    }
    tModuleInfo& module = (*m_state.g_sTcpModules)[m_state.g_uiTcpModuleCount];
    module = ModuleInfoFromReply(m_state.g_sTcpReply);
    m_page.AddLog(line + EscapeControls(AnsiToUtf8(module.sParameters.ucModName)));
    m_outcome.foundAt.push_back(probe.sAddress);
    m_page.AddModuleRow(m_state.g_uiTcpModuleCount);
    ++m_state.g_uiTcpModuleCount;
    return tProbeEnd::Next;
}

// Walks the 256 passes of one local address; Early when the search must end at once.
tProbeEnd tSearchRun::WalkSegment(std::uint32_t localAddress)
{
    int retries = 0; // of the address being probed
    for (int pass = 0; pass <= 255 && m_state.g_bSearching; ++pass)
    {
        if (StopRequested())
            return tProbeEnd::Early;
        const tProbe probe = ChooseAddress(pass, localAddress);
        WaitMs(1);
        if (BoxNumber(m_page.BoxText(tTcpBox::Edit58)) < 2)
            m_page.SetBoxText(tTcpBox::Edit58, "2");

        bool early = false;
        bool timedOut = false;
        tSocket socket = Connect(probe, early, timedOut);
        if (early)
            return tProbeEnd::Early;
        if (!socket.IsOpen())
        {
            ++m_outcome.uiProbed;
            m_outcome.uiTimedOut += timedOut ? 1 : 0;
            retries = 0;
            continue;
        }
        const tProbeEnd end = ReadModule(socket, probe);
        if (end == tProbeEnd::Early)
            return tProbeEnd::Early;
        if (end == tProbeEnd::Next)
            ++m_outcome.uiProbed;
        if (end == tProbeEnd::Retry && (m_options.iMaxRetries < 0 || retries < m_options.iMaxRetries))
        {
            // The same address again in the next pass.
            ++retries;
            --pass;
            m_page.AddLog(probe.sLinePrefix + probe.sAddressText + kSearchRetryLog);
        }
        else
        {
            if (end == tProbeEnd::Retry)
            {
                ++m_outcome.uiProbed;
                AddOnce(m_outcome.unreadable, probe.sAddress);
                m_outcome.unreadableWhy.emplace(probe.sAddress, SearchGiveUpReason(retries));
                m_page.AddLog(probe.sLinePrefix + probe.sAddressText + SearchGiveUpText(retries));
            }
            retries = 0;
        }
        socket.Close();
        if (Locked())
            WaitMs(120);
    }
    return tProbeEnd::Next;
}

void tSearchRun::EndEarly()
{
    m_state.g_bSearching = false;
    m_page.SetSearchCaption(kSearchCaptionIdle);
}

tSubnetSearchOutcome tSearchRun::Run()
{
    const bool fixedRange = m_plan.eMode != tSearchMode::PcSegments;
    // The address list may be refilled by a stop click while we walk it, so it is read by index.
    for (std::size_t i = 0; m_state.g_bSearching; ++i)
    {
        // A typed segment or a locked address needs no address of the PC, so those modes walk
        // their range once even on a machine without a usable interface.
        const bool haveEntry = i < m_state.g_pLocalAddresses.size();
        if (!haveEntry && !(fixedRange && i == 0))
            break;
        const std::uint32_t local = haveEntry ? m_state.g_pLocalAddresses[i] : 0;
        if (WalkSegment(local) == tProbeEnd::Early)
        {
            EndEarly();
            return m_outcome;
        }
        if (fixedRange)
            break;
    }
    if (StopRequested())
    {
        EndEarly();
        return m_outcome;
    }
    m_page.AddLog(kSearchDoneLog);
    ShowSystemInfo(SearchSummaryText(m_state.g_uiTcpModuleCount, Locked()));
    m_state.g_bSearching = false;
    m_page.SetSearchCaption(kSearchCaptionIdle);
    return m_outcome;
}

std::vector<std::uint32_t> tSearchRun::FastSearchAddresses() const
{
    std::vector<std::uint32_t> addresses;
    if (m_plan.eMode == tSearchMode::LockedAddress)
        return addresses;
    if (!m_options.addresses.empty())
        return m_options.addresses;
    if (m_plan.eMode == tSearchMode::TypedSegment)
    {
        const auto typed = ParseDottedAddress(m_plan.boxes[0] + "." + m_plan.boxes[1] + "." + m_plan.boxes[2] + ".0");
        return typed ? SegmentAddresses(*typed) : addresses;
    }
    for (const std::uint32_t local : m_state.g_pLocalAddresses)
        for (const std::uint32_t address : SegmentAddresses(local))
            addresses.push_back(address);
    return addresses;
}

} // namespace

std::string SearchGiveUpReason(int retries)
{
    return "the module closed every connection before answering; given up after " + std::to_string(retries) +
           (retries == 1 ? " retry" : " retries");
}

std::string SearchGiveUpText(int retries)
{
    return "  接收数据时连接出现异常,已重试" + std::to_string(retries) + "次,放弃该地址！";
}

std::string SearchSummaryText(unsigned count, bool locked)
{
    if (locked && count != 0 && count != 256)
        return "搜索到 " + std::to_string(count) +
               " 个模块, 有搜索失败的情况, "
               "请增加连接超时时间(如50ms)，增加连接重试次数(如5次)，再搜一次试试。或许用户已中止搜索";
    return "搜索到 " + std::to_string(count) + " 个模块。";
}

tSubnetSearchOutcome SubnetSearchClick(tAppState& state, tSubnetSearchPage& page,
                                       const tLocalAddressSource& localAddresses, const tSubnetSearchOptions& options)
{
    state.g_sTcpRequest = tTcpCommand{};
    const bool tokenFits =
        BuildAuthToken(state.g_sTcpRequest, page.BoxText(tTcpBox::Edit49), page.BoxText(tTcpBox::Edit48));
    state.g_sTcpRequest.usCommand.Set(CMD_READ_PARAMETERS);
    state.g_sTcpRequest.usLength.Set(kTcpPlainCommandLength);

    state.g_pLocalAddresses.clear();
    if (localAddresses)
        state.g_pLocalAddresses = localAddresses();

    if (state.g_bSearching)
    {
        state.g_bSearching = false;
        page.SetSearchCaption(kSearchCaptionIdle);
        return {};
    }

    // Credentials that do not fit the request would go out as no token at all: every module would
    // seem to refuse them. Nothing is probed.
    if (!tokenFits)
    {
        ShowSystemError(kNoTokenMessage);
        return {};
    }

    // What the walk probes is decided here, before anything has run.
    tSearchRun run(state, page, options);
    state.g_uiTcpModuleCount = 0;
    page.ClearLog();
    page.ClearRows();
    state.g_bSearching = true;
    page.SetSearchCaption(kSearchCaptionRunning);
    std::fill(state.g_sTcpModules->begin(), state.g_sTcpModules->end(), tModuleInfo{});
    if (options.iInFlight > 0 && !run.ProbesOneAddress())
        return RunParallelSearch(state, page, run.FastSearchAddresses(), options.iInFlight, options.iMaxRetries,
                                 options.bListAsAnswered);
    return run.Run();
}

} // namespace kx7l
