// kx7l-cli serial --port PATH COMMAND: the serial command pages from a shell, on a module in serial
// parameter mode (9600 baud). One command, one framed request and its reply; decoded values on
// stdout (lines, or --json), messages on stderr, and with --trace the "Send: " / "Recv: " lines of
// the page log. Exit 0 done, 1 a failed exchange, 2 a refused argument (nothing is sent).
#include "commands.h"
#include "common/dotted_address.h"
#include "exit_status.h"

#include "console_dialogs.h"
#include "serial_port_option.h"
#include "serial_values.h"

#include "common/ansi_text.h"
#include "serial/command_pages.h"
#include "serial/serial_exchange.h"

#include <functional>
#include <iostream>
#include <memory>

namespace kx7l::cli {
namespace {

// Every serial command opens its port at this rate.
constexpr std::int32_t kParameterBaudRate = 9600;
// Only read-heartbeat, write-heartbeat and state pass this port byte; the other requests are built
// without it.
constexpr std::uint8_t kModulePort = 1; // the port byte the pages send

// One instance is shared by every option binding and every subcommand callback, so the parser has
// filled it before a callback reads it.
struct tSerialCliOptions
{
    std::string sPort;
    bool bJson = false;
    bool bTrace = false;
    tSerialWriteOptions values;
};

// The page's displays and log on a terminal: only the log, and only with --trace.
class tCliExchangeView final : public tSerialExchangeView
{
public:
    explicit tCliExchangeView(bool trace) : m_bTrace(trace) {}
    // Empty lines are dropped, and nothing is written without --trace, so stdout carries only the
    // decoded values.
    void AppendLog(const std::string& line) override
    {
        if (m_bTrace && !line.empty())
            std::cerr << line << std::endl;
    }
    // The page's sent and received displays and its button locking have nothing to drive on a
    // terminal, so these do nothing.
    void ShowSent(const std::string&) override {}
    void ShowReceived(const std::string&) override {}
    void LockButtons(bool) override {}

private:
    bool m_bTrace;
};

// What one command sends, and what it prints from a good reply (nothing for the writes).
struct tSerialCall
{
    // The command bytes before MakeSerialRequest frames them.
    std::vector<std::uint8_t> payload;
    // A byte range handed on to MakeSerialRequest; only set-credentials fills it, from
    // CredentialsRequest, and every other command leaves {0, 0}.
    std::pair<std::size_t, std::size_t> masked{0, 0};
    // Left empty by Write, so RunSerial prints nothing for a write even when the reply is good.
    std::function<tOutput(std::span<const std::uint8_t>)> decode;
};

using tCallMaker = std::function<tSerialCall(const tSerialWriteOptions&)>;

// A command whose reply carries nothing to print.
tSerialCall Write(std::vector<std::uint8_t> payload, std::pair<std::size_t, std::size_t> masked = {0, 0})
{
    // masked defaults to {0, 0} for every write except set-credentials.
    tSerialCall call;
    call.payload = std::move(payload);
    call.masked = masked;
    return call;
}

// The order matters: the call is built first so that a refused argument exits 2 before the port is
// opened, a failed open exits 1 after tOpenSerialPort has printed its reason, and the reply is
// decoded only after a successful exchange.
int RunSerial(const tCallMaker& make, const tSerialCliOptions& o)
{
    tSerialCall call;
    try
    {
        if (o.sPort.empty())
            throw tBadArgument("--port: missing");
        call = make(o.values); // every argument is checked before the port is touched
    }
    catch (const tBadArgument& e)
    {
        // kBadInputText is followed by what(), which names the refused option, for example
        // "--port: missing".
        std::cerr << kBadInputText << " " << e.what() << std::endl;
        return 2;
    }
    // The port is closed by its destructor on every return below.
    tOpenSerialPort port(o.sPort, kParameterBaudRate);
    if (!port.IsOpen())
        return 1;
    tConsoleDialogs console(/*resultsToStdout=*/false);
    tCliExchangeView view(o.bTrace);
    tSerialReplyBuffer reply;
    // A negative result from the exchange means it failed; the reply is left undecoded and the
    // command exits 1.
    if (SerialCommandExchange(view, "", port.Handle(), MakeSerialRequest(call.payload, call.masked), reply) < 0)
        return 1;
    if (call.decode)
        PrintOutput(call.decode(reply.Data()), o.bJson);
    return 0;
}

// A read whose reply the exchange has checked to be long enough for `decode`.
template <typename tDecode, typename tShow>
tCallMaker Read(std::uint8_t command, tDecode decode, tShow show)
{
    // The maker ignores the write options. decode turns the reply bytes into a settings value and
    // is dereferenced unchecked, and show turns that value into output fields. Both are captured
    // by value so that the maker outlives this call.
    return [=](const tSerialWriteOptions&) {
        return tSerialCall{
            SerialRequest(command), {0, 0}, [=](std::span<const std::uint8_t> data) { return show(*decode(data)); }};
    };
}

// item comes from InfoItemFrom, 1 for company through 5 for mac. The text items are converted from
// the module's ANSI bytes to UTF-8, and any item past the first four is printed as the MAC.
tOutput InfoOutput(std::uint8_t item, std::span<const std::uint8_t> data)
{
    switch (item)
    {
    case SERIAL_INFO_COMPANY:
        return {{"company", "公司", AnsiToUtf8(DecodeText(data))}};
    case SERIAL_INFO_NAME:
        return {{"name", "模块名", AnsiToUtf8(DecodeText(data))}};
    case SERIAL_INFO_VERSION:
        return {{"version", "版本号", *DecodeVersion(data)}};
    case SERIAL_INFO_SERIAL:
        return {{"serial", "序列号", SixBytesText(*DecodeSixBytes(data))}};
    default:
        return {{"mac", "MAC地址", SixBytesText(*DecodeSixBytes(data))}};
    }
}

} // namespace

void AddSerialCommand(CLI::App& app)
{
    // Held in a shared_ptr because every subcommand callback captures it and runs after this
    // function has returned.
    auto o = std::make_shared<tSerialCliOptions>();
    auto* serial = app.add_subcommand(
        "serial", "Read and write a module's settings over a serial port in serial parameter mode (9600 baud)");
    serial->add_option("--port", o->sPort, "The serial port: a device path, a name in /dev, or COM1 ... COM255");
    serial->add_flag("--json", o->bJson, "Print the values as JSON");
    serial->add_flag("--trace", o->bTrace, "Print the Send: and Recv: lines of each exchange on stderr");
    // Exactly one serial subcommand runs per invocation, so the options of different subcommands
    // that share a field never clash.
    serial->require_subcommand(1);
    // Every subcommand binds its options into this one struct. For example, write-port and
    // write-network both fill sMode, which works only because a single subcommand runs.
    tSerialWriteOptions& v = o->values;

    // fallthrough lets --port, --json and --trace be given after the subcommand name and still
    // reach the parent command. The callback copies o and make, so it does not depend on this
    // function's locals.
    auto add = [&](const char* name, const char* help, tCallMaker make) {
        auto* cmd = serial->add_subcommand(name, help);
        cmd->fallthrough();
        cmd->callback([o, make] { SetExitStatus(RunSerial(make, *o)); });
        return cmd;
    };

    add("read-serial", "The serial line of port 1", Read(SERIAL_CMD_READ_SERIAL, DecodeSerialSettings, SerialOutput));
    // Every check in SerialSettingsFrom runs inside make, so a bad value is refused with exit 2
    // before the port is touched.
    auto* writeSerial = add("write-serial", "Set the serial line of port 1", [](const tSerialWriteOptions& w) {
        return Write(WriteSerialRequest(SerialSettingsFrom(w)));
    });
    writeSerial->add_option("--baud", v.sBaud, "110 ... 921600, as in the page's list");
    writeSerial->add_option("--data-bits", v.sDataBits, "8");
    writeSerial->add_option("--parity", v.sParity, "none|odd|even");
    writeSerial->add_option("--stop-bits", v.sStopBits, "1|2");
    writeSerial->add_option("--flow", v.sFlow, "none|hardware");

    add("read-port", "Port 1's working mode and peers", Read(SERIAL_CMD_READ_PORT, DecodePortSettings, PortOutput));
    auto* writePort = add("write-port", "Set port 1's working mode and peers",
                          [](const tSerialWriteOptions& w) { return Write(WritePortRequest(PortSettingsFrom(w))); });
    writePort->add_option("--mode", v.sMode, "tcp-server|tcp-client|udp-unicast|udp-broadcast|udp-multicast");
    writePort->add_option("--local-port", v.sLocalPort, "0-65535");
    writePort->add_option("--remote-port", v.sRemotePort, "0-65535");
    writePort->add_option("--remote-ip", v.sRemoteIp, "A.B.C.D");
    writePort->add_option("--timeout", v.sTimeout, "connection timeout, 0-65535");
    writePort->add_option("--heartbeat", v.sHeartbeat, "heartbeat interval, 0-65535");

    add("read-network", "How the module gets its address",
        Read(SERIAL_CMD_READ_NETWORK, DecodeNetworkSettings, NetworkOutput));
    // The value of --mode is shared with write-port, but it is checked here against static, dhcp
    // and auto.
    auto* writeNetwork = add("write-network", "Set how the module gets its address", [](const tSerialWriteOptions& w) {
        return Write(WriteNetworkRequest(NetworkSettingsFrom(w)));
    });
    writeNetwork->add_option("--mode", v.sMode, "static|dhcp|auto");
    writeNetwork->add_option("--ip", v.sIp, "A.B.C.D");
    writeNetwork->add_option("--mask", v.sMask, "A.B.C.D");
    writeNetwork->add_option("--gateway", v.sGateway, "A.B.C.D");

    add("read-dns", "Domain resolution of port 1", Read(SERIAL_CMD_READ_DNS, DecodeDnsSettings, DnsOutput));
    auto* writeDns = add("write-dns", "Set domain resolution of port 1",
                         [](const tSerialWriteOptions& w) { return Write(*WriteDnsRequest(DnsSettingsFrom(w))); });
    // Both flags are bound so that DnsSettingsFrom can refuse when both are given or neither is.
    writeDns->add_flag("--on", v.bOn, "resolution on");
    writeDns->add_flag("--off", v.bOff, "resolution off");
    writeDns->add_option("--server", v.sServer, "DNS server A.B.C.D");
    // The each callback records that --domain appeared, so an explicit empty domain can be told
    // apart from an absent one.
    writeDns->add_option("--domain", v.sDomain, "at most 79 bytes in the ANSI code page")
        ->each([&v](const std::string&) { v.bDomainGiven = true; });

    add("read-resolved-ip", "The address the module resolved its domain to",
        Read(SERIAL_CMD_READ_RESOLVED_IP, DecodeAddress, [](std::uint32_t ip) {
            return tOutput{{"ip", "IP地址", DottedAddress(ip)}};
        }));

    auto* credentials =
        add("set-credentials", "Change the module's user name and password", [](const tSerialWriteOptions& w) {
            // The password's source (text, "-" for stdin, or a file) is resolved when the call is
            // built, before the port opens.
            const auto [user, password] = CredentialsFrom(w);
            std::pair<std::size_t, std::size_t> at;
            // CredentialsRequest fills at, which Write passes on as the masked range of the
            // request.
            const auto payload = CredentialsRequest(user, password, &at);
            return Write(*payload, at);
        });
    credentials->add_option("--user", v.sUser, "at most 14 bytes in the ANSI code page");
    credentials->add_option("--password", v.sPassword, "at most 14 bytes; - reads it from stdin (not echoed)");
    credentials->add_option("--password-file", v.sPasswordFile, "read the password from the file's first line");

    // Unlike most reads, this request carries the port byte, and HeartbeatOutput receives the
    // fixed 60-byte array.
    add("read-heartbeat", "Port 1's custom heartbeat packet (60 bytes as hex)", [](const tSerialWriteOptions&) {
        return tSerialCall{SerialRequest(SERIAL_CMD_READ_HEARTBEAT, kModulePort),
                           {0, 0},
                           [](std::span<const std::uint8_t> data) { return HeartbeatOutput(*DecodeHeartbeat(data)); }};
    });
    auto* writeHeartbeat =
        add("write-heartbeat", "Set port 1's custom heartbeat packet", [](const tSerialWriteOptions& w) {
            const auto heartbeat = HeartbeatFrom(w.sHex);
            return Write(WriteHeartbeatRequest(kModulePort, heartbeat));
        });
    // A positional argument; HeartbeatFrom drops whitespace, so the hex may be given in spaced
    // groups if the shell passes it as one word.
    writeHeartbeat->add_option("HEX", v.sHex, "up to 60 bytes as hex (the rest is zero); byte 0 is the length");

    add("factory-reset", "Restore the module's factory settings",
        [](const tSerialWriteOptions&) { return Write(SerialRequest(SERIAL_CMD_FACTORY_RESET)); });
    add("reset", "Restart the module",
        [](const tSerialWriteOptions&) { return Write(SerialRequest(SERIAL_CMD_RESET)); });

    auto* info =
        add("info", "The module's company, name, version, serial number or MAC", [](const tSerialWriteOptions& w) {
            // InfoItemFrom runs while the call is built, so a bad ITEM exits 2 before the port
            // opens. The item is captured into decode so the reply is read as the item that was
            // asked for.
            const std::uint8_t item = InfoItemFrom(w.sItem);
            return tSerialCall{SerialRequest(SERIAL_CMD_READ_INFO, item),
                               {0, 0},
                               [item](std::span<const std::uint8_t> data) { return InfoOutput(item, data); }};
        });
    info->add_option("ITEM", v.sItem, "company|name|version|serial|mac");

    add("state", "Port 1's connection state", [](const tSerialWriteOptions&) {
        // The state byte is passed through DecodeState and shown by StateOutput, which falls back
        // to the number when no text is known.
        return tSerialCall{SerialRequest(SERIAL_CMD_READ_STATE, kModulePort),
                           {0, 0},
                           [](std::span<const std::uint8_t> data) { return StateOutput(*DecodeState(data)); }};
    });
}

} // namespace kx7l::cli
