#pragma once
// The command line of kx7l-sim (TCP side):
//
//   kx7l-sim --tcp 127.0.0.10 --tcp 127.0.0.11 [--port P]
//   kx7l-sim --count 3 --first 127.0.0.10 [--port P]
//   [--user U --password P]            credentials stored in every module (factory ones by default);
//   [--password - | --password-file F] the password from stdin or from a file's first line
//   [--fault ADDR=KIND ...]            one fault of kFaultTable per module (sim_faults.h)
//   [--restart-ms MS]                  how long a module stays unreachable after a reset (1500)
//   [--follow-static-ip]               a module written into STATIC_IP mode moves to its new address
//
// and the UDP side (on when any of these is given; every module of the process answers on it):
//
//   [--udp] [--udp-port P] [--udp-bind ADDR]   search requests on ADDR:P (127.0.0.1:22223 by default;
//                                              0.0.0.0 only inside a test's own network namespace)
//   [--udp-count N]                            N more modules that exist on the UDP side only
//   [--udp-off ITEM ...]                       module ITEM (1-based: TCP modules first) has the
//                                              "UDP setting disabled" bit set and stays silent
//
// and the serial side (a virtual module on a pseudo-terminal; the TCP modules are optional then):
//
//   [--serial isp|param]                a module in ISP mode or serial parameter mode; the slave's
//                                       path is in the ready event
//   [--serial-link PATH]                a symlink at PATH to that path, for a name that stays the same
//   [--serial-fault KIND ...]           serial_faults.h
//   [--line-rate]                       bytes cross no faster than the baud rate the tool set
//   [--serial-state N]                  the connection state parameter mode reports (16 by default)
//
// Only loopback addresses (127.0.0.0/8) are accepted: the virtual modules never appear on a
// real network.
#include "serial_faults.h"
#include "sim_module.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kx7l::sim {

struct tSimOptions
{
    std::vector<std::uint32_t> addresses;
    std::uint16_t usPort = 22225;
    std::string sUserName;
    std::string sPassword;
    std::map<std::uint32_t, tTcpFault> faults;
    unsigned uiRestartMs = 1500;
    bool bFollowStaticIp = false;

    bool bUdp = false;
    std::uint16_t usUdpPort = 22223;
    std::uint32_t ulUdpBind = 0x7F000001; // host order
    unsigned uiUdpCount = 0;
    std::vector<unsigned> udpOff; // 1-based module numbers

    std::string sSerialMode; // empty: no serial side
    std::string sSerialLink;
    std::vector<tSerialFault> serialFaults;
    bool bLineRate = false;
    unsigned uiSerialState = 16; // "端口未连接"
};

// Parses the arguments (argv[0] is the program). On --help, --version (offered when `version` is
// given: the line it prints), or on an error, returns nothing and sets `exitCode` (0 for help and
// version) after printing the text CLI11 gives.
std::optional<tSimOptions> ParseSimArgs(int argc, const char* const* argv, int& exitCode,
                                        const std::string& version = {});

} // namespace kx7l::sim
