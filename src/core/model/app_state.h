#pragma once
// The state the main window owns and every page shares: record buffers, the broadcast
// destination, the serial page's port number and the heartbeat editor's buffers. One instance
// lives in TForm1; tests make their own.
#include "config_parameters.h"
#include "heartbeat_insert.h"
#include "module_info.h"
#include "tcp/tcp_frames.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kx7l {

// The product's UDP endpoints, set here and nowhere else: the window's listener starts from them
// unless a trial or a test gives others.
struct tUDP_Server
{
    std::int32_t iRemotePort = 22223; // destination port of broadcasts
    std::int32_t iLocalPort = 22222;  // the listener's port
    std::string sRemoteIP = "255.255.255.255";
};

struct tAppState
{
    tUDP_Server g_sUdpServer;

    tParameterBuffer g_sSoftwareFactory{};    // what the editor's "软件工厂设置" loads
    tParameterBuffer g_sSelectedParameters{}; // record of the module last selected alone
    tParameterBuffer g_sEditParameters{};     // the parameter editor's working copy

    std::uint8_t g_ucAccessMode = 0; // 1: UDP page, 2: TCP page
    bool g_bParametersChanged = false;
    std::uint8_t g_ucSerialPort = 1; // serial page's module port, 1 to 4

    std::array<std::uint8_t, kHeartbeatSize> g_sHeartbeatScratch{};
    std::uint8_t* g_pHeartbeatTarget = nullptr; // the 60-byte heartbeat field "确  定" writes back to
    std::uint8_t g_ucHeartbeatSlot = 0;         // which g_sHeartbeatInsert the heartbeat editor shows
    // Insertion settings per slot (0, 1: the parameter editor's ports; 2, 3: the serial page's),
    // all zero at start; a parameter write applies slots 0 and 1 per module.
    tHeartbeatInsertSlots g_sHeartbeatInsert{};

    // The found modules of each page (record i is row i of ListView1 / ListView2) and how many
    // are filled. The tables are half a megabyte each, so they live on the heap and the state stays
    // cheap to make; they are allocated once, zeroed, and never replaced. g_sUdpModules and its
    // count are shared with the UDP listener thread under the UDP table lock.
    std::unique_ptr<tModuleTable> g_sUdpModules = std::make_unique<tModuleTable>();
    std::unique_ptr<tModuleTable> g_sTcpModules = std::make_unique<tModuleTable>();
    unsigned g_uiUdpModuleCount = 0;
    // Also under the UDP table lock, and reset with the count by each search: datagrams that were
    // no valid reply (dropped, never stored), and whether the table-full message went out.
    unsigned g_uiUdpDroppedCount = 0;
    bool g_bUdpTableFullReported = false;
    std::mutex g_mUdpTableLock; // the UDP table lock: g_sUdpModules, g_uiUdpModuleCount and the two above
    unsigned g_uiTcpModuleCount = 0;

    // The TCP command channel: the one request frame every TCP operation fills, and the reply
    // buffer the search receives into. Operations must not overlap because they share these.
    tTcpCommand g_sTcpRequest{};
    tTcpReply g_sTcpReply{};

    // The TCP search: the PC's IPv4 addresses whose /24 segments it walks, and its running flag,
    // which a second click on Button1 clears to stop it.
    std::vector<std::uint32_t> g_pLocalAddresses;
    bool g_bSearching = false;
};

} // namespace kx7l
