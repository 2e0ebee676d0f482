/*
 * Builds the starting state of one virtual module: identity bytes taken from the low two bytes of
 * its address and from its index, and a parameter record copied from the factory defaults with its
 * own static IP, name and credential token.
 */
#include "sim_module.h"

#include "common/ansi_text.h"
#include "model/factory_parameters.h"
#include "tcp/tcp_frames.h"

#include <cstring>

namespace kx7l::sim {

tSimModule MakeSimModule(std::uint32_t address, std::size_t index, std::string_view userName, std::string_view password)
{
    // Only bits 8 to 15 and 0 to 7 of the address are used: 0x7F000105 gives hi 0x01 and lo 0x05,
    // so the module name ends in "-5".
    const auto hi = static_cast<std::uint8_t>(address >> 8);
    const auto lo = static_cast<std::uint8_t>(address);
    tSimModule module;
    module.ulAddress = address;
    tModuleInfo& info = module.sInfo;
    const std::uint8_t mac[6] = {0x02, 0x4B, 0x37, 0x4C, hi, lo};
    std::memcpy(info.ucMAC, mac, sizeof mac);
    const std::uint8_t serial[12] = {'K',
                                     'X',
                                     '7',
                                     'L',
                                     0x05,
                                     0x20,
                                     0x20,
                                     0x26,
                                     static_cast<std::uint8_t>(index >> 8),
                                     static_cast<std::uint8_t>(index),
                                     hi,
                                     lo};
    std::memcpy(info.ucSerialNumber, serial, sizeof serial);
    info.usFirmwareVersion.Set(static_cast<std::uint16_t>(102 + index));

    tConfigParameters& record = info.sParameters;
    record = g_sParametersFactory;
    record.ucFlags = STATIC_IP;
    record.ulStaticIP.Set(address);
    WriteAnsiField(record.ucModName, std::string(kFactoryModuleName) + "-" + std::to_string(lo));
    WriteAnsiField(record.ucUserPassword, AuthTokenText(userName, password));
    // The CRC is rebalanced after every edit above, so it must come last; that record then becomes
    // what a factory reset restores.
    BalanceRecordCrc(record);
    module.sFactoryParameters = record;
    return module;
}

} // namespace kx7l::sim
