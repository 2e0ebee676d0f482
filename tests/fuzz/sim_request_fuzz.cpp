// The virtual module's side of the command channel: a byte stream from a client is cut into
// requests, each decoded and answered. Every answer must be a reply the tool can assemble, a
// request without the right token must change nothing, and a read must report the module as it is.
//
// Input: the bytes a client sends on one connection.
#include "fuzz_support.h"
#include "model/factory_parameters.h"
#include "tcp_frame_handler.h"

#include <cstring>
#include <vector>

using namespace kx7l;
using namespace kx7l::sim;

namespace {

void CheckAnswer(const tHandled& handled, const tSimModule& module)
{
    const std::vector<std::uint8_t> wire = WireBytes(handled);
    FUZZ_CHECK(wire.size() == handled.wireLength);
    FUZZ_CHECK(wire.size() <= kTcpReplySize);
    // No fault is set, so the answer is whole: its length field is what goes out.
    FUZZ_CHECK(!handled.bCloseWithoutReply && handled.pFault == nullptr);
    FUZZ_CHECK(handled.sReply.usLength.Get() == wire.size());

    tTcpReply reply{};
    tTcpReplyAssembler assembler(reply);
    assembler.Clear();
    FUZZ_CHECK(assembler.Feed(wire) == wire.size());
    FUZZ_CHECK(assembler.IsComplete());
    const std::uint32_t status = reply.ulStatus.Get();
    FUZZ_CHECK(status <= TCP_STATUS_OTHER);
    if (!handled.bAuthorized)
        FUZZ_CHECK(status == TCP_STATUS_AUTH);
    if (handled.usCommand == CMD_READ_PARAMETERS && status == TCP_STATUS_OK)
    {
        FUZZ_CHECK(CheckReply(reply, wire.size(), CMD_READ_PARAMETERS) == tReplyCheck::Accepted);
        const tModuleInfo read = ModuleInfoFromReply(reply);
        FUZZ_CHECK(std::memcmp(&read, &module.sInfo, sizeof read) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint32_t kAddress = 0x7F00000A; // test-net: allowed (a module in memory)
    tSimModule module = MakeSimModule(kAddress, 0, kFactoryUserName, kFactoryPassword);
    std::span<const std::uint8_t> stream(data, size);
    while (!stream.empty())
    {
        const tFrameScan scan = ScanRequest(stream);
        if (scan.eState == tFrameState::NeedMore)
        {
            FUZZ_CHECK(scan.length == 0 || scan.length > stream.size());
            FUZZ_CHECK(!DecodeCommand(stream).has_value() || scan.length == 0);
            break;
        }
        if (scan.eState == tFrameState::Bad)
        {
            FUZZ_CHECK(!DecodeCommand(stream).has_value());
            const tHandled handled = BadFrameAnswer(module);
            FUZZ_CHECK(handled.sReply.ulStatus.Get() == TCP_STATUS_COMMAND);
            break; // the stream cannot be followed past an impossible length
        }
        FUZZ_CHECK(scan.length >= 4 && scan.length <= kTcpCommandSize && scan.length <= stream.size());
        const std::optional<tTcpCommand> request = DecodeCommand(stream);
        FUZZ_CHECK(request.has_value());
        // The request re-encodes to the bytes it came from.
        std::vector<std::uint8_t> encoded(kTcpCommandSize);
        FUZZ_CHECK(EncodeCommand(*request, encoded) == scan.length);
        FUZZ_CHECK(std::memcmp(encoded.data(), stream.data(), scan.length) == 0);

        const tModuleInfo before = module.sInfo;
        const tHandled handled = HandleRequest(module, *request);
        if (!handled.bAuthorized)
            FUZZ_CHECK(std::memcmp(&before, &module.sInfo, sizeof before) == 0);
        CheckAnswer(handled, module);
        stream = stream.subspan(scan.length);
    }
    return 0;
}
