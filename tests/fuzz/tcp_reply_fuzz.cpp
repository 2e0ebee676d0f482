// The TCP reply as it arrives from a module: assembled in pieces of any size, checked against the
// command it answers, and shown as a list row when it is a read reply.
//
// Input: a command selector, a seed for the piece sizes, then the bytes the module sends.
#include "fuzz_support.h"
#include "model/module_info.h"
#include "tcp/tcp_frames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using namespace kx7l;

namespace {

constexpr std::array<std::uint16_t, 7> kCommands{
    CMD_READ_PARAMETERS, CMD_WRITE_PARAMETERS, CMD_FIRMWARE_BEGIN, CMD_WEBFILE_BEGIN,
    CMD_DATA_BLOCK,      CMD_FACTORY_RESET,    CMD_RESET};

const std::uint8_t* BytesOf(const tTcpReply& reply) { return reinterpret_cast<const std::uint8_t*>(&reply); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::tFuzzInput in(data, size);
    const std::uint16_t command = kCommands[in.Byte() % kCommands.size()];
    std::uint8_t pieceSeed = in.Byte();
    const std::span<const std::uint8_t> wire = in.Rest();

    // Two assemblers over the same bytes: one fed in pieces, one received into FreeSpace().
    tTcpReply fedReply{}, receivedReply{};
    tTcpReplyAssembler fed(fedReply), received(receivedReply);
    fed.Clear();
    received.Clear();
    std::size_t offset = 0;
    while (offset < wire.size() && !fed.IsComplete())
    {
        pieceSeed = static_cast<std::uint8_t>(pieceSeed * 37 + 11);
        const std::size_t piece = std::min<std::size_t>(1 + pieceSeed % 97, wire.size() - offset);
        const std::size_t before = fed.Fill();
        const std::size_t taken = fed.Feed(wire.subspan(offset, piece));
        FUZZ_CHECK(taken <= piece);
        FUZZ_CHECK(fed.Fill() == before + taken);
        FUZZ_CHECK(fed.Fill() <= kTcpReplySize);

        const std::span<std::uint8_t> space = received.FreeSpace();
        FUZZ_CHECK(space.size() == kTcpReplySize - received.Fill());
        const std::size_t copied = std::min(space.size(), piece);
        if (copied > 0)
            std::memcpy(space.data(), wire.data() + offset, copied);
        // A receive that reports more than it had room for must not push the fill past the buffer.
        received.Commit(piece + (pieceSeed & 1u ? 5000 : 0));
        FUZZ_CHECK(received.Fill() <= kTcpReplySize);

        if (taken == 0)
            break; // full: nothing more is taken
        offset += taken;
    }
    FUZZ_CHECK(fed.Fill() == std::min(offset, kTcpReplySize));
    FUZZ_CHECK(std::memcmp(BytesOf(fedReply), wire.data(), fed.Fill()) == 0);
    // Nothing past the fill: an earlier reply's bytes never show through.
    FUZZ_CHECK(std::all_of(BytesOf(fedReply) + fed.Fill(), BytesOf(fedReply) + kTcpReplySize,
                           [](std::uint8_t b) { return b == 0; }));

    if (!fed.IsComplete())
        return 0;
    const std::size_t length = fedReply.usLength.Get();
    FUZZ_CHECK(length == fed.Fill() && length >= 2 && length <= kTcpReplySize);

    const tReplyCheck check = CheckReply(fedReply, fed.Fill(), command);
    const std::size_t needed = MinimumReplyLength(command);
    FUZZ_CHECK(needed >= kTcpStatusReplyLength);
    switch (check)
    {
    case tReplyCheck::Short:
        FUZZ_CHECK(fed.Fill() < needed);
        FUZZ_CHECK(fuzz::IsValidUtf8(ShortReplyText(fed.Fill(), needed)));
        return 0;
    case tReplyCheck::DeviceStatus:
        FUZZ_CHECK(fed.Fill() >= kTcpStatusReplyLength && fedReply.ulStatus.Get() != TCP_STATUS_OK);
        FUZZ_CHECK(DeviceStatusText(fedReply.ulStatus.Get()) != nullptr);
        FUZZ_CHECK(fuzz::IsValidUtf8(DeviceStatusText(fedReply.ulStatus.Get())));
        break;
    case tReplyCheck::Accepted:
        FUZZ_CHECK(fed.Fill() >= needed && fedReply.ulStatus.Get() == TCP_STATUS_OK);
        break;
    }

    // A complete reply re-encodes to the bytes that arrived.
    std::array<std::uint8_t, kTcpReplySize + 8> encoded{};
    const std::size_t encodedLength = EncodeReply(fedReply, encoded);
    if (length >= kTcpStatusReplyLength)
    {
        FUZZ_CHECK(encodedLength == length);
        FUZZ_CHECK(std::memcmp(encoded.data(), wire.data(), length) == 0);
    }
    else
    {
        FUZZ_CHECK(encodedLength == 0);
    }

    if (check == tReplyCheck::Accepted && command == CMD_READ_PARAMETERS)
    {
        const tModuleInfo module = ModuleInfoFromReply(fedReply);
        FUZZ_CHECK(std::memcmp(module.ucMAC, fedReply.ucMAC, 6) == 0);
        FUZZ_CHECK(std::memcmp(&module.sParameters, &fedReply.sParameters, kRecordSize) == 0);
        // What the list shows of it is text a terminal and a cell can take.
        for (const std::string& cell : ModuleRowTexts(module, 999).Cells())
            FUZZ_CHECK(fuzz::IsValidUtf8(cell));
        // The module the row stands for, read again, answers the same fields (the reserved bytes
        // between them are not kept).
        const tTcpReply again = MakeReadReply(module);
        FUZZ_CHECK(again.usLength.Get() == kTcpReadReplyLength && again.ulStatus.Get() == TCP_STATUS_OK);
        FUZZ_CHECK(std::memcmp(again.ucSerialNumber, fedReply.ucSerialNumber, 12) == 0);
        FUZZ_CHECK(std::memcmp(again.ucMAC, fedReply.ucMAC, 6) == 0);
        FUZZ_CHECK(again.usFirmwareVersion.Get() == fedReply.usFirmwareVersion.Get());
        FUZZ_CHECK(std::memcmp(&again.sParameters, &fedReply.sParameters, kRecordSize) == 0);
    }
    return 0;
}
