/*
 * Builds the record sent to each module in a multi-module write and models what a module holds
 * afterwards. BuildModuleRecord sets the static IP, then makes the heartbeat insertions with the
 * module's MAC, and only then balances ucCRC, so the sum covers the changed bytes.
 * MergeWrittenRecord copies the bytes of a write's scope into the held record.
 * SelectedRowAddresses hands out static IPs to the selected rows.
 */
#include "module_write.h"

#include "common/byte_order.h"

#include <array>
#include <cstddef>

namespace kx7l {
namespace {

// Only sPort[0] and sPort[1] and slots 0 and 1 are touched.
constexpr std::size_t kPortsWithInsertions = 2;

// The network settings of a write's scope are one run of bytes: ucFlags, ulStaticIP, ulGatewayIP,
// ulSubnetMask.
constexpr std::size_t kNetworkSettingsBegin = offsetof(tConfigParameters, ucFlags);
constexpr std::size_t kNetworkSettingsEnd = offsetof(tConfigParameters, ulSubnetMask) + sizeof(tLe32);
// Pins bytes 3 to 16; the scope split relies on these four fields being one contiguous run, and a
// layout change stops the build here.
static_assert(kNetworkSettingsBegin == 3 && kNetworkSettingsEnd == 16);

// Writes `value` to c1[pos] of the heartbeat field, dropping it when pos is outside c1.
void PutDataByte(std::uint8_t* heartbeat, std::int64_t pos, std::uint8_t value)
{
    // Working in int64 keeps iMacPos + k from overflowing near INT32_MAX. Negative positions and
    // positions at or past the data size are skipped byte by byte.
    if (pos < 0 || pos >= static_cast<std::int64_t>(kHeartbeatDataSize))
        return;
    heartbeat[kHeartbeatDataOffset + static_cast<std::size_t>(pos)] = value;
}

void InsertMac(std::uint8_t* heartbeat, const tHeartbeatInsert& insert, std::span<const std::uint8_t, 6> mac)
{
    if (!insert.ucCustom || !insert.ucInsertMac || insert.iMacLen < 1 || insert.iMacLen > 6)
        return;
    const std::int32_t length = insert.iMacLen;
    for (std::int32_t k = 0; k < length; ++k)
        PutDataByte(heartbeat, std::int64_t{insert.iMacPos} + k, mac[static_cast<std::size_t>(6 - length + k)]);
}

void InsertSerial(std::uint8_t* heartbeat, const tHeartbeatInsert& insert)
{
    if (!insert.ucCustom || !insert.ucInsertSerial)
        return;
    std::array<std::uint8_t, 4> bytes{};
    // A negative iSerialInitial is stored as its 32-bit two's-complement bytes.
    WriteLe32(bytes, 0, static_cast<std::uint32_t>(insert.iSerialInitial));
    for (std::size_t k = 0; k < bytes.size(); ++k)
        PutDataByte(heartbeat, std::int64_t{insert.iSerialPos} + static_cast<std::int64_t>(k), bytes[k]);
}

} // namespace

void ApplyHeartbeatInsertions(tConfigParameters& record, const tHeartbeatInsertSlots& inserts,
                              std::span<const std::uint8_t, 6> mac)
{
    // All MAC runs go in before any serial bytes, so where a port's runs overlap, its serial bytes
    // overwrite its MAC bytes.
    for (std::size_t port = 0; port < kPortsWithInsertions; ++port)
        InsertMac(record.sPort[port].ucUserHeartbeat, inserts[port], mac);
    for (std::size_t port = 0; port < kPortsWithInsertions; ++port)
        InsertSerial(record.sPort[port].ucUserHeartbeat, inserts[port]);
}

bool AnyHeartbeatInsertion(const tHeartbeatInsertSlots& inserts)
{
    for (std::size_t port = 0; port < kPortsWithInsertions; ++port)
    {
        const tHeartbeatInsert& insert = inserts[port];
        // A slot counts only with ucCustom set and at least one of the two insertions on.
        if (insert.ucCustom && (insert.ucInsertMac || insert.ucInsertSerial))
            return true;
    }
    return false;
}

void BuildModuleRecord(tConfigParameters& record, std::uint32_t staticIP, const tHeartbeatInsertSlots& inserts,
                       std::span<const std::uint8_t, 6> mac)
{
    record.ulStaticIP.Set(staticIP);
    ApplyHeartbeatInsertions(record, inserts, mac);
    // Must run last: every earlier step changes bytes that the balance has to cover.
    BalanceRecordCrc(record);
}

void MergeWrittenRecord(tConfigParameters& held, const tConfigParameters& sent, int scope)
{
    // A scope outside 1 to 3 leaves `held` exactly as it was.
    if (scope < 1 || scope > 3)
        return;
    const auto from = sent.Bytes();
    const auto to = held.Bytes();
    for (std::size_t i = 0; i < kRecordSize; ++i)
    {
        const bool network = i >= kNetworkSettingsBegin && i < kNetworkSettingsEnd;
        // Scope 1 copies only the network bytes, scope 2 copies only the bytes outside them, and
        // scope 3 copies every byte.
        if (scope == 3 || (scope == 1) == network)
            to[i] = from[i];
    }
}

std::vector<std::uint32_t> SelectedRowAddresses(std::uint32_t start, const std::vector<bool>& selected,
                                                bool autoIncrement)
{
    std::vector<std::uint32_t> addresses;
    std::uint32_t address = start;
    for (const bool isSelected : selected)
    {
        if (!isSelected)
            continue;
        addresses.push_back(address);
        if (autoIncrement)
            address = NextStaticIP(address);
    }
    return addresses;
}

} // namespace kx7l
