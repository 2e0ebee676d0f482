#include "subnet_search.h"

#include "common/ansi_text.h"
#include "common/dialog_seam.h"
#include "common/display_text.h"
#include "common/wait_ms.h"
#include "tcp_channel.h"
#include "tcp_socket.h"

#include <algorithm>

namespace kx7l {
namespace {

enum class tProbeEnd
{
    Next,  // go on with the next pass
    Early, // the search ends without its summary (no socket, full table)
};

struct tProbe
{
    std::string sAddress;     // the four boxes joined with "."
    std::string sAddressText; // padded to 22
    std::string sLinePrefix;  // "<pass>. " padded to 5, then "IP地址: "
};

tProbe ChooseAddress(tSubnetSearchPage& page, int pass, std::uint32_t localAddress)
{
    if (page.IsChecked(tTcpCheck::CheckBox11))
        page.SetBoxText(tTcpBox::Edit55, std::to_string(pass));
    else if (!page.IsChecked(tTcpCheck::CheckBox9))
    {
        page.SetBoxText(tTcpBox::Edit52, std::to_string((localAddress >> 24) & 0xFF));
        page.SetBoxText(tTcpBox::Edit53, std::to_string((localAddress >> 16) & 0xFF));
        page.SetBoxText(tTcpBox::Edit54, std::to_string((localAddress >> 8) & 0xFF));
        page.SetBoxText(tTcpBox::Edit55, std::to_string(pass));
    }
    tProbe probe;
    probe.sAddress = page.BoxText(tTcpBox::Edit52) + "." + page.BoxText(tTcpBox::Edit53) + "." +
                     page.BoxText(tTcpBox::Edit54) + "." + page.BoxText(tTcpBox::Edit55);
    probe.sAddressText = PadRight(probe.sAddress, 22);
    probe.sLinePrefix = PadRight(std::to_string(pass) + ". ", 5) + "IP地址: ";
    return probe;
}

// Connects within Edit58 attempts; an open socket on success. `early` is set when no socket could
// be made at all.
tSocket Connect(tSubnetSearchPage& page, const tProbe& probe, bool& early)
{
    const bool locked = page.IsChecked(tTcpCheck::CheckBox9);
    for (int attempt = 1; attempt <= BoxNumber(page.BoxText(tTcpBox::Edit58)); ++attempt)
    {
        tSocket socket = OpenTcpSocket();
        if (!socket.IsOpen())
        {
            ShowSystemError("  创建Socket套接字失败！");
            early = true;
            return {};
        }
        const int timeout = NormaliseConnectTimeout(page);
        switch (ConnectWithin(socket, probe.sAddress, page.usPort, static_cast<unsigned>(timeout)))
        {
        case tConnectResult::Connected:
            return socket;
        case tConnectResult::NotConnected:
            socket.Close();
            if (locked)
            {
                page.AddLog(probe.sLinePrefix + probe.sAddressText + "------------------连接超时");
                WaitMs(100);
            }
            else
            {
                page.AddLog(probe.sAddressText + " timeout");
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

// Sends the read request on a made connection and takes in the answer. May lower `pass` so the
// same address is probed again.
tProbeEnd ReadModule(tAppState& state, tSubnetSearchPage& page, tSocket& socket, const tProbe& probe, int& pass)
{
    std::array<std::uint8_t, kTcpCommandSize> wire{};
    const std::size_t length = EncodeCommand(state.g_sTcpRequest, wire);
    SendRequest(socket, std::span<const std::uint8_t>(wire.data(), length));
    const int timeout = NormaliseReplyTimeout(page);

    tTcpReplyAssembler assembler(state.g_sTcpReply);
    assembler.Clear();
    const int polls = timeout / 2 + 1;
    for (int poll = 0; poll < polls; ++poll)
    {
        const tPollResult r = PollReceive(socket, assembler);
        if (r == tPollResult::NothingPending)
        {
            --pass;
            page.AddLog(probe.sLinePrefix + probe.sAddressText + "  接收数据时连接出现异常,重试！");
            return tProbeEnd::Next;
        }
        if (r == tPollResult::ReceiveFailed)
        {
            ShowSystemError(probe.sLinePrefix + probe.sAddressText + "  读模块参数时连接断开！");
            return tProbeEnd::Next;
        }
        if (!assembler.IsComplete())
            continue;
        const std::uint32_t status = state.g_sTcpReply.ulStatus.Get();
        if (status != TCP_STATUS_OK)
        {
            LogDeviceError(page, probe.sLinePrefix + probe.sAddressText, status);
            return tProbeEnd::Next;
        }
        if (state.g_uiTcpModuleCount >= kMaxModules)
        {
            Dialogs().ShowMessage(kSystemCaption, "支持模块数量超出限制！", tMessageIcon::None);
            return tProbeEnd::Early;
        }
        tModuleInfo& module = (*state.g_sTcpModules)[state.g_uiTcpModuleCount];
        module = ModuleInfoFromReply(state.g_sTcpReply);
        page.AddLog(probe.sLinePrefix + probe.sAddressText + EscapeControls(AnsiToUtf8(module.sParameters.ucModName)));
        page.AddModuleRow(state.g_uiTcpModuleCount);
        ++state.g_uiTcpModuleCount;
        return tProbeEnd::Next;
    }
    ShowSystemError(probe.sAddressText + "  读模块参数超时！");
    return tProbeEnd::Next;
}

// Walks the 256 passes of one local address; Early when the search must end at once.
tProbeEnd WalkSegment(tAppState& state, tSubnetSearchPage& page, std::uint32_t localAddress)
{
    for (int pass = 0; pass <= 255 && state.g_bSearching; ++pass)
    {
        const tProbe probe = ChooseAddress(page, pass, localAddress);
        WaitMs(1);
        if (BoxNumber(page.BoxText(tTcpBox::Edit58)) < 2)
            page.SetBoxText(tTcpBox::Edit58, "2");

        bool early = false;
        tSocket socket = Connect(page, probe, early);
        if (early)
            return tProbeEnd::Early;
        if (!socket.IsOpen())
            continue;
        if (ReadModule(state, page, socket, probe, pass) == tProbeEnd::Early)
            return tProbeEnd::Early;
        socket.Close();
        if (page.IsChecked(tTcpCheck::CheckBox9))
            WaitMs(120);
    }
    return tProbeEnd::Next;
}

void RunSearch(tAppState& state, tSubnetSearchPage& page)
{
    // The address list may be refilled by a stop click while we walk it, so it is read by index.
    for (std::size_t i = 0; state.g_bSearching; ++i)
    {
        const bool fixedRange = page.IsChecked(tTcpCheck::CheckBox9) || page.IsChecked(tTcpCheck::CheckBox11);
        // A typed segment or a locked address needs no address of the PC, so those modes walk
        // their range once even on a machine without a usable interface.
        const bool haveEntry = i < state.g_pLocalAddresses.size();
        if (!haveEntry && !(fixedRange && i == 0))
            break;
        const std::uint32_t local = haveEntry ? state.g_pLocalAddresses[i] : 0;
        if (WalkSegment(state, page, local) == tProbeEnd::Early)
        {
            state.g_bSearching = false;
            page.SetSearchCaption(kSearchCaptionIdle);
            return;
        }
        if (page.IsChecked(tTcpCheck::CheckBox9) || page.IsChecked(tTcpCheck::CheckBox11))
            break;
    }
    page.AddLog(kSearchDoneLog);
    ShowSystemInfo(SearchSummaryText(state.g_uiTcpModuleCount, page.IsChecked(tTcpCheck::CheckBox9)));
    state.g_bSearching = false;
    page.SetSearchCaption(kSearchCaptionIdle);
}

} // namespace

std::string SearchSummaryText(unsigned count, bool locked)
{
    if (locked && count != 0 && count != 256)
        return "搜索到 " + std::to_string(count) +
               " 个模块, 有搜索失败的情况, "
               "请增加连接超时时间(如50ms)，增加连接重试次数(如5次)，再搜一次试试。或许用户已中止搜索";
    return "搜索到 " + std::to_string(count) + " 个模块。";
}

void SubnetSearchClick(tAppState& state, tSubnetSearchPage& page, const tLocalAddressSource& localAddresses)
{
    state.g_sTcpRequest = tTcpCommand{};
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
        return;
    }

    state.g_uiTcpModuleCount = 0;
    page.ClearLog();
    page.ClearRows();
    state.g_bSearching = true;
    page.SetSearchCaption(kSearchCaptionRunning);
    std::fill(state.g_sTcpModules->begin(), state.g_sTcpModules->end(), tModuleInfo{});
    RunSearch(state, page);
}

} // namespace kx7l
