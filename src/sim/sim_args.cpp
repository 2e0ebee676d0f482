/*
 * Declares the kx7l-sim options with CLI11, parses them, then checks and combines what single
 * options cannot check alone. Serial faults are matched to the serial mode, and the module list is
 * built from --tcp and --count/--first. The UDP side is switched on by any UDP option, and
 * --udp-off and --fault are checked against that list. Every error thrown inside the try block is
 * a CLI11 error, so help, version and bad input all leave through app.exit with its exit code.
 */
#include "sim_args.h"

#include "common/dotted_address.h"
#include "common/secret_input.h"
#include "model/factory_parameters.h"
#include "model/module_credentials.h"
#include "model/parameter_texts.h"
#include "tcp/tcp_socket.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace kx7l::sim {
namespace {

std::uint32_t LoopbackAddress(const std::string& text)
{
    const auto value = ParseDottedAddress(text);
    if (!value)
        throw CLI::ValidationError("not an IPv4 address: " + text);
    if ((*value >> 24) != 127)
        throw CLI::ValidationError("only loopback addresses (127.0.0.0/8) are allowed: " + text);
    return *value;
}

} // namespace

std::optional<tSimOptions> ParseSimArgs(int argc, const char* const* argv, int& exitCode, const std::string& version)
{
    CLI::App app{"kx7l-sim: virtual KX7L-520 modules on loopback addresses", "kx7l-sim"};
    // Without a version text there is no --version option at all.
    if (!version.empty())
        app.set_version_flag("--version", version, "print the version and exit");
    std::vector<std::string> tcp;
    unsigned count = 0;
    std::string first;
    std::vector<std::string> faults;
    tSimOptions options;
    // The factory credentials are the defaults, and --user, --password or --password-file replace
    // them.
    options.sUserName = kFactoryUserName;
    options.sPassword = kFactoryPassword;
    app.add_option("--tcp", tcp, "a module on this loopback address (repeatable)");
    auto* countOption =
        app.add_option("--count", count, "number of modules at consecutive addresses")->check(CLI::Range(1u, 1000u));
    app.add_option("--first", first, "address of the first of --count modules")->needs(countOption);
    countOption->needs("--first");
    app.add_option("--port", options.usPort, "command port of every module")->check(CLI::Range(1, 65535));
    // CLI11 treats a non-empty returned text as the error message.
    app.add_option("--user", options.sUserName, "user name stored in every module")
        ->check(CLI::Validator([](std::string& s) { return CredentialTextProblem(s); }, "TEXT", "credential"));
    // As in kx7l-cli: "-" reads the password from stdin, --password-file from a file, so a trial's
    // password need not show in the process list.
    auto* password = app.add_option("--password", options.sPassword,
                                    "password stored in every module; - reads it from stdin (not echoed)")
                         ->transform(CLI::Validator(
                             [](std::string& s) {
                                 // transform replaces the option's text with the secret, so
                                 // options.sPassword ends up holding the password rather than "-".
                                 const tSecretResult secret = SecretFromOption(s, "Module password: ");
                                 if (!secret.value)
                                     return secret.sError;
                                 s = *secret.value;
                                 return CredentialTextProblem(s);
                             },
                             "TEXT|-", "credential"));
    // The option has no variable of its own: the check writes options.sPassword directly, and it
    // cannot be given together with --password.
    app.add_option("--password-file", "the password stored in every module: the first line of FILE")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [&options](std::string& path) {
                const tSecretResult secret = ReadSecretFile(path);
                if (!secret.value)
                    return secret.sError;
                options.sPassword = *secret.value;
                return CredentialTextProblem(options.sPassword);
            },
            "FILE", "password file"))
        ->excludes(password);
    std::string udpBind = "127.0.0.1";
    auto* udpFlag = app.add_flag("--udp", options.bUdp, "the modules also answer UDP search requests");
    auto* udpPort = app.add_option("--udp-port", options.usUdpPort, "UDP port of the modules (default 22223)")
                        ->check(CLI::Range(1, 65535));
    auto* udpBindOption = app.add_option("--udp-bind", udpBind,
                                         "UDP address: loopback, or 0.0.0.0 inside a test's own network namespace");
    auto* udpCount = app.add_option("--udp-count", options.uiUdpCount, "modules that exist on the UDP side only")
                         ->check(CLI::Range(0u, 1000u));
    auto* udpOff = app.add_option("--udp-off", options.udpOff, "module number (1-based) whose UDP setting is disabled");
    app.add_option("--fault", faults, FaultHelp());
    // capture_default_str shows the 1500 ms default in the help text.
    app.add_option("--restart-ms", options.uiRestartMs, "how long a module stays unreachable after a reset, in ms")
        ->check(CLI::Range(0u, 600000u))
        ->capture_default_str();

    app.add_flag("--follow-static-ip", options.bFollowStaticIp,
                 "a module written into STATIC_IP mode with another static address moves there at once "
                 "(another module's address or a non-loopback one: it stays, with an address-conflict event)");

    app.add_option("--serial", options.sSerialMode, "a module on a pseudo-terminal in this mode")
        ->check(CLI::IsMember({"isp", "param"}));
    app.add_option("--serial-link", options.sSerialLink, "a symlink to the pseudo-terminal at this path")
        ->needs("--serial");
    std::vector<std::string> serialFaults;
    app.add_option(
           "--serial-fault", serialFaults,
           "isp: nak[:CHUNK], no-ack[:CHUNK]; param: short, bad-crc, dle, no-etx, cut:BYTES; both: silent, late:MS")
        ->needs("--serial");
    app.add_option("--serial-state", options.uiSerialState, "the connection state a module in param mode reports")
        ->check(CLI::Range(0u, 255u))
        ->needs("--serial");
    app.add_flag("--line-rate", options.bLineRate, "bytes cross the serial line no faster than its baud rate")
        ->needs("--serial");

    try
    {
        app.parse(argc, argv);
        // Serial faults are checked after parsing, because the mode has to be known first. For
        // example, --serial isp --serial-fault short is rejected here.
        for (const std::string& f : serialFaults)
        {
            const auto fault = ParseSerialFault(f);
            if (!fault)
                throw CLI::ValidationError("unknown serial fault: " + f);
            const bool ispOnly = fault->eKind == tSerialFaultKind::Nak || fault->eKind == tSerialFaultKind::NoAck;
            const bool paramOnly = fault->eKind == tSerialFaultKind::Short ||
                                   fault->eKind == tSerialFaultKind::BadCrc || fault->eKind == tSerialFaultKind::Dle ||
                                   fault->eKind == tSerialFaultKind::NoEtx || fault->eKind == tSerialFaultKind::Cut;
            // silent and late fit either mode. --serial-fault needs --serial, so the mode is never
            // empty here.
            if ((ispOnly && options.sSerialMode != "isp") || (paramOnly && options.sSerialMode != "param"))
                throw CLI::ValidationError("serial fault " + f + " does not go with --serial " + options.sSerialMode);
            options.serialFaults.push_back(*fault);
        }
        for (const std::string& t : tcp)
            options.addresses.push_back(LoopbackAddress(t));
        if (count > 0)
        {
            const std::uint32_t base = LoopbackAddress(first);
            for (unsigned i = 0; i < count; ++i)
                options.addresses.push_back(LoopbackAddress(DottedAddress(base + i)));
        }
        // Giving any UDP option switches the UDP side on, even without --udp.
        options.bUdp = options.bUdp || udpPort->count() > 0 || udpBindOption->count() > 0 || udpCount->count() > 0 ||
                       udpOff->count() > 0 || udpFlag->count() > 0;
        if (udpBind == "0.0.0.0")
            options.ulUdpBind = 0;
        else
            options.ulUdpBind = LoopbackAddress(udpBind);
        if (options.addresses.empty() && options.uiUdpCount == 0 && options.sSerialMode.empty())
            throw CLI::ValidationError(
                "give at least one module: --tcp ADDR, --count N --first ADDR, --udp-count N or --serial MODE");
        // TCP modules are numbered first, then UDP-only ones. Two --tcp and --udp-count 3 give
        // items 1 to 5.
        const std::size_t modules = options.addresses.size() + (options.bUdp ? options.uiUdpCount : 0);
        for (const unsigned item : options.udpOff)
            if (item < 1 || item > modules)
                throw CLI::ValidationError("--udp-off names no module: " + std::to_string(item));
        for (const std::string& f : faults)
        {
            // The text is split at its first '='. The address must be one of the TCP modules, and
            // a later --fault for the same address replaces an earlier one.
            const std::size_t eq = f.find('=');
            if (eq == std::string::npos)
                throw CLI::ValidationError("--fault wants ADDR=KIND: " + f);
            const std::uint32_t address = LoopbackAddress(f.substr(0, eq));
            if (std::find(options.addresses.begin(), options.addresses.end(), address) == options.addresses.end())
                throw CLI::ValidationError("--fault names no module: " + f);
            const auto fault = ParseFault(f.substr(eq + 1));
            if (!fault)
                throw CLI::ValidationError("unknown fault: " + f);
            options.faults[address] = *fault;
        }
    }
    catch (const CLI::ParseError& e)
    {
        // app.exit prints CLI11's text and gives the exit code, 0 for help and version.
        exitCode = app.exit(e);
        return std::nullopt;
    }
    return options;
}

} // namespace kx7l::sim
