#pragma once
// Writing one record to the selected rows of the UDP list by broadcast packets. One packet for
// every module when the whole list is selected and nothing differs from module to module; else
// one packet per selected row, addressed by its MAC, with its own static IP and insertions, and a
// short plain pause after each so a burst of broadcasts does not flood the modules. Or one packet
// per selected row with a record of that module's own (its own record with the changes asked
// for), for callers that must change only what they were told.
#include "model/config_parameters.h"
#include "model/heartbeat_insert.h"
#include "model/module_info.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kx7l {

struct tUdpWriteRow
{
    std::array<std::uint8_t, 6> mac{};
    bool bSelected = false;
};

struct tUdpWriteOptions
{
    int iScope = 3;
    int iSaveFactory = 1; // 2: the modules also keep the record as factory settings
    bool bAutoIncrement = false;
    tHeartbeatInsertSlots sInserts{};
    int iPauseMs = 5; // after each packet addressed to one module
    // When set, a module does not get the shared record but one of its own: called once for each
    // selected row, it gives that module's record, already changed as asked, or nothing to send
    // it nothing. Its static IP then changes only with bAutoIncrement, counting up from the
    // shared record's; every module gets a packet of its own.
    std::function<std::optional<tConfigParameters>(std::size_t row)> ownRecord;
    // Told for each selected row once its packet (or the one for all) has gone out: the row and
    // the record sent to that module.
    std::function<void(std::size_t row, const tConfigParameters& sent)> onSent;
    // What the module of a row held before (its search reply), when known: the journal then names
    // the fields that changed with their old values.
    std::function<std::optional<tModuleInfo>(std::size_t row)> before;
};

// Sends one datagram (to the broadcast address and port of the UDP page).
using tUdpSend = std::function<void(std::span<const std::uint8_t>)>;

// Writes `record` (changed in place row after row, as on the TCP side) and returns the number of
// selected rows, which is what the user is told was changed: nothing is awaited. 0 means nothing
// was selected and nothing sent. Every module's record goes out with its check byte balanced.
unsigned UdpWriteSelectedRows(const tUdpSend& send, tConfigParameters& record, const std::vector<tUdpWriteRow>& rows,
                              const tUdpWriteOptions& options);

} // namespace kx7l
