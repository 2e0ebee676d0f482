#pragma once
// The state the main window owns and every page shares: record buffers, the broadcast
// destination, the serial page's port number and the heartbeat editor's buffers. One instance
// lives in TForm1; tests make their own.
#include "config_parameters.h"

#include <array>
#include <cstdint>
#include <string>

namespace kx7l {

struct tUDP_Server
{
    std::int32_t iRemotePort = 22223; // destination port of broadcasts
    std::int32_t iLocalPort = 22222;  // the listener's port
    std::string sRemoteIP = "255.255.255.255";
};

struct tAppState
{
    tUDP_Server g_sUdpServer;

    tParameterBuffer g_sSoftwareFactory{};     // what the editor's "软件工厂设置" loads
    tParameterBuffer g_sSelectedParameters{}; // record of the module last selected alone
    tParameterBuffer g_sEditParameters{};     // the parameter editor's working copy

    std::uint8_t g_ucAccessMode = 0; // 1: UDP page, 2: TCP page
    bool g_bParametersChanged = false;
    std::uint8_t g_ucSerialPort = 1; // serial page's module port, 1 to 4

    std::array<std::uint8_t, kHeartbeatSize> g_sHeartbeatScratch{};
    std::uint8_t* g_pHeartbeatTarget = nullptr; // the 60-byte heartbeat field "确  定" writes back to
};

} // namespace kx7l
