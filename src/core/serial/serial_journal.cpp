/*
 * Turns the payload of a serial parameter command into one journal entry and appends it.
 * CommandName decides whether the first byte is a command that gets journaled, and
 * JournalSerialCommand reads that command's values from fixed offsets into named text fields. A
 * payload too short for its command, and the two reset commands, still give an entry, only without
 * fields. The credentials command is recorded by field name alone.
 */
#include "serial_journal.h"

#include "common/ansi_text.h"
#include "common/byte_order.h"
#include "common/dotted_address.h"
#include "journal/module_journal.h"
#include "model/parameter_texts.h"
#include "serial_commands.h"

#include <algorithm>
#include <cstdio>

namespace kx7l {
namespace {

// Gives two lowercase hex digits per byte with no separators: {0x0a, 0xff} gives "0aff", and an
// empty span gives "".
std::string Hex(std::span<const std::uint8_t> bytes)
{
    std::string text;
    char cell[3];
    for (const std::uint8_t b : bytes)
    {
        std::snprintf(cell, sizeof cell, "%02x", b);
        text += cell;
    }
    return text;
}

// Builds a field from a name and a text value; the second member stays empty and the flag stays
// false, unlike the credential field below, which sets it.
tJournalField New(const char* name, std::string value) { return {name, std::nullopt, std::move(value), false}; }

const char* CommandName(std::uint8_t command)
{
    switch (command)
    {
    case SERIAL_CMD_WRITE_SERIAL:
        return "write-serial";
    case SERIAL_CMD_WRITE_PORT:
        return "write-port";
    case SERIAL_CMD_WRITE_NETWORK:
        return "write-network";
    case SERIAL_CMD_WRITE_DNS:
        return "write-dns";
    case SERIAL_CMD_SET_CREDENTIALS:
        return "set-credentials";
    case SERIAL_CMD_WRITE_HEARTBEAT:
        return "write-heartbeat";
    case SERIAL_CMD_FACTORY_RESET:
        return "factory-reset";
    case SERIAL_CMD_RESET:
        return "reset";
    default:
        // Read commands and unknown bytes end here, and the caller then journals nothing.
        return nullptr;
    }
}

} // namespace

void JournalSerialCommand(std::span<const std::uint8_t> payload, const std::string& port, bool done)
{
    if (payload.empty())
        return;
    const char* name = CommandName(payload[0]);
    if (!name)
        return;
    const std::span<const std::uint8_t> p = payload;
    tJournalEntry entry;
    entry.sOperation = journal_op::kSerialWrite;
    entry.sChannel = "serial";
    entry.sAddress = port;
    entry.sDetail = name;
    auto n = [](std::uint32_t value) { return std::to_string(value); };
    switch (payload[0])
    {
    case SERIAL_CMD_WRITE_SERIAL:
        // The command byte, a four-byte baud rate at offset 1, then four single bytes at offsets 5
        // to 8: 9 bytes in all.
        if (p.size() >= 9)
            entry.fields = {New("ulBaudRate", n(ReadLe32(p, 1))), New("ucDataSize", n(p[5])), New("ucParity", n(p[6])),
                            New("ucStopBits", n(p[7])), New("ucFlowControl", n(p[8]))};
        break;
    case SERIAL_CMD_WRITE_PORT:
        // The last field is two bytes at offset 13, so 15 bytes are needed; byte 2 is not read.
        if (p.size() >= 15)
            entry.fields = {New("ucFlags", n(p[1])),
                            New("usTelnetLocalPort", n(ReadLe16(p, 3))),
                            New("usTelnetRemotePort", n(ReadLe16(p, 5))),
                            New("ulRemoteIPAddr", DottedAddress(ReadLe32(p, 7))),
                            New("usTelnetTimeout", n(ReadLe16(p, 11))),
                            New("usHeartbeatPeriod", n(ReadLe16(p, 13)))};
        break;
    case SERIAL_CMD_WRITE_NETWORK:
        if (p.size() >= 14)
            entry.fields = {New("ucFlags", n(p[1])), New("ulStaticIP", DottedAddress(ReadLe32(p, 2))),
                            New("ulSubnetMask", DottedAddress(ReadLe32(p, 6))),
                            New("ulGatewayIP", DottedAddress(ReadLe32(p, 10)))};
        break;
    case SERIAL_CMD_WRITE_DNS:
        // The flag and the four-byte server address fill bytes 1 to 5. The domain starts at 6 and
        // runs to the first zero byte or to the payload's end, so a 6-byte payload gives an empty
        // domain.
        if (p.size() >= 6)
        {
            const auto text = p.subspan(6);
            const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
            entry.fields = {New("ucDNS_Flag", n(p[1])), New("ulDNS_Server", DottedAddress(ReadLe32(p, 2))),
                            New("ucDNS_Domain", AnsiToUtf8(text.first(static_cast<std::size_t>(end - text.begin()))))};
        }
        break;
    case SERIAL_CMD_SET_CREDENTIALS:
        // Only the field name goes into the journal; no payload byte is read.
        entry.fields = {{"ucUserPassword", std::nullopt, std::nullopt, true}};
        break;
    case SERIAL_CMD_WRITE_HEARTBEAT:
        if (p.size() >= 2)
            entry.fields = {New("ucUserHeartbeat", "port " + n(p[1]) + ": " + Hex(p.subspan(2)))};
        break;
    default:
        break;
    }
    // `done` records whether the module confirmed the command; the entry is written either way.
    entry.sOutcome = done ? journal_outcome::kOk : journal_outcome::kFailed;
    AppendJournalEntry(std::move(entry));
}

} // namespace kx7l
