#pragma once
// One virtual module on the TCP side: its loopback address, what a read returns (MAC, serial
// number, firmware version, parameter record) and the fault it shows on demand.
#include "model/module_info.h"
#include "sim_faults.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx7l::sim {

// An upload the module is taking: what the begin frame announced and the bytes taken so far.
struct tSimUpload
{
    bool bActive = false;
    std::uint16_t usBeginCommand = 0; // CMD_FIRMWARE_BEGIN or CMD_WEBFILE_BEGIN
    std::uint32_t ulLength = 0;
    std::uint32_t ulCrc = 0;
    std::uint32_t ulNextBlock = 0;
    std::vector<std::uint8_t> data;
};

// An image the module accepted (its CRC-32 matched the announced one).
struct tSimImage
{
    bool bPresent = false;
    std::uint32_t ulLength = 0;
    std::uint32_t ulCrc = 0;
};

struct tSimModule
{
    std::uint32_t ulAddress = 0;
    tModuleInfo sInfo{};
    tConfigParameters sFactoryParameters{}; // what a write with the factory flag 2 stored last
    tTcpFault sFault;
    unsigned uiClosesDone = 0;
    unsigned uiDataBlocksSeen = 0; // every data block received, for the block faults

    tSimUpload sUpload;
    tSimImage sFirmware;
    tSimImage sWebFiles;
};

// Module number `index` at `address`: MAC 02-4B-37-4C-<last two address bytes>, its own serial
// number and firmware version (102 + index), the factory record with a static IP equal to its
// own address, the name "KX7L-520网络模块-<last number>" and the given credentials.
tSimModule MakeSimModule(std::uint32_t address, std::size_t index, std::string_view userName,
                         std::string_view password);

} // namespace kx7l::sim
