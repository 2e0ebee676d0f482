#pragma once
// The serial side of kx7l-sim: one virtual module behind a pseudo-terminal, in the mode the
// command line chose, with its faults.
#include "serial_server.h"
#include "sim_args.h"
#include "sim_module.h"

#include <memory>
#include <string>

namespace kx7l::sim {

class tSerialSide
{
public:
    tSerialSide(const tSimOptions& options, tEventSink events);

    // Makes the pseudo-terminal; false with the reason when it cannot.
    bool Start(std::string& error) { return m_server.Start(error); }
    void Run(int stopFd) { m_server.Run(stopFd); }
    // The path the tool opens: the symlink when one was asked for, else the slave.
    const std::string& PortPath() const { return m_server.PortPath(); }
    const std::string& SlavePath() const { return m_server.SlavePath(); }

private:
    tSimModule m_module;
    tSerialServer m_server;
};

} // namespace kx7l::sim
