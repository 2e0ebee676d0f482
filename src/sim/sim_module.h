#pragma once
// One virtual module on the TCP side: its loopback address, what a read returns (MAC, serial
// number, firmware version, parameter record) and the fault it shows on demand.
#include "model/module_info.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx7l::sim {

enum class tTcpFaultKind
{
    None,
    Refuse, // nothing listens at the address: connections are refused
    Close,  // the connection is closed once a request has arrived, before any reply
    Late,   // the reply goes out uiValue ms after the request
    Pieces, // the reply goes out uiValue bytes at a time, uiGapMs apart
    Status, // the reply is only the status uiValue
    Length, // the read reply carries usLength uiValue: below 544 only that many bytes are sent (a
            // short reply), above it the reply never completes
};

struct tTcpFault
{
    tTcpFaultKind eKind = tTcpFaultKind::None;
    unsigned uiValue = 0; // Close: how many requests to drop (0 = every one)
    unsigned uiGapMs = 10;
};

// "close", "close:2", "late:300", "pieces:7:5", "status:3", "length:600", "refuse"; the text of a
// fault as events and arguments spell it.
std::string FaultText(const tTcpFault& fault);

struct tSimModule
{
    std::uint32_t ulAddress = 0;
    tModuleInfo sInfo{};
    tConfigParameters sFactoryParameters{}; // what a write with the factory flag 2 stored last
    tTcpFault sFault;
    unsigned uiClosesDone = 0;
};

// Module number `index` at `address`: MAC 02-4B-37-4C-<last two address bytes>, its own serial
// number and firmware version (102 + index), the factory record with a static IP equal to its
// own address, the name "KX7L-520网络模块-<last number>" and the given credentials.
tSimModule MakeSimModule(std::uint32_t address, std::size_t index, std::string_view userName,
                         std::string_view password);

} // namespace kx7l::sim
