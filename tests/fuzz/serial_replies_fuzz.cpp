// A serial parameter command's reply as it comes off the line: unstuffed, its check code tested,
// its data decoded for the command that was sent, and shown on the command pages. A decoder takes
// data only when it holds the whole layout; what it took re-encodes to the same bytes where the
// write request shares the reply's layout; every text shown is valid UTF-8.
//
// Input: a command selector, the information item, then the bytes off the line.
#include "common/ansi_text.h"
#include "common/dotted_address.h"
#include "fuzz_support.h"
#include "serial/command_pages.h"
#include "serial/dle_frame.h"
#include "serial/serial_commands.h"

#include <algorithm>
#include <array>

using namespace kx7l;
using namespace kx7l::serial_reply;

namespace {

constexpr std::array<std::uint8_t, 9> kReads{
    SERIAL_CMD_READ_SERIAL, SERIAL_CMD_READ_PORT,        SERIAL_CMD_READ_NETWORK,
    SERIAL_CMD_READ_DNS,    SERIAL_CMD_READ_RESOLVED_IP, SERIAL_CMD_READ_HEARTBEAT,
    SERIAL_CMD_READ_INFO,   SERIAL_CMD_READ_STATE,       SERIAL_CMD_FACTORY_RESET};

// Whether `request` after its command byte is `data` at `from` for `count` bytes.
bool SameBytes(const std::vector<std::uint8_t>& request, std::size_t requestAt, std::span<const std::uint8_t> data,
               std::size_t from, std::size_t count)
{
    return request.size() >= requestAt + count && std::equal(data.begin() + static_cast<std::ptrdiff_t>(from),
                                                             data.begin() + static_cast<std::ptrdiff_t>(from + count),
                                                             request.begin() + static_cast<std::ptrdiff_t>(requestAt));
}

void CheckShown(const std::string& text) { FUZZ_CHECK(fuzz::IsValidUtf8(text)); }

void Decode(std::uint8_t command, std::uint8_t item, std::span<const std::uint8_t> data)
{
    const std::size_t needed = SerialReplyDataNeeded(command, item);
    const bool whole = data.size() >= needed;
    switch (command)
    {
    case SERIAL_CMD_READ_SERIAL:
    {
        const auto s = DecodeSerialSettings(data);
        FUZZ_CHECK(s.has_value() == whole);
        if (s)
            FUZZ_CHECK(SameBytes(WriteSerialRequest(*s), 1, data, 0, kSerialSize));
        break;
    }
    case SERIAL_CMD_READ_PORT:
    {
        const auto s = DecodePortSettings(data);
        FUZZ_CHECK(s.has_value() == whole);
        if (s)
        {
            const auto request = WritePortRequest(*s);
            FUZZ_CHECK(request[1] == data[kPortMode] &&
                       SameBytes(request, 3, data, kPortLocal, kPortSize - kPortLocal));
            CheckShown(DottedAddress(s->ulRemoteIp));
        }
        break;
    }
    case SERIAL_CMD_READ_NETWORK:
    {
        const auto s = DecodeNetworkSettings(data);
        FUZZ_CHECK(s.has_value() == whole);
        if (s)
        {
            FUZZ_CHECK(SameBytes(WriteNetworkRequest(*s), 1, data, 0, kNetworkSize));
            for (const std::uint32_t a : {s->ulIp, s->ulMask, s->ulGateway})
                FUZZ_CHECK(ParseDottedAddress(DottedAddress(a)) == a);
        }
        break;
    }
    case SERIAL_CMD_READ_DNS:
    {
        const auto s = DecodeDnsSettings(data);
        FUZZ_CHECK(s.has_value() == whole);
        if (s)
        {
            // A module may fill the whole field without a NUL; such a name is shown but cannot be
            // written back as it is.
            FUZZ_CHECK(s->domain.size() <= kDnsDomainField);
            FUZZ_CHECK(std::find(s->domain.begin(), s->domain.end(), 0) == s->domain.end());
            const auto request = WriteDnsRequest(*s);
            FUZZ_CHECK(request.has_value() == (s->domain.size() <= kMaxDomainBytes));
            if (request)
            {
                FUZZ_CHECK(SameBytes(*request, 1, data, 0, kDnsDomain + s->domain.size()));
                FUZZ_CHECK(request->back() == 0);
            }
            CheckShown(AnsiToUtf8(s->domain));
        }
        break;
    }
    case SERIAL_CMD_READ_RESOLVED_IP:
    {
        const auto a = DecodeAddress(data);
        FUZZ_CHECK(a.has_value() == whole);
        if (a)
            CheckShown(DottedAddress(*a));
        break;
    }
    case SERIAL_CMD_READ_HEARTBEAT:
    {
        const auto h = DecodeHeartbeat(data);
        FUZZ_CHECK(h.has_value() == whole);
        if (h)
        {
            const auto request = WriteHeartbeatRequest(1, *h);
            FUZZ_CHECK(SameBytes(request, 2, data, 0, kSerialHeartbeatSize));
        }
        break;
    }
    case SERIAL_CMD_READ_STATE:
    {
        const auto s = DecodeState(data);
        FUZZ_CHECK(s.has_value() == whole);
        if (s)
            if (const auto text = ConnectionStateText(*s))
                CheckShown(*text);
        break;
    }
    case SERIAL_CMD_READ_INFO:
        if (item == SERIAL_INFO_VERSION)
        {
            FUZZ_CHECK(DecodeVersion(data).has_value() == whole);
        }
        else if (item == SERIAL_INFO_SERIAL || item == SERIAL_INFO_MAC)
        {
            const auto six = DecodeSixBytes(data);
            FUZZ_CHECK(six.has_value() == whole);
            if (six)
                FUZZ_CHECK(SixBytesText(*six).size() >= 17 && fuzz::IsValidUtf8(SixBytesText(*six)));
        }
        else
        {
            const std::vector<std::uint8_t> text = DecodeText(data);
            FUZZ_CHECK(text.size() <= data.size() && std::find(text.begin(), text.end(), 0) == text.end());
            FUZZ_CHECK(std::equal(text.begin(), text.end(), data.begin()));
            CheckShown(AnsiToUtf8(text));
        }
        break;
    default:
        FUZZ_CHECK(needed == 0);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::tFuzzInput in(data, size);
    const std::uint8_t command = kReads[in.Byte() % kReads.size()];
    const std::uint8_t item = static_cast<std::uint8_t>(1 + in.Byte() % 5);
    const std::span<const std::uint8_t> line = in.Rest();

    // The decoders on the bytes as data, so the search need not find a good check code first.
    Decode(command, item, line);

    std::array<std::uint8_t, kMaxReplyBytes> reply{};
    const std::size_t length = UndoDleDoubling(line, reply);
    const std::span<const std::uint8_t> unstuffed(reply.data(), length);
    // Data is read only from a reply whose check code is good, as the exchange does.
    if (!DleCheckCodeGood(unstuffed))
    {
        FUZZ_CHECK(length < kMinReplyBytes || length <= line.size());
        return 0;
    }
    const std::span<const std::uint8_t> replyData = DleReplyData(unstuffed);
    FUZZ_CHECK(replyData.size() + kReplyFrameOverhead == unstuffed.size());
    Decode(command, item, replyData);
    return 0;
}
