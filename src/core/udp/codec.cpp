/*
 * Encodes and decodes KX7U UDP packets: a fixed header with magic, version, command, mode, option,
 * MAC and a CRC-32, followed by a payload that is either a key or a parameter record. Build fills
 * in the magic, version, payload length and CRC. Check tests them in a fixed order: magic,
 * version, length, presence, then CRC. The tool-side makers and the search-reply decoder share
 * these two helpers with the module-side request decoder and search-reply builder, so both ends
 * use one layout and one CRC rule. Results are UDP_* codes, or a packet length where 0 means the
 * arguments or the buffer did not fit.
 */
#include "codec.h"

#include "common/crc.h"

#include <algorithm>
#include <cstring>

namespace kx7l {
namespace {

// The CRC covers every header byte before this offset plus the payload, never the CRC field
// itself.
constexpr std::size_t kCrcOffset = offsetof(tUdpPacketHeader, ulCrc);

// CRC-32 over the header's first 32 bytes followed by the payload, as if they were one run.
// Payloads are at most a record, so the run fits on the stack.
std::uint32_t PacketCrc(std::span<const std::uint8_t> header32, std::span<const std::uint8_t> payload)
{
    // Only the first kCrcOffset plus payload-length bytes of the buffer are filled and used in the
    // CRC.
    std::array<std::uint8_t, kCrcOffset + kRecordSize> run;
    std::copy(header32.begin(), header32.end(), run.begin());
    std::copy(payload.begin(), payload.end(), run.begin() + kCrcOffset);
    return Crc32(std::span(run).first(kCrcOffset + payload.size()));
}

bool IsZero(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Writes header and payload into `out`; the packet's length, or 0 when it does not fit.
int Build(tUdpPacketHeader header, std::span<const std::uint8_t> payload, std::span<std::uint8_t> out)
{
    const std::size_t total = kUdpHeaderSize + payload.size();
    if (out.size() < total)
        return 0;
    // The header is taken by value: magic, version, length and CRC are overwritten whatever the
    // caller set, and the caller's copy stays as it was.
    std::copy(kUdpMagic.begin(), kUdpMagic.end(), header.ucMagic);
    header.ucVersion = kUdpVersion;
    header.usPayloadLength.Set(static_cast<std::uint16_t>(payload.size()));
    header.ulCrc.Set(0);
    // The header must be in `out` before the CRC is computed, because PacketCrc reads the covered
    // header bytes from `out`. The second copy then stores the finished CRC.
    std::memcpy(out.data(), &header, kUdpHeaderSize);
    std::copy(payload.begin(), payload.end(), out.begin() + kUdpHeaderSize);
    header.ulCrc.Set(PacketCrc(out.first(kCrcOffset), payload));
    std::memcpy(out.data(), &header, kUdpHeaderSize);
    return static_cast<int>(total);
}

// Checks magic, version, the payload length `expected` for the command, presence of the payload
// and the CRC. `header` must already hold the packet's first 36 bytes.
int Check(const tUdpPacketHeader& header, std::span<const std::uint8_t> packet, std::size_t expected)
{
    // The order decides which error is reported: a packet with the right magic and version, a
    // wrong length and a bad CRC gives UDP_ELENGTH.
    if (!std::equal(kUdpMagic.begin(), kUdpMagic.end(), header.ucMagic))
        return UDP_EMAGIC;
    if (header.ucVersion != kUdpVersion)
        return UDP_EVERSION;
    if (header.usPayloadLength.Get() != expected)
        return UDP_ELENGTH;
    // This presence check comes before the subspan, which needs the whole payload to be there.
    if (packet.size() < kUdpHeaderSize + expected)
        return UDP_ESHORT;
    const auto payload = packet.subspan(kUdpHeaderSize, expected);
    if (PacketCrc(packet.first(kCrcOffset), payload) != header.ulCrc.Get())
        return UDP_ECRC;
    return UDP_OK;
}

} // namespace

const char* UdpCodecErrorText(int result)
{
    switch (result)
    {
    case UDP_OK:
        return "ok";
    case UDP_ESHORT:
        return "packet too short";
    case UDP_EMAGIC:
        return "not a KX7U packet";
    case UDP_EVERSION:
        return "unknown packet version";
    case UDP_ECOMMAND:
        return "unexpected command";
    case UDP_ELENGTH:
        return "payload length does not fit the command";
    case UDP_ECRC:
        return "CRC mismatch";
    case UDP_EARGUMENT:
        return "argument out of range";
    default:
        return "unknown result";
    }
}

int CmdMake_ReadParameters_1(int iMode, int iOption, std::span<const std::uint8_t, 6> mac,
                             std::span<const std::uint8_t, kUdpKeySize> key, std::span<std::uint8_t> out)
{
    // The mode must be one or all, and the option must fit in a byte; anything else returns 0, the
    // same as an `out` buffer that is too small.
    if ((iMode != UDP_MODE_ONE && iMode != UDP_MODE_ALL) || iOption < 0 || iOption > 255)
        return 0;
    tUdpPacketHeader header{};
    header.ucCommand = UDP_CMD_SEARCH;
    header.ucMode = static_cast<std::uint8_t>(iMode);
    header.ucOption = static_cast<std::uint8_t>(iOption);
    std::copy(mac.begin(), mac.end(), header.ucMAC);
    // The search payload is the key.
    return Build(header, key, out);
}

int CmdDecode_ReadParameters_1(std::span<std::uint8_t, 12> serialNumber, std::span<std::uint8_t, 6> mac,
                               std::uint16_t& firmwareVersion, std::span<const std::uint8_t> reply)
{
    // The outputs are cleared so that a reply shorter than a header leaves them zero. Longer
    // replies fill them from the header before any check, so they hold its bytes even when an
    // error is returned.
    std::fill(serialNumber.begin(), serialNumber.end(), 0);
    std::fill(mac.begin(), mac.end(), 0);
    firmwareVersion = 0;
    if (reply.size() < kUdpHeaderSize)
        return UDP_ESHORT;
    tUdpPacketHeader header;
    std::memcpy(&header, reply.data(), kUdpHeaderSize);
    std::copy(std::begin(header.ucSerialNumber), std::end(header.ucSerialNumber), serialNumber.begin());
    std::copy(std::begin(header.ucMAC), std::end(header.ucMAC), mac.begin());
    firmwareVersion = header.usFirmwareVersion.Get();
    // UDP_ECOMMAND is reported only for a packet with valid magic and version; otherwise Check
    // reports the magic or version error.
    if (std::equal(kUdpMagic.begin(), kUdpMagic.end(), header.ucMagic) && header.ucVersion == kUdpVersion &&
        header.ucCommand != UDP_CMD_SEARCH_REPLY)
        return UDP_ECOMMAND;
    // A search reply must carry exactly one record.
    return Check(header, reply, kRecordSize);
}

int CmdMake_WriteParameters_1(int iMode, int iSelect, int iSaveFactory, std::span<const std::uint8_t, 6> mac,
                              std::span<const std::uint8_t, kRecordSize> record, std::span<std::uint8_t> out)
{
    // These are the same ranges for select and save-factory that UdpDecodeModuleRequest accepts.
    if ((iMode != UDP_MODE_ONE && iMode != UDP_MODE_ALL) || iSelect < 1 || iSelect > 3 || iSaveFactory < 1 ||
        iSaveFactory > 2)
        return 0;
    tUdpPacketHeader header{};
    header.ucCommand = UDP_CMD_WRITE;
    header.ucMode = static_cast<std::uint8_t>(iMode);
    header.ucOption = static_cast<std::uint8_t>(iSelect);
    header.ucSaveFactory = static_cast<std::uint8_t>(iSaveFactory);
    std::copy(mac.begin(), mac.end(), header.ucMAC);
    return Build(header, record, out);
}

int UdpDecodeModuleRequest(std::span<const std::uint8_t> datagram, tUdpModuleRequest& request)
{
    // The request is reset first, so every failure leaves it at its defaults.
    request = tUdpModuleRequest{};
    if (datagram.size() < kUdpHeaderSize)
        return UDP_ESHORT;
    tUdpPacketHeader header;
    std::memcpy(&header, datagram.data(), kUdpHeaderSize);
    std::size_t expected = 0;
    // The command sets the expected payload. An unknown command is UDP_ECOMMAND only when magic
    // and version are right; otherwise a magic error is reported before a version error.
    if (header.ucCommand == UDP_CMD_SEARCH)
        expected = kUdpKeySize;
    else if (header.ucCommand == UDP_CMD_WRITE)
        expected = kRecordSize;
    else if (std::equal(kUdpMagic.begin(), kUdpMagic.end(), header.ucMagic) && header.ucVersion == kUdpVersion)
        return UDP_ECOMMAND;
    else
        return !std::equal(kUdpMagic.begin(), kUdpMagic.end(), header.ucMagic) ? UDP_EMAGIC : UDP_EVERSION;
    if (const int checked = Check(header, datagram, expected); checked != UDP_OK)
        return checked;

    const std::span<const std::uint8_t, 6> mac(header.ucMAC, 6);
    // Mode "all" needs an all-zero MAC, mode "one" takes any MAC, and any other mode is refused.
    const bool modeFits = (header.ucMode == UDP_MODE_ALL && IsZero(mac)) || header.ucMode == UDP_MODE_ONE;
    if (!modeFits)
        return UDP_EARGUMENT;
    // Option and save-factory are checked only for writes; a search may carry any option byte.
    if (header.ucCommand == UDP_CMD_WRITE &&
        (header.ucOption < 1 || header.ucOption > 3 || header.ucSaveFactory < 1 || header.ucSaveFactory > 2))
        return UDP_EARGUMENT;

    request.ucCommand = header.ucCommand;
    request.ucMode = header.ucMode;
    request.ucOption = header.ucOption;
    request.ucSaveFactory = header.ucSaveFactory;
    std::copy(mac.begin(), mac.end(), request.mac.begin());
    const auto payload = datagram.subspan(kUdpHeaderSize, expected);
    if (header.ucCommand == UDP_CMD_SEARCH)
        std::copy(payload.begin(), payload.end(), request.key.begin());
    else
        std::memcpy(&request.sRecord, payload.data(), kRecordSize);
    return UDP_OK;
}

bool UdpRequestIsFor(const tUdpModuleRequest& request, std::span<const std::uint8_t, 6> mac)
{
    // Mode "all" reaches every module and mode "one" only the module with the same MAC; any other
    // mode never matches.
    if (request.ucMode == UDP_MODE_ALL)
        return true;
    return request.ucMode == UDP_MODE_ONE && std::equal(mac.begin(), mac.end(), request.mac.begin());
}

int UdpMakeSearchReply(std::span<const std::uint8_t, 6> mac, std::span<const std::uint8_t, 12> serialNumber,
                       std::uint16_t firmwareVersion, std::span<const std::uint8_t, kRecordSize> record,
                       std::span<std::uint8_t> out)
{
    // Mode and option stay zero in a reply; Build adds the magic, version, length and CRC.
    tUdpPacketHeader header{};
    header.ucCommand = UDP_CMD_SEARCH_REPLY;
    std::copy(mac.begin(), mac.end(), header.ucMAC);
    std::copy(serialNumber.begin(), serialNumber.end(), header.ucSerialNumber);
    header.usFirmwareVersion.Set(firmwareVersion);
    return Build(header, record, out);
}

} // namespace kx7l
