#pragma once
// The virtual modules' TCP servers: one listening socket per module address on one port, served
// by a single thread with poll() on non-blocking sockets. Replies are queued with the time they
// are due, which is how late replies and replies in pieces are made without sleeping.
#include "sim_events.h"
#include "sim_module_store.h"
#include "tcp_frame_handler.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kx7l::sim {

class tTcpServer
{
public:
    // Serves the first `count` modules of `store`, one address each.
    tTcpServer(std::shared_ptr<tSimModuleStore> store, std::size_t count, std::uint16_t port, tEventSink events);
    ~tTcpServer();
    tTcpServer(const tTcpServer&) = delete;
    tTcpServer& operator=(const tTcpServer&) = delete;

    // Binds and listens on every module address except those with a Refuse fault. False (with
    // the reason in `error`) when an address cannot be bound.
    bool Start(std::string& error);

    // Serves until `stopFd` becomes readable (a pipe the owner writes to, e.g. from a signal).
    void Run(int stopFd);

    // How long a module is unreachable after a reset: its address is not listened on meanwhile.
    void SetRestartMs(unsigned ms) { m_restartMs = ms; }

    // A module written into STATIC_IP mode with a static address other than the one it listens on
    // moves there as soon as its answer is out, as a module that applies its network settings at
    // once. It stays where it is (with an "address-conflict" event) when another module of the
    // process holds that address, or when the address is not a loopback one.
    void SetFollowStaticIp(bool follow) { m_followStaticIp = follow; }

    std::span<const tSimModule> Modules() const { return m_modules; }

    // The most connections that were open at once, over all module addresses. Each new peak is
    // also reported as a "peak-connections" event.
    std::size_t PeakConnections() const { return m_peakConnections; }

private:
    using tClock = std::chrono::steady_clock;
    struct tChunk
    {
        tClock::time_point due;
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
    };
    struct tConnection
    {
        int fd = -1;
        std::size_t module = 0;
        std::vector<std::uint8_t> in;
        std::deque<tChunk> out;
        bool bCloseWhenSent = false;
        const char* pszCloseReason = "bad frame";
    };

    void Accept(std::size_t module);
    void Receive(tConnection& connection);
    void HandleBuffered(tConnection& connection);
    void QueueReply(tConnection& connection, std::vector<std::uint8_t> bytes, unsigned delayMs = 0);
    void ReportUpload(const std::string& address, const tSimModule& module, const tHandled& handled);
    // A reset: the module stops listening and drops its other connections until the restart ends.
    void BeginRestart(std::size_t module);
    // After a write, with SetFollowStaticIp: the module moves to `address` (host order).
    void MoveModule(std::size_t module, std::uint32_t address);
    void EndDueRestarts();
    bool Listen(std::size_t module, std::string& error);
    void Send(tConnection& connection);
    void CloseConnection(tConnection& connection, const char* why);
    int PollTimeoutMs() const;
    std::string AddressText(std::size_t module) const;

    std::shared_ptr<tSimModuleStore> m_store;
    std::span<tSimModule> m_modules; // the served part of the store
    std::uint16_t m_port;
    tEventSink m_events;
    std::vector<int> m_listeners; // per module, -1 when refusing or restarting
    unsigned m_restartMs = 1500;
    bool m_followStaticIp = false;
    std::vector<std::optional<tClock::time_point>> m_restartEnds; // per module, set while restarting
    std::vector<std::unique_ptr<tConnection>> m_connections;
    std::size_t m_peakConnections = 0;
};

} // namespace kx7l::sim
