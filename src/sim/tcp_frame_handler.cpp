/*
 * Plays the module's side of TCP requests: ScanRequest finds where a frame ends in the received
 * bytes, HandleRequest checks the token and the length each command needs, carries the command out
 * on the tSimModule and builds the reply, and WireBytes cuts that reply to the bytes that go out.
 * The module's fault is applied on the way and reported through pFault. Upload state, the data
 * block count and the close count live in the module, so each call depends on the requests handled
 * before it.
 */
#include "tcp_frame_handler.h"

#include "common/byte_order.h"
#include "common/crc.h"
#include "tcp/upload_image.h"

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
    // Both texts end at their first NUL or fill their width; a stored "abc" matches a given "abc"
    // whatever follows its NUL, but not "abcd".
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
    // The first two bytes, little-endian, give the frame length: 10 00 means 16, so 10 buffered
    // bytes give NeedMore and 16 or more Complete; lengths outside 4 to kTcpCommandSize are Bad.
    if (length < 4 || length > kTcpCommandSize)
        return {tFrameState::Bad, length};
    if (buffered.size() < length)
        return {tFrameState::NeedMore, length};
    return {tFrameState::Complete, length};
}

namespace {

std::uint32_t AreaSize(std::uint16_t beginCommand)
{
    return beginCommand == CMD_FIRMWARE_BEGIN ? kFirmwareAreaSize : kWebFilesAreaSize;
}

tSimImage& ImageOf(tSimModule& module, std::uint16_t beginCommand)
{
    return beginCommand == CMD_FIRMWARE_BEGIN ? module.sFirmware : module.sWebFiles;
}

// A begin frame: a new upload replaces any unfinished one. An empty image has nothing to wait
// for and is decided at once.
std::uint32_t TakeBegin(tSimModule& module, const tTcpCommand& request, tHandled& handled)
{
    const std::uint16_t command = request.usCommand.Get();
    const std::uint32_t length = request.ulFileLength.Get();
    // Cleared first, so a begin refused for its size also ends any unfinished upload.
    module.sUpload = {};
    if (length > AreaSize(command))
        return TCP_STATUS_FILE_SIZE;
    module.sUpload.bActive = true;
    module.sUpload.usBeginCommand = command;
    module.sUpload.ulLength = length;
    module.sUpload.ulCrc = request.ulFileCrc.Get();
    module.sUpload.data.reserve(length);
    handled.eUpload = tUploadStep::Begun;
    if (length > 0)
        return TCP_STATUS_OK;
    // With length 0 no block will follow, so the CRC of no bytes is checked here.
    const bool good = module.sUpload.ulCrc == Crc32({});
    handled.eUpload = good ? tUploadStep::ImageAccepted : tUploadStep::ImageRejected;
    if (good)
        ImageOf(module, command) = {true, 0, module.sUpload.ulCrc};
    module.sUpload.bActive = false;
    return good ? TCP_STATUS_OK : TCP_STATUS_FLASH;
}

std::uint32_t TakeBlock(tSimModule& module, const tTcpCommand& request, tHandled& handled)
{
    tSimUpload& upload = module.sUpload;
    const std::uint32_t index = request.ulBlockIndex.Get();
    // The 64-bit product cannot overflow; a block is taken only in order and only while its start
    // lies inside the announced length. With two and a half blocks announced, blocks 0, 1 and 2
    // are taken in turn, while a block 3, a repeat or a skipped index gets TCP_STATUS_COMMAND and
    // leaves the upload unchanged.
    if (!upload.bActive || static_cast<std::uint64_t>(index) * kUploadBlockSize >= upload.ulLength ||
        index != upload.ulNextBlock)
        return TCP_STATUS_COMMAND;
    // Full blocks carry kUploadBlockSize bytes; the last one adds only what the length still
    // lacks, and the rest of its data is ignored.
    const std::size_t count = std::min<std::size_t>(kUploadBlockSize, upload.ulLength - upload.data.size());
    upload.data.insert(upload.data.end(), request.ucData, request.ucData + count);
    ++upload.ulNextBlock;
    if (upload.data.size() < upload.ulLength)
    {
        handled.eUpload = tUploadStep::BlockTaken;
        return TCP_STATUS_OK;
    }
    const bool good = Crc32(upload.data) == upload.ulCrc;
    handled.eUpload = good ? tUploadStep::ImageAccepted : tUploadStep::ImageRejected;
    if (good)
        ImageOf(module, upload.usBeginCommand) = {true, upload.ulLength, upload.ulCrc};
    upload.bActive = false;
    // Accepted or not, the upload ends; a rejected image leaves the earlier image of that kind as
    // it was.
    upload.data.clear();
    return good ? TCP_STATUS_OK : TCP_STATUS_FLASH;
}

// The length fault acts on every answer; the others of the Reply stage act on the bytes.
void ApplyLengthFault(const tSimModule& module, tHandled& handled)
{
    if (module.sFault.eKind != tTcpFaultKind::Length)
        return;
    // A length below the reply's own is a short reply (only that many bytes go out); a larger one
    // claims bytes that never come.
    handled.sReply.usLength.Set(static_cast<std::uint16_t>(module.sFault.uiValue));
    // Example: a read reply under "length:10" claims 10 and sends 10 bytes; under "length:60000"
    // it claims 60000 but sends its usual length.
    handled.wireLength = std::min<std::size_t>(handled.wireLength, module.sFault.uiValue);
    handled.pFault = &module.sFault;
}

void SetStatusOnly(tHandled& handled, std::uint32_t status)
{
    handled.sReply = MakeStatusReply(status);
    handled.wireLength = kTcpStatusReplyLength;
}

// Whether the data block just counted is the one the module's DataBlock fault names; the
// answer is changed accordingly. True when the block must not be taken.
bool ApplyBlockFault(const tSimModule& module, tHandled& handled)
{
    const tTcpFault& fault = module.sFault;
    if (!FaultActsAt(fault, tFaultStage::DataBlock))
        return false;
    // LateBlock names its block by the second number (default 1), the others by the first:
    // "late-block:300" delays the reply to the first data block by 300 ms.
    const unsigned nth = fault.eKind == tTcpFaultKind::LateBlock ? fault.uiSecond : fault.uiValue;
    if (module.uiDataBlocksSeen != nth)
        return false;
    handled.pFault = &fault;
    switch (fault.eKind)
    {
    case tTcpFaultKind::BlockFail:
        SetStatusOnly(handled, TCP_STATUS_FLASH);
        return true;
    case tTcpFaultKind::CloseAtBlock:
        handled.bCloseWithoutReply = true;
        return true;
    case tTcpFaultKind::LateBlock:
        handled.uiReplyDelayMs = fault.uiValue;
        return false;
    default:
        return false;
    }
}

tHandled Answer(tSimModule& module, const tTcpCommand& request)
{
    tHandled handled;
    handled.usCommand = request.usCommand.Get();
    handled.usLength = request.usLength.Get();
    handled.bAuthorized = TokenMatches(module, request);
    // Every status-only answer goes through here so the Length fault acts on it too; the lambda
    // fills `handled` itself and also returns a copy.
    auto answer = [&](std::uint32_t status) {
        SetStatusOnly(handled, status);
        ApplyLengthFault(module, handled);
        return handled;
    };

    const tTcpFault& fault = module.sFault;
    // A Status fault answers before the token is checked, so every request, authorized or not,
    // gets that status and nothing is carried out.
    if (fault.eKind == tTcpFaultKind::Status)
    {
        handled.pFault = &fault;
        return answer(fault.uiValue);
    }

    if (!handled.bAuthorized)
        return answer(TCP_STATUS_AUTH);
    const std::uint16_t expected = ExpectedLength(handled.usCommand);
    if (expected == 0 || expected != handled.usLength)
        return answer(TCP_STATUS_COMMAND);

    switch (handled.usCommand)
    {
    case CMD_WRITE_PARAMETERS:
    {
        tConfigParameters incoming{};
        std::memcpy(&incoming, request.ucData, kRecordSize);
        handled.sWrite = ApplyParameterWrite(module, incoming, request.ucParamSelect, request.ucSaveFactory);
        return answer(handled.sWrite->bApplied ? TCP_STATUS_OK : TCP_STATUS_COMMAND);
    }
    case CMD_FIRMWARE_BEGIN:
    case CMD_WEBFILE_BEGIN:
        return answer(TakeBegin(module, request, handled));
    case CMD_DATA_BLOCK:
    {
        // Counted before the fault and before TakeBlock checks the block, so refused and faulted
        // blocks count too.
        ++module.uiDataBlocksSeen;
        if (ApplyBlockFault(module, handled))
        {
            ApplyLengthFault(module, handled);
            return handled;
        }
        const tTcpFault* blockFault = handled.pFault; // a late block is still taken
        answer(TakeBlock(module, request, handled));
        // The copy answer returns is unused since it already filled `handled`; this keeps the
        // LateBlock fault in pFault when the answer set none.
        handled.pFault = handled.pFault ? handled.pFault : blockFault;
        return handled;
    }
    case CMD_FACTORY_RESET:
        // Restores the record last stored as factory, not the built-in defaults, and drops any
        // upload in progress; accepted images stay.
        module.sInfo.sParameters = module.sFactoryParameters;
        module.sUpload = {};
        handled.bFactoryReset = true;
        return answer(TCP_STATUS_OK);
    case CMD_RESET:
        module.sUpload = {};
        handled.bRestart = true;
        return answer(TCP_STATUS_OK);
    default:
        break;
    }

    // Only CMD_READ_PARAMETERS gets here: every other command that passed the length check
    // returned in the switch.
    handled.sReply = MakeReadReply(module.sInfo);
    handled.wireLength = kTcpReadReplyLength;
    ApplyLengthFault(module, handled);
    return handled;
}

} // namespace

tHandled HandleRequest(tSimModule& module, const tTcpCommand& request)
{
    tHandled handled = Answer(module, request);
    // The request is carried out; only its answer is lost.
    const tTcpFault& fault = module.sFault;
    // Example: "close:2" closes the connection on the first two requests and answers later ones; a
    // bare "close" (0) closes on every one.
    if (fault.eKind == tTcpFaultKind::Close && (fault.uiValue == 0 || module.uiClosesDone < fault.uiValue))
    {
        ++module.uiClosesDone;
        handled.bCloseWithoutReply = true;
        handled.pFault = &fault;
    }
    return handled;
}

tHandled BadFrameAnswer(const tSimModule& module)
{
    tHandled handled;
    // A frame ScanRequest called Bad gets the command status, still changed by a Length fault like
    // any reply.
    SetStatusOnly(handled, TCP_STATUS_COMMAND);
    ApplyLengthFault(module, handled);
    return handled;
}

std::vector<std::uint8_t> WireBytes(const tHandled& handled)
{
    // The reply's bytes as laid out in memory, cut to wireLength, which a Length fault may have
    // shortened.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&handled.sReply);
    return std::vector<std::uint8_t>(bytes, bytes + handled.wireLength);
}

} // namespace kx7l::sim
