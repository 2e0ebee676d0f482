#include "tcp_channel.h"

#include "common/dialog_seam.h"
#include "common/stop_request.h"
#include "common/wait_ms.h"

#include <array>
#include <cerrno>

namespace kx7l {
namespace {

// The request as it goes on the wire: its first usLength bytes.
std::span<const std::uint8_t> WireBytes(const tTcpCommand& request, std::array<std::uint8_t, kTcpCommandSize>& out)
{
    return std::span<const std::uint8_t>(out.data(), EncodeCommand(request, out));
}

tTcpFailure FailureOf(tConnectResult result)
{
    switch (result)
    {
    case tConnectResult::Connected:
        return tTcpFailure::None;
    case tConnectResult::Refused:
        return tTcpFailure::Refused;
    case tConnectResult::TimedOut:
        return tTcpFailure::ConnectTimedOut;
    case tConnectResult::Unreachable:
        return tTcpFailure::Unreachable;
    case tConnectResult::BadAddress:
        return tTcpFailure::BadAddress;
    case tConnectResult::Failed:
        return tTcpFailure::ConnectFailed;
    case tConnectResult::QueryFailed:
        return tTcpFailure::QueryFailed;
    }
    return tTcpFailure::ConnectFailed;
}

// A connect that did not succeed; a stop request that ended its wait counts as Stopped.
tTcpResult ConnectFailureResult(const tConnectOutcome& connect, unsigned timeoutMs)
{
    if (StopRequested())
        return {tTcpFailure::Stopped};
    tTcpResult result{FailureOf(connect.eResult), connect.iErrno};
    if (result.eFailure == tTcpFailure::ConnectTimedOut)
        result.uiWaitMs = timeoutMs;
    return result;
}

// The connection failed while the reply came in: a full buffer means the reply was longer than any
// reply can be, anything else that the module closed or reset the connection.
tTcpFailure LostReplyFailure(tTcpReplyAssembler& assembler)
{
    return assembler.FreeSpace().empty() ? tTcpFailure::ReplyTooLong : tTcpFailure::ClosedByPeer;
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

tTcpResult TcpTransact(tTcpChannelPage& page, const std::string& prefix, const std::string& address,
                       const tTcpCommand& request, tTcpReply* replyOut)
{
    if (!HasAuthToken(request))
    {
        ShowSystemError(address + "  " + kNoTokenMessage);
        return {tTcpFailure::NoToken};
    }
    // POSIX sockets need no library start; the steps that start and stop one have no counterpart.
    tSocket socket = OpenTcpSocket();
    if (!socket.IsOpen())
    {
        const int error = errno;
        ShowSystemError(address + "  创建Socket套接字失败！");
        return {tTcpFailure::NoSocket, error};
    }
    const int connectTimeout = NormaliseConnectTimeout(page);
    const tConnectOutcome connect = ConnectWithin(socket, address, page.usPort, static_cast<unsigned>(connectTimeout));
    if (connect.eResult == tConnectResult::QueryFailed)
        ShowSystemError(address + "  调用getsockopt失败！");
    if (connect.eResult != tConnectResult::Connected)
        return ConnectFailureResult(connect, static_cast<unsigned>(connectTimeout)); // otherwise silent

    const std::string logText = prefix + PadRight(address, 20);
    auto fail = [&](tTcpResult why) {
        socket.Close();
        WaitMs(100);
        return why;
    };

    SetExchangeOptions(socket);
    const unsigned waitMs = page.uiTransactReplyMs;
    std::array<std::uint8_t, kTcpCommandSize> wire{};
    // A module that stopped reading gets as long to take the request as it would get to answer.
    switch (SendRequest(socket, WireBytes(request, wire), DeadlineAfter(waitMs)))
    {
    case tSendEnd::Stopped:
        return fail({tTcpFailure::Stopped});
    case tSendEnd::TimedOut:
        ShowSystemError(address + kSendTimeoutText);
        return fail({tTcpFailure::SendTimedOut, 0, 0, waitMs});
    case tSendEnd::Sent:
    case tSendEnd::Failed: // the receive below reports the broken connection
        break;
    }
    NormaliseReplyTimeout(page); // kept in step with the page; this exchange has its own wait

    tTcpReply reply{};
    tTcpReplyAssembler assembler(reply);
    assembler.Clear();
    switch (ReceiveUntil(socket, assembler, DeadlineAfter(waitMs)))
    {
    case tReceiveEnd::Stopped:
        return fail({tTcpFailure::Stopped}); // the tool is ending: no box, nothing more to wait for
    case tReceiveEnd::NothingPending:
    case tReceiveEnd::ReceiveFailed:
        ShowSystemError(address + "  接收数据时连接断开！");
        return fail({LostReplyFailure(assembler)});
    case tReceiveEnd::TimedOut:
        ShowSystemError(address + "  接收数据超时！");
        return fail({tTcpFailure::ReplyTimedOut, 0, 0, waitMs});
    case tReceiveEnd::Complete:
        break;
    }
    const std::uint16_t command = request.usCommand.Get();
    switch (CheckReply(reply, assembler.Fill(), command))
    {
    case tReplyCheck::DeviceStatus:
        LogDeviceError(page, logText, reply.ulStatus.Get());
        return fail({tTcpFailure::DeviceStatus, 0, reply.ulStatus.Get()});
    case tReplyCheck::Short:
        page.AddLog(logText + ShortReplyText(assembler.Fill(), MinimumReplyLength(command)));
        return fail({tTcpFailure::ShortReply});
    case tReplyCheck::Accepted:
        break;
    }
    if (replyOut)
        *replyOut = reply;
    socket.Close();
    WaitMs(100);
    return {};
}

tSocket TcpConnect(tTcpChannelPage& page, const std::string& address, std::uint16_t port, int attempts,
                   tTcpResult* failure)
{
    auto failed = [failure](tTcpResult why) {
        if (failure)
            *failure = why;
        return tSocket{};
    };
    tSocket socket = OpenTcpSocket();
    if (!socket.IsOpen())
    {
        const int error = errno;
        ShowSystemError(address + "  创建Socket套接字失败！");
        return failed({tTcpFailure::NoSocket, error});
    }
    tTcpResult last{tTcpFailure::ConnectFailed};
    for (int attempt = 1; attempt <= attempts && !StopRequested(); ++attempt)
    {
        const bool lastAttempt = attempt == attempts;
        if (attempt > 1)
        {
            socket = OpenTcpSocket();
            if (!socket.IsOpen())
            {
                const int error = errno;
                ShowSystemError(address + "  创建Socket套接字失败！");
                return failed({tTcpFailure::NoSocket, error});
            }
        }
        const int timeout = NormaliseConnectTimeout(page);
        const tConnectOutcome connect = ConnectWithin(socket, address, port, static_cast<unsigned>(timeout));
        switch (connect.eResult)
        {
        case tConnectResult::Connected:
            return socket;
        case tConnectResult::QueryFailed:
            socket.Close();
            page.AddLog(address + "  调用getsockopt失败！" + (lastAttempt ? "" : "重试"));
            return failed(ConnectFailureResult(connect, static_cast<unsigned>(timeout)));
        case tConnectResult::Refused:
        case tConnectResult::TimedOut:
        case tConnectResult::Unreachable:
        case tConnectResult::BadAddress:
        case tConnectResult::Failed:
            last = ConnectFailureResult(connect, static_cast<unsigned>(timeout));
            if (StopRequested())
                break;
            // One line for every way a connect fails, as the log has always shown it.
            page.AddLog(address + "  连接超时！" + (lastAttempt ? "" : "重试A"));
            WaitMs(100);
            break;
        }
    }
    socket.Close();
    return failed(StopRequested() ? tTcpResult{tTcpFailure::Stopped} : last);
}

tTcpResult TcpExchange(tTcpChannelPage& page, tSocket& socket, const std::string& prefix, int attempts,
                       const tTcpCommand& request)
{
    if (!socket.IsOpen())
        return {tTcpFailure::NotConnected};
    if (!HasAuthToken(request))
    {
        page.AddLog(prefix + "  " + kNoTokenMessage);
        socket.Close();
        return {tTcpFailure::NoToken};
    }
    std::array<std::uint8_t, kTcpCommandSize> wire{};
    const std::span<const std::uint8_t> bytes = WireBytes(request, wire);
    const std::uint16_t command = request.usCommand.Get();
    std::string pendingLog;
    tTcpResult last{tTcpFailure::NotConnected};
    tTcpReply reply{};
    tTcpReplyAssembler assembler(reply);
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        SetExchangeOptions(socket);
        const unsigned waitMs = ExchangeReplyWaitMs(NormaliseReplyTimeout(page));
        // A module that stopped reading gets as long to take the frame as it would get to answer
        // it, and then fails the exchange as a late reply does.
        const tSendEnd sent = SendRequest(socket, bytes, DeadlineAfter(waitMs));
        if (sent == tSendEnd::TimedOut)
        {
            page.AddLog(prefix + kSendTimeoutText);
            socket.Close();
            return {tTcpFailure::SendTimedOut, 0, 0, waitMs};
        }
        assembler.Clear();
        const tReceiveEnd end =
            sent == tSendEnd::Stopped ? tReceiveEnd::Stopped : ReceiveUntil(socket, assembler, DeadlineAfter(waitMs));
        if (end == tReceiveEnd::Stopped)
        {
            socket.Close();
            return {tTcpFailure::Stopped};
        }
        if (end == tReceiveEnd::TimedOut)
        {
            page.AddLog(prefix + "  接收数据超时！");
            socket.Close();
            return {tTcpFailure::ReplyTimedOut, 0, 0, waitMs};
        }
        if (end == tReceiveEnd::NothingPending || end == tReceiveEnd::ReceiveFailed)
        {
            // Logged only if a later attempt gets a device status; a lost connection on its own
            // shows up as the operation failing.
            pendingLog = prefix + "  接收数据时连接断开！";
            last = {LostReplyFailure(assembler)};
            continue;
        }
        switch (CheckReply(reply, assembler.Fill(), command))
        {
        case tReplyCheck::Accepted:
            return {};
        case tReplyCheck::DeviceStatus:
            LogDeviceError(page, pendingLog, reply.ulStatus.Get());
            last = {tTcpFailure::DeviceStatus, 0, reply.ulStatus.Get()};
            break;
        case tReplyCheck::Short:
            // Like a device status: what the module meant is unknown, so the request goes again.
            page.AddLog(prefix + ShortReplyText(assembler.Fill(), MinimumReplyLength(command)));
            last = {tTcpFailure::ShortReply};
            break;
        }
    }
    socket.Close();
    return last;
}

} // namespace kx7l
