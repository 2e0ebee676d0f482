// kx7l-sim: virtual KX7L-520 modules on loopback addresses. Runs until SIGINT or SIGTERM and then
// exits 0; every event is a JSON line on stdout.
#include "common/dotted_address.h"
#include "serial_side.h"
#include "sim_args.h"
#include "sim_events.h"
#include "sim_lifetime.h"
#include "tcp_server.h"
#include "udp_server.h"

#include "model/parameter_texts.h"
#include "version.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

int g_stopPipe[2] = {-1, -1};

// A thousand module addresses listen on a thousand sockets, and the fast search keeps hundreds of
// connections open beside them: more than the usual soft limit of descriptors.
void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max)
    {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_stopPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace kx7l::sim;
    int exitCode = 0;
    const auto options = ParseSimArgs(argc, argv, exitCode, kx7l::VersionLine("kx7l-sim"));
    if (!options)
        return exitCode;
    if (!EndWithParent())
        return 0;
    RaiseDescriptorLimit();

    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        std::perror("pipe");
        return 1;
    }
    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<tSimModule> modules;
    for (std::size_t i = 0; i < options->addresses.size(); ++i)
    {
        tSimModule module = MakeSimModule(options->addresses[i], i, options->sUserName, options->sPassword);
        if (const auto f = options->faults.find(module.ulAddress); f != options->faults.end())
            module.sFault = f->second;
        modules.push_back(module);
    }

    // Lines go out whole from either side's thread and never hold the modules up.
    tEventWriter writer(STDOUT_FILENO);
    const tEventSink events = writer.Sink();
    // One store for both sides: a module written over UDP reads back over TCP and the other way
    // round. The modules that exist on the UDP side only come after the TCP ones.
    const std::size_t tcpModules = modules.size();
    if (options->bUdp)
    {
        const std::size_t first = modules.size();
        for (unsigned i = 0; i < options->uiUdpCount; ++i)
            modules.push_back(MakeUdpOnlyModule(i, first + i, options->sUserName, options->sPassword));
        for (const unsigned item : options->udpOff)
        {
            kx7l::tConfigParameters& record = modules[item - 1].sInfo.sParameters;
            record.ucEnableFlag |= kx7l::ENABLE_FLAG_NO_UDP_SETTING;
            kx7l::BalanceRecordCrc(record);
        }
    }
    auto store = std::make_shared<tSimModuleStore>(std::move(modules));
    std::unique_ptr<tUdpServer> udp;
    if (options->bUdp)
        udp = std::make_unique<tUdpServer>(store, options->ulUdpBind, options->usUdpPort, events);
    tTcpServer server(store, tcpModules, options->usPort, events);
    server.SetRestartMs(options->uiRestartMs);
    server.SetFollowStaticIp(options->bFollowStaticIp);
    std::unique_ptr<tSerialSide> serial;
    if (!options->sSerialMode.empty())
        serial = std::make_unique<tSerialSide>(*options, events);
    std::string error;
    if (!server.Start(error) || (udp && !udp->Start(error)) || (serial && !serial->Start(error)))
    {
        events({{"event", "error"}, {"message", error}});
        std::fprintf(stderr, "kx7l-sim: %s\n", error.c_str());
        return 1;
    }
    nlohmann::ordered_json addresses = nlohmann::ordered_json::array();
    for (const auto& m : server.Modules())
        addresses.push_back(kx7l::DottedAddress(m.ulAddress));
    nlohmann::ordered_json ready = {{"event", "ready"}, {"port", options->usPort}, {"modules", addresses}};
    if (serial)
    {
        ready["serial"] = serial->PortPath();
        ready["serial-mode"] = options->sSerialMode;
        std::fprintf(stderr, "kx7l-sim: a module in %s mode on %s\n", options->sSerialMode.c_str(),
                     serial->PortPath().c_str());
    }
    events(ready);
    std::thread udpThread;
    if (udp)
        udpThread = std::thread([&] { udp->Run(g_stopPipe[0]); });
    std::thread serialThread;
    if (serial)
        serialThread = std::thread([&] { serial->Run(g_stopPipe[0]); });
    server.Run(g_stopPipe[0]);
    if (udpThread.joinable())
        udpThread.join();
    if (serialThread.joinable())
        serialThread.join();
    events({{"event", "stopped"}});
    return 0;
}
