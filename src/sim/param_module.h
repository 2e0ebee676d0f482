#pragma once
// The virtual module in serial parameter mode: answers the DLE-framed commands
// (serial/dle_frame.h, serial/serial_commands.h) from its parameter record, so a write changes
// what the next read returns. Port 1 of the record serves the serial, port, DNS and state
// commands; the heartbeat commands take port 1 or 2. A reply's two header bytes are the command
// and a status (0 done, 1 refused).
#include "serial_faults.h"
#include "serial_server.h"
#include "sim_module.h"

#include "serial/dle_frame.h"

#include <cstdint>
#include <vector>

namespace kx7l::sim {

// The company name the module reports.
inline constexpr const char kSimCompanyName[] = "QELTA";

class tParamModule final : public tSerialHandler
{
public:
    tParamModule(tSimModule& module, std::vector<tSerialFault> faults, std::uint8_t connectionState, tSerialReply reply,
                 tEventSink events);

    void Receive(std::span<const std::uint8_t> bytes) override;

private:
    void Handle(const std::vector<std::uint8_t>& request);
    // Sends the reply for `command`: header, then `data`, framed and with the faults asked for.
    void Answer(std::uint8_t command, std::uint8_t status, const std::vector<std::uint8_t>& data);
    std::vector<std::uint8_t> Read(std::uint8_t command, std::span<const std::uint8_t> args, std::uint8_t& status);
    bool Write(std::uint8_t command, std::span<const std::uint8_t> args);

    tSimModule& m_module;
    std::vector<tSerialFault> m_faults;
    std::uint8_t m_ucConnectionState;
    tSerialReply m_reply;
    tEventSink m_events;
    tDleFrameReader m_reader;
};

} // namespace kx7l::sim
