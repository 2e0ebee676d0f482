// The UDP packet codec from both ends, and what the tool stores of any datagram reaching its port.
// A datagram that decodes is re-made from what was decoded and must decode the same; the module's
// view of requests likewise; what the list shows of a stored reply is valid UTF-8.
//
// Input: one datagram.
#include "fuzz_support.h"
#include "model/app_state.h"
#include "udp/codec.h"
#include "udp/udp_reply_store.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

using namespace kx7l;

namespace {

void ReplyRoundTrip(std::span<const std::uint8_t> datagram)
{
    std::array<std::uint8_t, 12> serial{};
    std::array<std::uint8_t, 6> mac{};
    std::uint16_t firmware = 0;
    const int result = CmdDecode_ReadParameters_1(serial, mac, firmware, datagram);
    FUZZ_CHECK(std::strcmp(UdpCodecErrorText(result), "unknown result") != 0);
    if (datagram.size() < kUdpHeaderSize)
    {
        FUZZ_CHECK(result == UDP_ESHORT);
        FUZZ_CHECK(std::all_of(serial.begin(), serial.end(), [](std::uint8_t b) { return b == 0; }));
        return;
    }
    // The header's fields are taken whatever the checks say.
    FUZZ_CHECK(std::memcmp(mac.data(), datagram.data() + 10, 6) == 0);
    FUZZ_CHECK(std::memcmp(serial.data(), datagram.data() + 16, 12) == 0);
    if (result != UDP_OK)
        return;
    FUZZ_CHECK(datagram.size() >= kUdpSearchReplySize);

    std::array<std::uint8_t, kUdpPacketBufferSize> remade{};
    const auto record = datagram.subspan<kUdpRecordOffset, kRecordSize>();
    FUZZ_CHECK(UdpMakeSearchReply(mac, serial, firmware, record, remade) == static_cast<int>(kUdpSearchReplySize));
    // Byte for byte the same but for the mode, option, factory and reserved bytes, which a reply
    // does not use, and so the check code over them.
    FUZZ_CHECK(std::memcmp(remade.data(), datagram.data(), 6) == 0);
    FUZZ_CHECK(std::memcmp(remade.data() + 10, datagram.data() + 10, 22) == 0);
    FUZZ_CHECK(std::memcmp(remade.data() + 36, datagram.data() + 36, kRecordSize) == 0);
    std::array<std::uint8_t, 12> serial2{};
    std::array<std::uint8_t, 6> mac2{};
    std::uint16_t firmware2 = 0;
    FUZZ_CHECK(CmdDecode_ReadParameters_1(serial2, mac2, firmware2, std::span(remade).first(kUdpSearchReplySize)) ==
               UDP_OK);
    FUZZ_CHECK(serial2 == serial && mac2 == mac && firmware2 == firmware);
}

void ModuleRequestRoundTrip(std::span<const std::uint8_t> datagram)
{
    tUdpModuleRequest request;
    const int result = UdpDecodeModuleRequest(datagram, request);
    if (result != UDP_OK)
        return;
    std::array<std::uint8_t, kUdpPacketBufferSize> remade{};
    int length = 0;
    if (request.ucCommand == UDP_CMD_SEARCH)
    {
        length = CmdMake_ReadParameters_1(request.ucMode, request.ucOption, request.mac, request.key, remade);
        FUZZ_CHECK(length == static_cast<int>(kUdpSearchRequestSize));
    }
    else
    {
        FUZZ_CHECK(request.ucCommand == UDP_CMD_WRITE);
        const auto record = std::span<const std::uint8_t, kRecordSize>(
            reinterpret_cast<const std::uint8_t*>(&request.sRecord), kRecordSize);
        length = CmdMake_WriteParameters_1(request.ucMode, request.ucOption, request.ucSaveFactory, request.mac, record,
                                           remade);
        FUZZ_CHECK(length == static_cast<int>(kUdpWritePacketSize));
    }
    tUdpModuleRequest again;
    FUZZ_CHECK(UdpDecodeModuleRequest(std::span(remade).first(static_cast<std::size_t>(length)), again) == UDP_OK);
    // The factory flag travels only in writes; the serial number, firmware and reserved bytes of a
    // request are not read by a module.
    FUZZ_CHECK(again.ucCommand == request.ucCommand && again.ucMode == request.ucMode &&
               again.ucOption == request.ucOption && again.mac == request.mac && again.key == request.key &&
               std::memcmp(&again.sRecord, &request.sRecord, kRecordSize) == 0);
    FUZZ_CHECK(request.ucCommand == UDP_CMD_SEARCH || again.ucSaveFactory == request.ucSaveFactory);
    FUZZ_CHECK(std::memcmp(remade.data() + 36, datagram.data() + 36, static_cast<std::size_t>(length) - 36) == 0);
}

void Store(std::span<const std::uint8_t> datagram)
{
    static tAppState state;
    static auto buffer = std::make_unique<tUdpReplyBuffer>();
    state.g_uiUdpModuleCount = 0;
    FillReplyBuffer(*buffer, datagram);
    const std::size_t kept = std::min(datagram.size(), kUdpReplyBufferSize);
    FUZZ_CHECK(std::memcmp(buffer->data(), datagram.data(), kept) == 0);
    FUZZ_CHECK(std::all_of(buffer->begin() + static_cast<std::ptrdiff_t>(kept), buffer->end(),
                           [](std::uint8_t b) { return b == 0; }));
    // The store is told how many bytes came where it takes the length; otherwise the zero-filled
    // buffer is all it sees.
    const auto store = [&](auto& buf) {
        if constexpr (requires { StoreUdpReply(state, buf, datagram.size()); })
            return StoreUdpReply(state, buf, datagram.size());
        else
            return StoreUdpReply(state, buf);
    };
    if (store(*buffer) != tUdpStore::Stored)
    {
        FUZZ_CHECK(state.g_uiUdpModuleCount == 0);
        return;
    }
    FUZZ_CHECK(state.g_uiUdpModuleCount == 1);
    const tModuleInfo& module = (*state.g_sUdpModules)[0];
    // The record is the datagram's from byte 36, zero past its end.
    FUZZ_CHECK(std::memcmp(&module.sParameters, buffer->data() + kUdpRecordOffset, kRecordSize) == 0);
    for (const std::string& cell : ModuleRowTexts(module, 0).Cells())
        FUZZ_CHECK(fuzz::IsValidUtf8(cell));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> datagram(data, size);
    ReplyRoundTrip(datagram);
    ModuleRequestRoundTrip(datagram);
    Store(datagram);
    return 0;
}
