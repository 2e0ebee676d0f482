#pragma once
// The virtual module in ISP mode: answers our ISP framing (serial/isp_frame.h) from its module
// record, checks every chunk announcement (download guard, length, flash region) and every
// chunk (length and CRC-32 against its announcement), and reports one event line per chunk.
#include "serial_faults.h"
#include "serial_server.h"
#include "sim_module.h"

#include "serial/isp_frame.h"
#include "serial/isp_operations.h"

#include <cstdint>
#include <vector>

namespace kx7l::sim {

// The flash regions a chunk may go to: firmware, then the web-file image right after it. These are
// the module's, so they are the tool's too: the tool refuses beforehand what would not fit here.
inline constexpr std::uint32_t kFirmwareRegionStart = kIspFirmwareAddress;
inline constexpr std::uint32_t kFirmwareRegionEnd = kIspWebImageAddress;
inline constexpr std::uint32_t kWebRegionStart = kIspWebImageAddress;
inline constexpr std::uint32_t kWebRegionEnd = kIspWebImageAddress + kIspWebImageLimit;
static_assert(kFirmwareRegionEnd - kFirmwareRegionStart == kIspFirmwareRegionSize);
static_assert(kWebRegionEnd == 0x08027000);

class tIspModule final : public tSerialHandler
{
public:
    tIspModule(tSimModule& module, std::vector<tSerialFault> faults, tSerialReply reply, tEventSink events);

    void Receive(std::span<const std::uint8_t> bytes) override;

private:
    struct tAnnouncement
    {
        bool bOpen = false; // a chunk was announced and its data has not come yet
        bool bWeb = false;
        std::uint32_t ulAddress = 0;
        std::uint32_t ulLength = 0;
        std::uint32_t ulCrc = 0;
    };

    void Handle(const tIspFrame& frame);
    void Announce(const tIspFrame& frame);
    void Data(const tIspFrame& frame);
    void Answer(std::uint8_t command, const std::vector<std::uint8_t>& payload);

    tSimModule& m_module;
    std::vector<tSerialFault> m_faults;
    tSerialReply m_reply;
    tEventSink m_events;
    tIspFrameReader m_reader;
    tAnnouncement m_announced;
    unsigned m_uiChunks = 0; // chunk data frames received
};

} // namespace kx7l::sim
