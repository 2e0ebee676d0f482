#include "serial_exchange.h"

#include "common/dialog_seam.h"
#include "isp.h"
#include "serial_commands.h"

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
    return request;
}

int SerialCommandExchange(tSerialExchangeView& view, const std::string& caption, std::int32_t port,
                          const tSerialRequest& request, tSerialReplyBuffer& reply)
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

    reply.uiLength = UndoDleDoubling(got, reply.bytes);
    if (reply.uiLength < kMinReplyBytes)
    {
        ShowSystemError(kSerialBadReplyText);
        return -1;
    }
    if (!DleCheckCodeGood(reply.Reply()))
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

} // namespace kx7l
