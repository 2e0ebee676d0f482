#include "tcp_channel.h"

#include "common/dialog_seam.h"
#include "common/stop_request.h"
#include "common/wait_ms.h"

#include <array>

namespace kx7l {
namespace {

// The request as it goes on the wire: its first usLength bytes.
std::span<const std::uint8_t> WireBytes(const tTcpCommand& request, std::array<std::uint8_t, kTcpCommandSize>& out)
{
    return std::span<const std::uint8_t>(out.data(), EncodeCommand(request, out));
}

} // namespace

void LogDeviceError(tTcpChannelPage& page, const std::string& line, std::uint32_t status)
{
    page.AddLog(line + DeviceStatusText(status));
}

std::string PadRight(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

bool TcpTransact(tTcpChannelPage& page, const std::string& prefix, const std::string& address,
                 const tTcpCommand& request, tTcpReply* replyOut)
{
    // POSIX sockets need no library start; the steps that start and stop one have no counterpart.
    tSocket socket = OpenTcpSocket();
    if (!socket.IsOpen())
    {
        ShowSystemError(address + "  创建Socket套接字失败！");
        return false;
    }
    const int connectTimeout = NormaliseConnectTimeout(page);
    switch (ConnectWithin(socket, address, page.usPort, static_cast<unsigned>(connectTimeout)))
    {
    case tConnectResult::NotConnected:
        return false;
    case tConnectResult::QueryFailed:
        ShowSystemError(address + "  调用getsockopt失败！");
        return false;
    case tConnectResult::Connected:
        break;
    }

    const std::string logText = prefix + PadRight(address, 20);
    auto fail = [&] {
        socket.Close();
        WaitMs(100);
        return false;
    };

    SetExchangeOptions(socket);
    std::array<std::uint8_t, kTcpCommandSize> wire{};
    SendRequest(socket, WireBytes(request, wire));
    NormaliseReplyTimeout(page); // kept in step with the page; this exchange has its own fixed wait

    tTcpReply reply{};
    tTcpReplyAssembler assembler(reply);
    assembler.Clear();
    const std::uint16_t command = request.usCommand.Get();
    for (int poll = 0; poll < kTransactReplyPolls; ++poll)
    {
        if (StopRequested())
            return fail(); // the tool is ending: no box, nothing more to wait for
        const tPollResult r = PollReceive(socket, assembler);
        if (r == tPollResult::NothingPending || r == tPollResult::ReceiveFailed)
        {
            ShowSystemError(address + "  接收数据时连接断开！");
            return fail();
        }
        if (!assembler.IsComplete())
            continue;
        switch (CheckReply(reply, assembler.Fill(), command))
        {
        case tReplyCheck::DeviceStatus:
            LogDeviceError(page, logText, reply.ulStatus.Get());
            return fail();
        case tReplyCheck::Short:
            page.AddLog(logText + ShortReplyText(assembler.Fill(), MinimumReplyLength(command)));
            return fail();
        case tReplyCheck::Accepted:
            break;
        }
        if (replyOut)
            *replyOut = reply;
        socket.Close();
        WaitMs(100);
        return true;
    }
    ShowSystemError(address + "  接收数据超时！");
    return fail();
}

tSocket TcpConnect(tTcpChannelPage& page, const std::string& address, std::uint16_t port, int attempts)
{
    tSocket socket = OpenTcpSocket();
    if (!socket.IsOpen())
    {
        ShowSystemError(address + "  创建Socket套接字失败！");
        return {};
    }
    for (int attempt = 1; attempt <= attempts && !StopRequested(); ++attempt)
    {
        const bool last = attempt == attempts;
        if (attempt > 1)
        {
            socket = OpenTcpSocket();
            if (!socket.IsOpen())
            {
                ShowSystemError(address + "  创建Socket套接字失败！");
                return {};
            }
        }
        const int timeout = NormaliseConnectTimeout(page);
        switch (ConnectWithin(socket, address, port, static_cast<unsigned>(timeout)))
        {
        case tConnectResult::Connected:
            return socket;
        case tConnectResult::QueryFailed:
            socket.Close();
            page.AddLog(address + "  调用getsockopt失败！" + (last ? "" : "重试"));
            return {};
        case tConnectResult::NotConnected:
            if (StopRequested())
                break;
            page.AddLog(address + "  连接超时！" + (last ? "" : "重试A"));
            WaitMs(100);
            break;
        }
    }
    socket.Close();
    return {};
}

bool TcpExchange(tTcpChannelPage& page, tSocket& socket, const std::string& prefix, int attempts,
                 const tTcpCommand& request)
{
    if (!socket.IsOpen())
        return false;
    std::array<std::uint8_t, kTcpCommandSize> wire{};
    const std::span<const std::uint8_t> bytes = WireBytes(request, wire);
    std::string pendingLog;
    tTcpReply reply{};
    tTcpReplyAssembler assembler(reply);
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        SetExchangeOptions(socket);
        SendRequest(socket, bytes);
        const int timeout = NormaliseReplyTimeout(page);
        assembler.Clear();
        const int polls = timeout / 2 + 2;
        bool nextAttempt = false;
        for (int poll = 0; poll < polls && !nextAttempt; ++poll)
        {
            if (StopRequested())
            {
                socket.Close();
                return false;
            }
            const tPollResult r = PollReceive(socket, assembler);
            if (r == tPollResult::NothingPending || r == tPollResult::ReceiveFailed)
            {
                // Logged only if a later attempt gets a device status; a lost connection on its
                // own shows up as the operation failing.
                pendingLog = prefix + "  接收数据时连接断开！";
                nextAttempt = true;
            }
            else if (assembler.IsComplete())
            {
                switch (CheckReply(reply, assembler.Fill(), request.usCommand.Get()))
                {
                case tReplyCheck::Accepted:
                    return true;
                case tReplyCheck::DeviceStatus:
                    LogDeviceError(page, pendingLog, reply.ulStatus.Get());
                    break;
                case tReplyCheck::Short:
                    // Like a device status: what the module meant is unknown, so the request goes again.
                    page.AddLog(prefix + ShortReplyText(assembler.Fill(), MinimumReplyLength(request.usCommand.Get())));
                    break;
                }
                nextAttempt = true;
            }
        }
        if (!nextAttempt)
        {
            page.AddLog(prefix + "  接收数据超时！");
            socket.Close();
            return false;
        }
    }
    socket.Close();
    return false;
}

} // namespace kx7l
