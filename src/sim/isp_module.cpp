/*
 * Plays a module in ISP mode. Receive feeds bytes to the frame reader and hands each whole frame
 * to Handle, which answers the serial-number, announce, data, factory-reset and restart commands.
 * An announcement that passes every check is kept in m_announced. The next data frame uses it up
 * whatever the outcome, so one announcement covers at most one chunk. Every reply goes through
 * Answer, which applies the Silent fault and the answer delay. m_uiChunks counts data frames over
 * the object's life and picks the chunk a Nak or NoAck fault hits.
 */
#include "isp_module.h"

#include "common/byte_order.h"
#include "common/crc.h"
#include "serial/isp.h"

#include <cstdio>
#include <cstring>

namespace kx7l::sim {
namespace {

std::string Hex32(std::uint32_t value)
{
    // "0x", eight hex digits and the terminator fill the eleven bytes exactly.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// A missing fault never hits. A value of 0 hits every chunk. Any other value hits only the chunk
// with that 1-based count: a value of 3 hits only the third data frame.
bool FaultHits(const tSerialFault* fault, unsigned chunk)
{
    return fault && (fault->uiValue == 0 || fault->uiValue == chunk);
}

} // namespace

tIspModule::tIspModule(tSimModule& module, std::vector<tSerialFault> faults, tSerialReply reply, tEventSink events)
    : m_module(module), m_faults(std::move(faults)), m_reply(std::move(reply)), m_events(std::move(events))
{
}

void tIspModule::Receive(std::span<const std::uint8_t> bytes)
{
    m_reader.Feed(bytes);
    // One Feed may complete several frames or none, so the loop drains every complete one; a
    // partial frame stays in the reader until later bytes finish it.
    while (auto frame = m_reader.Next())
        Handle(*frame);
}

void tIspModule::Answer(std::uint8_t command, const std::vector<std::uint8_t>& payload)
{
    if (FindSerialFault(m_faults, tSerialFaultKind::Silent))
        return;
    m_reply(BuildIspFrame(command | kIspReplyBit, payload), SerialAnswerDelayMs(m_faults));
}

void tIspModule::Handle(const tIspFrame& frame)
{
    switch (frame.ucCommand)
    {
    case ISP_CMD_GET_SN_MAC:
    {
        // The payload is zero-filled to its full size before status, the 12 serial-number bytes
        // and the 6 MAC bytes go in at their offsets.
        std::vector<std::uint8_t> payload(kIspSnMacSize, 0);
        payload[kIspSnMacStatus] = ISP_STATUS_OK;
        std::memcpy(payload.data() + kIspSnMacSerial, m_module.sInfo.ucSerialNumber, 12);
        std::memcpy(payload.data() + kIspSnMacMac, m_module.sInfo.ucMAC, 6);
        m_events({{"event", "isp-serial-number"}});
        Answer(frame.ucCommand, payload);
        return;
    }
    case ISP_CMD_ANNOUNCE_FIRMWARE:
    case ISP_CMD_ANNOUNCE_WEB:
        Announce(frame);
        return;
    case ISP_CMD_DATA:
        Data(frame);
        return;
    case ISP_CMD_RESET_PARAMETERS:
        // Only the parameter record goes back to its factory copy; a pending announcement stays
        // open.
        m_module.sInfo.sParameters = m_module.sFactoryParameters;
        m_events({{"event", "isp-factory-reset"}});
        Answer(frame.ucCommand, {ISP_STATUS_OK});
        return;
    case ISP_CMD_RESTART:
        // A restart drops any pending announcement, so a data frame right after it is answered
        // with a NAK.
        m_announced = {};
        m_events({{"event", "isp-restart"}});
        Answer(frame.ucCommand, {ISP_STATUS_OK});
        return;
    default:
        // Unknown commands get an event but no reply.
        m_events({{"event", "isp-unknown"}, {"command", frame.ucCommand}});
        return;
    }
}

void tIspModule::Announce(const tIspFrame& frame)
{
    const bool web = frame.ucCommand == ISP_CMD_ANNOUNCE_WEB;
    // Cleared first, so any announcement, even a refused one, cancels a pending earlier one.
    m_announced = {};
    std::uint8_t status = ISP_STATUS_OK;
    tAnnouncement a;
    // With a wrong payload size `a` keeps its defaults, so the event reports address and CRC as
    // zero.
    if (frame.payload.size() != kIspAnnounceSize)
        status = ISP_STATUS_BAD_LENGTH;
    else
    {
        a = {true, web, ReadLe32(frame.payload, kIspAnnounceAddress), ReadLe32(frame.payload, kIspAnnounceLength),
             ReadLe32(frame.payload, kIspAnnounceCrc)};
        const std::uint32_t start = web ? kWebRegionStart : kFirmwareRegionStart;
        const std::uint32_t end = web ? kWebRegionEnd : kFirmwareRegionEnd;
        // The checks run in order (guard, then length, then region), and the first that fails sets
        // the status.
        if (ReadLe32(frame.payload, kIspAnnounceGuard) != ISP_DOWNLOAD_GUARD)
            status = ISP_STATUS_BAD_GUARD;
        else if (a.ulLength < 1 || a.ulLength > kIspMaxPayload)
            status = ISP_STATUS_BAD_LENGTH;
        else if (a.ulAddress < start || a.ulAddress > end || a.ulLength > end - a.ulAddress)
            status = ISP_STATUS_BAD_ADDRESS;
    }
    // `length > end - address` avoids the wrap that `address + length` could cause. With address =
    // end - 0x100, a length of 0x101 fails with a bad-address status.
    m_events({{"event", "isp-announce"},
              {"image", web ? "web" : "firmware"},
              {"address", Hex32(a.ulAddress)},
              {"length", a.ulLength},
              {"crc32", Hex32(a.ulCrc)},
              {"status", status}});
    if (status == ISP_STATUS_OK)
        m_announced = a;
    Answer(frame.ucCommand, {status});
}

void tIspModule::Data(const tIspFrame& frame)
{
    ++m_uiChunks;
    // Copied and cleared, so an announcement serves one data frame only.
    const tAnnouncement a = m_announced;
    m_announced = {};
    const std::uint32_t crc = Crc32(frame.payload);
    const bool fits = a.bOpen && frame.payload.size() == a.ulLength && crc == a.ulCrc;
    // A chunk that does not fit its announcement is always NAKed. A Nak fault can also NAK a good
    // one.
    bool nak = !fits || FaultHits(FindSerialFault(m_faults, tSerialFaultKind::Nak), m_uiChunks);
    // Silence wins over a NAK: the answer is logged as "none" and nothing is sent.
    const bool silent = FaultHits(FindSerialFault(m_faults, tSerialFaultKind::NoAck), m_uiChunks) ||
                        FindSerialFault(m_faults, tSerialFaultKind::Silent);
    m_events({{"event", "isp-chunk"},
              {"chunk", m_uiChunks},
              {"image", a.bWeb ? "web" : "firmware"},
              {"address", Hex32(a.ulAddress)},
              {"length", frame.payload.size()},
              {"crc32", Hex32(crc)},
              {"announced", a.bOpen},
              {"crc-ok", a.bOpen && crc == a.ulCrc},
              {"answer", silent ? "none"
                         : nak  ? "nak"
                                : "ack"}});
    if (!silent)
        Answer(ISP_CMD_DATA, {nak ? ISP_NAK : ISP_ACK});
}

} // namespace kx7l::sim
