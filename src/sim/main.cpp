// kx7l-sim: virtual KX7L-520 modules on loopback addresses. Runs until SIGINT or SIGTERM and then
// exits 0; every event is a JSON line on stdout.
#include "sim_args.h"
#include "sim_events.h"
#include "tcp_server.h"

#include "model/parameter_texts.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_stopPipe[2] = {-1, -1};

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
    const auto options = ParseSimArgs(argc, argv, exitCode);
    if (!options)
        return exitCode;

    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        std::perror("pipe");
        return 1;
    }
    struct sigaction action{};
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

    const tEventSink events = StdoutEvents();
    tTcpServer server(std::move(modules), options->usPort, events);
    std::string error;
    if (!server.Start(error))
    {
        events({{"event", "error"}, {"message", error}});
        std::fprintf(stderr, "kx7l-sim: %s\n", error.c_str());
        return 1;
    }
    nlohmann::ordered_json addresses = nlohmann::ordered_json::array();
    for (const auto& m : server.Modules())
        addresses.push_back(kx7l::DottedAddress(m.ulAddress));
    events({{"event", "ready"}, {"port", options->usPort}, {"modules", addresses}});
    server.Run(g_stopPipe[0]);
    events({{"event", "stopped"}});
    return 0;
}
