#pragma once
// The record each module receives when the editor's record is written to many modules: the
// working record with that module's static IP and the heartbeat insertions made with its MAC, its
// check byte balanced again for those bytes. Everything else goes out as the user left it.
#include "model/config_parameters.h"
#include "model/heartbeat_insert.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kx7l {

// Inserts into port 1 (slot 0) and port 2 (slot 1) of `record`, in this order: MAC of port 1, MAC
// of port 2, serial number of port 1, serial number of port 2. A port whose ucCustom is 0 gets
// nothing. The MAC run is the last iMacLen bytes of `mac`, in order, from c1[iMacPos]; a length
// outside 1 to 6 inserts nothing and bytes that would fall outside c1 are dropped, so a run never
// passes the end of the packet. The serial number is iSerialInitial, least significant byte first
// (the same value for every module), clipped to c1 the same way.
void ApplyHeartbeatInsertions(tConfigParameters& record, const tHeartbeatInsertSlots& inserts,
                              std::span<const std::uint8_t, 6> mac);

// True when some module would get bytes of its own (a MAC or serial insertion is set up for port
// 1 or 2), so one write for all modules would not do.
bool AnyHeartbeatInsertion(const tHeartbeatInsertSlots& inserts);

// Turns `record` into the one module `mac` receives: ulStaticIP = `staticIP` (nothing else of the
// address settings), then the heartbeat insertions, then ucCRC balanced so the 512 bytes sum to 0
// again: the address and the inserted bytes differ from module to module, and a module that checks
// the sum would refuse or misread a record that only the first module's bytes balance.
void BuildModuleRecord(tConfigParameters& record, std::uint32_t staticIP, const tHeartbeatInsertSlots& inserts,
                       std::span<const std::uint8_t, 6> mac);

// What a module holds after taking `sent` with `scope` (1: ucFlags, ulStaticIP, ulGatewayIP and
// ulSubnetMask only; 2: every other byte; 3: the whole record), starting from `held`, the record
// it had. The lists show this after a write. Another scope changes nothing.
void MergeWrittenRecord(tConfigParameters& held, const tConfigParameters& sent, int scope);

// The next address when "自动加1" is on: one 32-bit number, so the last octet carries into the
// one before it (192.168.3.255 -> 192.168.4.0).
constexpr std::uint32_t NextStaticIP(std::uint32_t address) { return address + 1u; }

// The static IP each selected row receives, in row order, when writing starts at `start`: the
// address only moves on after a selected row (and only with `autoIncrement`), so unselected rows
// never use up an address.
std::vector<std::uint32_t> SelectedRowAddresses(std::uint32_t start, const std::vector<bool>& selected,
                                                bool autoIncrement);

} // namespace kx7l
