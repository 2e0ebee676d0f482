#include "serial_exchange.h"

#include "common/dialog_seam.h"
#include "isp.h"
#include "serial_commands.h"
#include "serial_journal.h"

#include <algorithm>
#include <vector>

namespace kx7l {
namespace {

// Keeps the command's buttons locked for the exchange and unlocks them however it ends, after
// the message of its outcome.
class tLocked
{
public:
    explicit tLocked(tSerialExchangeView& view) : m_view(view) { m_view.LockButtons(true); }
    ~tLocked() { m_view.LockButtons(false); }
    tLocked(const tLocked&) = delete;
    tLocked& operator=(const tLocked&) = delete;

private:
    tSerialExchangeView& m_view;
};

} // namespace

tSerialRequest MakeSerialRequest(std::span<const std::uint8_t> payload, std::pair<std::size_t, std::size_t> masked)
{
    tSerialRequest request;
    request.frame = BuildDleFrame(payload);
    request.uiMaskFrom = masked.first;
    request.uiMaskTo = masked.second;
    if (!payload.empty())
        request.uiDataNeeded = SerialReplyDataNeeded(payload[0], payload.size() > 1 ? payload[1] : 0);
    if (!payload.empty())
        request.journalPayload.assign(payload.begin(),
                                      payload[0] == SERIAL_CMD_SET_CREDENTIALS ? payload.begin() + 1 : payload.end());
    return request;
}

namespace {

int Exchange(tSerialExchangeView& view, const std::string& caption, std::int32_t port, const tSerialRequest& request,
             tSerialReplyBuffer& reply)
{
    if (!caption.empty())
        view.AppendLog(caption);
    std::vector<std::uint8_t> received(kIspReceiveBufferSize, 0);
    reply.bytes.fill(0);
    reply.uiLength = 0;
    view.ShowSent("");
    view.ShowReceived("");
    tLocked locked(view);

    const std::size_t frameLength = std::min(request.frame.size(), kMaxRequestFrame);
    const std::int32_t count = ISP_SendAndRead(port, static_cast<std::int32_t>(frameLength), request.frame.data(),
                                               received.data(), kSerialReplyWaitMs);

    const std::string sent =
        FrameHexText(std::span(request.frame).first(frameLength), request.uiMaskFrom, request.uiMaskTo);
    view.ShowSent(sent);
    view.AppendLog("Send: " + sent);
    if (count == ISP_ERR_STOPPED)
    {
        // The tool is ending: no box for a command it cut short.
        view.AppendLog("");
        return -1;
    }
    if (count < 1)
    {
        ShowSystemError(kSerialNoReplyText);
        view.AppendLog("");
        return -1;
    }

    const std::span<const std::uint8_t> got(received.data(), static_cast<std::size_t>(count));
    const std::string receivedText = FrameHexText(got);
    view.ShowReceived(receivedText);
    view.AppendLog("Recv: " + receivedText);
    view.AppendLog("");

    // The whole zero-filled receive buffer is undone: a reply that never ends in DLE ETX runs on
    // into the zeros up to the reply buffer's size, so only a reply that ended can be too short.
    bool ended = false;
    reply.uiLength = UndoDleDoubling(received, reply.bytes, &ended);
    if (reply.uiLength < kMinReplyBytes)
    {
        ShowSystemError(kSerialBadReplyText);
        return -1;
    }
    // A reply cut off before its DLE ETX fails the check code, even where the zeros after it would
    // happen to make the sum come out right.
    if (!ended || !DleCheckCodeGood(reply.Reply()))
    {
        ShowSystemError(kSerialBadCheckText);
        return -1;
    }
    if (reply.Data().size() < request.uiDataNeeded)
    {
        ShowSystemError(kSerialBadReplyText);
        return -1;
    }
    Dialogs().ShowMessage(kSystemCaption, "操作成功！", tMessageIcon::None);
    return static_cast<int>(reply.uiLength);
}

} // namespace

int SerialCommandExchange(tSerialExchangeView& view, const std::string& caption, std::int32_t port,
                          const tSerialRequest& request, tSerialReplyBuffer& reply)
{
    const int length = Exchange(view, caption, port, request, reply);
    // A command that changes the module goes into the journal, whether the module took it or not.
    JournalSerialCommand(request.journalPayload, IspPortName(port), length > 0);
    return length;
}

} // namespace kx7l
