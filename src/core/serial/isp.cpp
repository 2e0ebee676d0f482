/*
 * Keeps every open serial port in one process-wide table keyed by integer handles. Each public
 * call takes its port through tPortUse, which refuses an unknown or busy handle and records the
 * handle as the last used. Framed ISP commands go out through SendFrame, which first drops stale
 * input, and AwaitReply takes the frame whose command carries the reply bit. ISP_SendAndRead sends
 * raw bytes instead and collects the reply until DLE ETX, silence, a full buffer or its deadline.
 * Wait outcomes become negative codes in WaitResult. COM_ACK_NAK names no handle and answers for
 * whichever port the latest call used.
 */
#include "isp.h"

#include "common/byte_order.h"
#include "isp_frame.h"
#include "serial_io.h"
#include "termios_port.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>

namespace kx7l {
namespace {

// One open port. The reader keeps frame bytes between reads and is cleared before each send.
struct tIspPort
{
    std::unique_ptr<tSerialStream> stream;
    // Only sets send deadlines (SendTimeMs); IspAttachStream always overwrites this default.
    std::uint32_t uiBaudRate = 115200;
    std::string sName;
    tIspFrameReader reader;
    bool bBusy = false; // a call on this port is waiting (the pump may bring another one in)
};

// Handles start at 1 and only grow, so a closed handle is never handed out again. std::map keeps
// each tIspPort at one address while others are added, so the pointer a tPortUse holds stays
// valid. Erasing is refused while the port is busy.
struct tIspLibrary
{
    std::map<std::int32_t, tIspPort> ports;
    std::int32_t iNextHandle = 1;
    // Also 0 after its port is closed; no handle is 0, so COM_ACK_NAK then gets ISP_ERR_NO_PORT.
    std::int32_t iLastUsed = 0; // the port COM_ACK_NAK answers for
    std::string sLastOpenError;
    // Reset at the start of every ISP_COM_Open, so an earlier failure's holder is never reported
    // for a later one.
    std::optional<tPortHolder> lastOpenHolder;
};

// A function-local static: one library per process, built on first use.
tIspLibrary& Library()
{
    static tIspLibrary library;
    return library;
}

// Holds a port for the length of one call; a second call on the same port meanwhile is refused.
class tPortUse
{
public:
    // Only a successful take marks the port busy and makes it the last used. A refusal leaves both
    // untouched and is read back through Refusal().
    explicit tPortUse(std::int32_t handle)
    {
        tIspLibrary& library = Library();
        const auto found = library.ports.find(handle);
        if (found == library.ports.end())
        {
            m_result = ISP_ERR_NO_PORT;
            return;
        }
        if (found->second.bBusy)
        {
            m_result = ISP_ERR_BUSY;
            return;
        }
        m_port = &found->second;
        m_port->bBusy = true;
        library.iLastUsed = handle;
    }
    // Clears the mark only when this use set it, so a refused use never frees another call's hold.
    ~tPortUse()
    {
        if (m_port)
            m_port->bBusy = false;
    }
    tPortUse(const tPortUse&) = delete;
    tPortUse& operator=(const tPortUse&) = delete;

    tIspPort* Port() const { return m_port; }
    std::int32_t Refusal() const { return m_result; }

private:
    tIspPort* m_port = nullptr;
    std::int32_t m_result = 0;
};

// Time for `bytes` to leave at the port's baud rate, twice over, plus a second of slack.
unsigned SendTimeMs(const tIspPort& port, std::size_t bytes)
{
    // Ten line bits per byte (8N1 with start and stop bits). Example: 1000 bytes at 115200 gives
    // 10,000,000 / 115200 = 86 ms, then 2 × 86 + 1000 = 1172 ms. The max with 1 guards a zero
    // rate, and the cap keeps it at ten minutes.
    const std::uint64_t lineMs =
        (static_cast<std::uint64_t>(bytes) * 10 * 1000) / std::max<std::uint32_t>(port.uiBaudRate, 1);
    return static_cast<unsigned>(std::min<std::uint64_t>(2 * lineMs + 1000, 600000));
}

// Callers pass only outcomes other than Done. TimedOut, and anything not listed, becomes
// ISP_ERR_TIMEOUT.
std::int32_t WaitResult(tIspPort& port, tSerialWait wait)
{
    switch (wait)
    {
    case tSerialWait::Failed:
        return ISP_ERR_DEVICE;
    case tSerialWait::Stopped:
        // Bytes still queued for the line (the end of a chunk) would go out after the stop.
        port.stream->DiscardOutput();
        return ISP_ERR_STOPPED;
    default:
        return ISP_ERR_TIMEOUT;
    }
}

// Drops what is left of earlier answers, then sends one frame.
std::int32_t SendFrame(tIspPort& port, std::uint8_t command, std::span<const std::uint8_t> payload)
{
    // Without this, a late answer to an earlier call, already read or still queued, could be taken
    // as this command's reply.
    port.stream->DiscardInput();
    port.reader.Clear();
    const std::vector<std::uint8_t> frame = BuildIspFrame(command, payload);
    const tSerialWait sent = WriteAll(*port.stream, frame, tDeadline(SendTimeMs(port, frame.size())));
    return sent == tSerialWait::Done ? 0 : WaitResult(port, sent);
}

// Waits for the frame answering `command`; frames of other commands are late answers to earlier
// calls and are dropped.
std::int32_t AwaitReply(tIspPort& port, std::uint8_t command, unsigned waitMs, tIspFrame& reply)
{
    // A reply's command is the request's with kIspReplyBit set. Frames before the wanted one are
    // consumed and lost.
    const std::uint8_t wanted = command | kIspReplyBit;
    auto take = [&](std::span<const std::uint8_t> bytes) {
        port.reader.Feed(bytes);
        while (auto frame = port.reader.Next())
            if (frame->ucCommand == wanted)
            {
                reply = std::move(*frame);
                return true;
            }
        return false;
    };
    // Frames left in the reader by an earlier read are checked before the line, so an answer
    // already received needs no wait. This matters for COM_ACK_NAK, which sends nothing.
    if (take({}))
        return 0;
    const tSerialWait got = ReadUntil(*port.stream, tDeadline(waitMs), take);
    return got == tSerialWait::Done ? 0 : WaitResult(port, got);
}

// One command whose reply is a status byte; the reply command and status go to `out` when given.
std::int32_t StatusCommand(std::int32_t handle, std::uint8_t command, std::span<const std::uint8_t> payload,
                           unsigned waitMs, std::uint8_t* out)
{
    tPortUse use(handle);
    if (!use.Port())
        return use.Refusal();
    tIspPort& port = *use.Port();
    if (const std::int32_t sent = SendFrame(port, command, payload); sent != 0)
        return sent;
    tIspFrame reply;
    if (const std::int32_t got = AwaitReply(port, command, waitMs, reply); got != 0)
        return got;
    // The module's status byte is itself the result: a refusal comes back as its status code.
    if (reply.payload.empty())
        return ISP_ERR_REPLY;
    if (out)
    {
        out[0] = reply.ucCommand;
        out[1] = reply.payload[0];
    }
    return reply.payload[0];
}

std::int32_t Announce(std::uint8_t command, std::int32_t port, std::uint32_t flashAddress, std::uint32_t length,
                      std::uint32_t crc32, std::uint32_t reserved, std::uint32_t guard, std::uint8_t* scratch)
{
    // Checked before the port is taken, so a bad length sends nothing.
    if (length < 1 || length > kIspChunkSize)
        return ISP_ERR_ARGUMENT;
    // Zero-filled, so any byte no field covers goes out as 0. Fields are little-endian at
    // isp_frame.h's offsets.
    std::array<std::uint8_t, kIspAnnounceSize> payload{};
    WriteLe32(payload, kIspAnnounceAddress, flashAddress);
    WriteLe32(payload, kIspAnnounceLength, length);
    WriteLe32(payload, kIspAnnounceCrc, crc32);
    WriteLe32(payload, kIspAnnounceReserved, reserved);
    WriteLe32(payload, kIspAnnounceGuard, guard);
    return StatusCommand(port, command, payload, kIspReplyWaitMs, scratch);
}

} // namespace

std::int32_t IspAttachStream(std::unique_ptr<tSerialStream> stream, std::uint32_t baudRate, const std::string& name)
{
    tIspLibrary& library = Library();
    // operator[] default-constructs the entry, which is then filled.
    const std::int32_t handle = library.iNextHandle++;
    tIspPort& port = library.ports[handle];
    port.stream = std::move(stream);
    port.uiBaudRate = baudRate;
    port.sName = name;
    // Attaching counts as a use, so COM_ACK_NAK watches a freshly attached port.
    library.iLastUsed = handle;
    return handle;
}

std::int32_t ISP_COM_Open(const char* portName, std::int32_t baudRate)
{
    tIspLibrary& library = Library();
    library.lastOpenHolder.reset();
    if (!portName || baudRate <= 0)
    {
        library.sLastOpenError = "no port name or baud rate";
        return ISP_ERR_OPEN;
    }
    tSerialOpenResult opened = OpenSerialPort(portName, static_cast<std::uint32_t>(baudRate));
    // Recorded even when the open succeeds.
    library.sLastOpenError = opened.sDetail;
    library.lastOpenHolder = opened.holder;
    if (!opened.stream)
        return ISP_ERR_OPEN;
    return IspAttachStream(std::move(opened.stream), static_cast<std::uint32_t>(baudRate), portName);
}

std::int32_t ISP_COM_Close(std::int32_t port)
{
    tIspLibrary& library = Library();
    const auto found = library.ports.find(port);
    if (found == library.ports.end())
        return ISP_ERR_NO_PORT;
    // Erasing now would destroy the stream under the waiting call's tPortUse.
    if (found->second.bBusy)
        return ISP_ERR_BUSY; // the call waiting on it still holds the stream
    library.ports.erase(found);
    if (library.iLastUsed == port)
        library.iLastUsed = 0;
    return 0;
}

std::int32_t ISP_Get_SN_MAC(std::int32_t handle, std::uint8_t* buffer)
{
    if (!buffer)
        return ISP_ERR_ARGUMENT;
    tPortUse use(handle);
    if (!use.Port())
        return use.Refusal();
    tIspPort& port = *use.Port();
    if (const std::int32_t sent = SendFrame(port, ISP_CMD_GET_SN_MAC, {}); sent != 0)
        return sent;
    tIspFrame reply;
    if (const std::int32_t got = AwaitReply(port, ISP_CMD_GET_SN_MAC, kIspReplyWaitMs, reply); got != 0)
        return got;
    if (reply.payload.empty())
        return ISP_ERR_REPLY;
    // The status is checked before the length, so a short refusal still reports its status rather
    // than ISP_ERR_REPLY.
    if (reply.payload[kIspSnMacStatus] != ISP_STATUS_OK)
        return reply.payload[kIspSnMacStatus];
    if (reply.payload.size() < kIspSnMacSize)
        return ISP_ERR_REPLY;
    // The reply command goes at byte 0 and the payload from byte 1, so status lands at 1 and the
    // serial number at kIspInfoSerial (2).
    buffer[0] = reply.ucCommand;
    std::copy(reply.payload.begin(), reply.payload.begin() + kIspSnMacSize, buffer + 1);
    return 0;
}

std::int32_t ISP_Download(std::int32_t port, std::uint32_t flashAddress, std::uint32_t length, std::uint32_t crc32,
                          std::uint32_t reserved, std::uint32_t guard, std::uint8_t* scratch)
{
    return Announce(ISP_CMD_ANNOUNCE_FIRMWARE, port, flashAddress, length, crc32, reserved, guard, scratch);
}

std::int32_t ISP_Download2(std::int32_t port, std::uint32_t flashAddress, std::uint32_t length, std::uint32_t crc32,
                           std::uint32_t reserved, std::uint32_t guard, std::uint8_t* scratch)
{
    return Announce(ISP_CMD_ANNOUNCE_WEB, port, flashAddress, length, crc32, reserved, guard, scratch);
}

std::int32_t ISP_SendData(std::int32_t handle, std::uint32_t length, const std::uint8_t* chunk)
{
    if (!chunk || length < 1 || length > kIspChunkSize)
        return ISP_ERR_ARGUMENT;
    tPortUse use(handle);
    if (!use.Port())
        return use.Refusal();
    // Only sends. The module's ACK/NAK comes back as an ISP_CMD_DATA reply, which COM_ACK_NAK
    // reads.
    return SendFrame(*use.Port(), ISP_CMD_DATA, std::span<const std::uint8_t>(chunk, length));
}

std::int32_t COM_ACK_NAK(std::int32_t waitMs)
{
    // Relies on the data's port being the last used. A call on another handle between ISP_SendData
    // and this one redirects it.
    tPortUse use(Library().iLastUsed);
    if (!use.Port())
        return use.Refusal();
    tIspFrame reply;
    // A negative wait becomes 0, so only what has already arrived can answer.
    const std::int32_t got = AwaitReply(*use.Port(), ISP_CMD_DATA, static_cast<unsigned>(std::max(waitMs, 0)), reply);
    if (got == ISP_ERR_DEVICE || got == ISP_ERR_STOPPED)
        return got;
    // A timeout, a bad reply or an empty payload all read as "no answer yet", so the caller may
    // poll again.
    if (got != 0 || reply.payload.empty())
        return 0;
    const std::uint8_t answer = reply.payload[0];
    // Any byte other than ACK or NAK also gives 0.
    return answer == ISP_ACK || answer == ISP_NAK ? answer : 0;
}

std::int32_t ISP_ResetParameters(std::int32_t port, std::uint8_t* /*work*/)
{
    return StatusCommand(port, ISP_CMD_RESET_PARAMETERS, {}, kIspResetWaitMs, nullptr);
}

std::int32_t ISP_Restart(std::int32_t port, std::uint8_t* /*work*/)
{
    return StatusCommand(port, ISP_CMD_RESTART, {}, kIspReplyWaitMs, nullptr);
}

std::int32_t ISP_SendAndRead(std::int32_t handle, std::int32_t frameLength, const std::uint8_t* frame,
                             std::uint8_t* receive, std::int32_t waitMs)
{
    if (!frame || !receive || frameLength < 1 || waitMs < 0)
        return ISP_ERR_ARGUMENT;
    tPortUse use(handle);
    if (!use.Port())
        return use.Refusal();
    tIspPort& port = *use.Port();
    // The frame goes out as given, without BuildIspFrame. Old input is dropped so the count covers
    // only this reply.
    port.stream->DiscardInput();
    port.reader.Clear();
    const std::span<const std::uint8_t> request(frame, static_cast<std::size_t>(frameLength));
    if (const tSerialWait sent = WriteAll(*port.stream, request, tDeadline(SendTimeMs(port, request.size())));
        sent != tSerialWait::Done)
        return WaitResult(port, sent);

    // The reply is taken as it comes; only its end is watched for: a DLE ETX that is not the
    // second half of a doubled DLE.
    const tDeadline latest(2 * static_cast<unsigned>(waitMs));
    std::size_t count = 0;
    bool afterDle = false;
    bool ended = false;
    // Example: 10 03 ends the reply. In 10 10 03, the second 10 clears afterDle and the 03 passes
    // as data, since it follows a doubled DLE.
    auto take = [&](std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes)
        {
            // With the buffer full, the rest of this batch is not stored and the read ends.
            if (count == kIspReceiveBufferSize)
                return true;
            receive[count++] = b;
            if (afterDle)
            {
                afterDle = false;
                if (b == 0x03)
                {
                    ended = true;
                    return true;
                }
            }
            else if (b == 0x10)
                afterDle = true;
        }
        return count == kIspReceiveBufferSize;
    };
    tSerialWait got = ReadUntil(*port.stream, tDeadline(static_cast<unsigned>(waitMs)), take);
    // Once bytes have come, each further read waits at most kIspReplyGapMs, bounded by the 2 ×
    // waitMs deadline counted from the end of the send.
    while (got == tSerialWait::TimedOut && count > 0 && !ended && !latest.Passed())
    {
        // Bytes came: the rest may follow as long as the line does not fall silent.
        const std::size_t before = count;
        got = ReadUntil(*port.stream, tDeadline(std::min(kIspReplyGapMs, latest.LeftMs())), take);
        // A whole gap with no new byte ends the reply.
        if (got == tSerialWait::TimedOut && count == before)
            break;
    }
    // A stop wins over any bytes received. A failure after bytes came still returns their count.
    if (got == tSerialWait::Stopped)
        return WaitResult(port, got);
    if (got == tSerialWait::Failed && count == 0)
        return ISP_ERR_DEVICE;
    return static_cast<std::int32_t>(count);
}

std::int32_t IspDiscardOutput(std::int32_t handle)
{
    tPortUse use(handle);
    if (!use.Port())
        return use.Refusal();
    // Goes through tPortUse, so a port another call is waiting on gives ISP_ERR_BUSY instead.
    use.Port()->stream->DiscardOutput();
    return 0;
}

std::string IspLastOpenError() { return Library().sLastOpenError; }

std::optional<tPortHolder> IspLastOpenHolder() { return Library().lastOpenHolder; }

std::string IspPortName(std::int32_t port)
{
    const tIspLibrary& library = Library();
    const auto found = library.ports.find(port);
    return found == library.ports.end() ? std::string() : found->second.sName;
}

std::string IspResultText(std::int32_t result)
{
    switch (result)
    {
    case 0:
        return "done";
    case ISP_ERR_NO_PORT:
        return "the port is not open";
    case ISP_ERR_ARGUMENT:
        return "a length or buffer out of range";
    case ISP_ERR_TIMEOUT:
        return "the module did not answer in time";
    case ISP_ERR_DEVICE:
        return "the serial port failed or went away";
    case ISP_ERR_REPLY:
        return "the module's answer made no sense";
    case ISP_ERR_BUSY:
        return "another call on the port has not ended";
    case ISP_ERR_OPEN:
        return "the port could not be opened";
    case ISP_ERR_STOPPED:
        return "stopped";
    case ISP_STATUS_BAD_GUARD:
        return "the module refused the download guard";
    case ISP_STATUS_BAD_ADDRESS:
        return "the chunk would leave its flash region";
    case ISP_STATUS_BAD_LENGTH:
        return "the module refused the chunk length";
    case ISP_STATUS_FAILED:
        return "the module could not do it";
    default:
        // Module status codes not listed above are shown by number.
        return "the module answered " + std::to_string(result);
    }
}

} // namespace kx7l
