#include "tcp_frame_handler.h"

#include "common/byte_order.h"

#include <algorithm>
#include <cstring>

namespace kx7l::sim {
namespace {

std::size_t FieldTextLength(const std::uint8_t* field, std::size_t width)
{
    const void* nul = std::memchr(field, 0, width);
    return nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field) : width;
}

bool TokenMatches(const tSimModule& module, const tTcpCommand& request)
{
    const std::uint8_t* stored = module.sInfo.sParameters.ucUserPassword;
    const std::size_t storedLength = FieldTextLength(stored, sizeof module.sInfo.sParameters.ucUserPassword);
    const std::size_t givenLength = FieldTextLength(request.ucAuth, sizeof request.ucAuth);
    return storedLength == givenLength && std::memcmp(stored, request.ucAuth, givenLength) == 0;
}

// The length each command must arrive with; 0 for an unknown command.
std::uint16_t ExpectedLength(std::uint16_t command)
{
    switch (command)
    {
    case CMD_READ_PARAMETERS:
    case CMD_FACTORY_RESET:
    case CMD_RESET:
        return kTcpPlainCommandLength;
    case CMD_FIRMWARE_BEGIN:
    case CMD_WEBFILE_BEGIN:
        return kTcpBeginCommandLength;
    case CMD_WRITE_PARAMETERS:
    case CMD_DATA_BLOCK:
        return kTcpFullCommandLength;
    default:
        return 0;
    }
}

} // namespace

tFrameScan ScanRequest(std::span<const std::uint8_t> buffered)
{
    if (buffered.size() < 2)
        return {};
    const std::size_t length = ReadLe16(buffered, 0);
    if (length < 4 || length > kTcpCommandSize)
        return {tFrameState::Bad, length};
    if (buffered.size() < length)
        return {tFrameState::NeedMore, length};
    return {tFrameState::Complete, length};
}

tHandled HandleRequest(tSimModule& module, const tTcpCommand& request)
{
    tHandled handled;
    handled.usCommand = request.usCommand.Get();
    handled.usLength = request.usLength.Get();
    handled.bAuthorized = TokenMatches(module, request);

    auto statusOnly = [&](std::uint32_t status) {
        handled.sReply = MakeStatusReply(status);
        handled.wireLength = kTcpStatusReplyLength;
        return handled;
    };

    if (!handled.bAuthorized)
        return statusOnly(TCP_STATUS_AUTH);
    const std::uint16_t expected = ExpectedLength(handled.usCommand);
    if (expected == 0 || expected != handled.usLength)
        return statusOnly(TCP_STATUS_COMMAND);
    if (module.sFault.eKind == tTcpFaultKind::Status)
        return statusOnly(module.sFault.uiValue);
    if (handled.usCommand == CMD_WRITE_PARAMETERS)
    {
        tConfigParameters incoming{};
        std::memcpy(&incoming, request.ucData, kRecordSize);
        handled.sWrite = ApplyParameterWrite(module, incoming, request.ucParamSelect, request.ucSaveFactory);
        return statusOnly(handled.sWrite->bApplied ? TCP_STATUS_OK : TCP_STATUS_COMMAND);
    }
    if (handled.usCommand != CMD_READ_PARAMETERS)
        return statusOnly(TCP_STATUS_COMMAND); // the virtual module does no uploads or resets, so far

    handled.sReply = MakeReadReply(module.sInfo);
    handled.wireLength = kTcpReadReplyLength;
    if (module.sFault.eKind == tTcpFaultKind::Length)
    {
        // A length below the reply's own is a short reply (only that many bytes go out); a larger
        // one claims bytes that never come.
        handled.sReply.usLength.Set(static_cast<std::uint16_t>(module.sFault.uiValue));
        handled.wireLength = std::min<std::size_t>(handled.wireLength, module.sFault.uiValue);
    }
    return handled;
}

} // namespace kx7l::sim
