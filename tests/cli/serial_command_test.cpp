// kx7l-cli serial against kx7l-sim in serial parameter mode on a pseudo-terminal: writes the
// module keeps and reads show (lines and JSON), --trace with the password hidden, failed exchanges
// exiting 1 with their message, and refused arguments exiting 2 before anything is sent.
#include "sim/serial_sim.h"
#include "support/child_process.h"

#include "common/ansi_text.h"
#include "common/byte_order.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <tuple>
#include <unistd.h>

namespace kx7l {
namespace {

using namespace std::chrono_literals;
using test::BinaryPath;
using test::RunProcess;
using test::tSerialSim;

// Runs kx7l-cli serial against the simulator's pseudo-terminal. The binary, "serial" and "--port
// <sim path>" are put before the given arguments, which is why args is taken by value and edited
// in place.
test::tProcessResult Serial(const tSerialSim& sim, std::vector<std::string> args)
{
    args.insert(args.begin(), {BinaryPath("kx7l-cli"), "serial", "--port", sim.Path()});
    return RunProcess(args);
}

nlohmann::json Json(const test::tProcessResult& r)
{
    // Parsing with exceptions off yields a discarded value for output that is not JSON. The bad
    // run is then recorded with its stdout and stderr, and the comparison that follows fails
    // instead of the test aborting on a throw.
    const auto json = nlohmann::json::parse(r.sOut, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << r.sOut << r.sErr;
    return json;
}

TEST(CliSerial, WritesAreKeptAndReadsShowThemAsThePagesDo)
{
    // A fresh simulator in "param" mode per test, so the first read sees its starting settings and
    // each later read sees only this test's writes.
    tSerialSim sim("param");
    ASSERT_TRUE(sim.IsReady());
    auto r = Serial(sim, {"read-serial"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    // Values go to stdout as one "label: value" line each, and the success message goes to stderr.
    EXPECT_EQ(r.sOut, "波特率: 115200\n数据位长: 8\n奇偶校验: None\n停止位: 1\n硬件流控制: None\n");
    EXPECT_EQ(r.sErr, "操作成功！\n");

    r = Serial(sim, {"write-serial", "--baud", "9600", "--data-bits", "8", "--parity", "odd", "--stop-bits", "2",
                     "--flow", "hardware"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    // A write that succeeds prints nothing on stdout, only its message on stderr.
    EXPECT_EQ(r.sOut, "");
    // The lower-case option values come back in JSON as the listed names, "odd" as "Odd" and
    // "hardware" as "Hardware", while numbers stay numbers.
    EXPECT_EQ(Json(Serial(sim, {"read-serial", "--json"})),
              nlohmann::json::parse(R"({"baud":9600,"dataBits":8,"parity":"Odd","stopBits":2,"flow":"Hardware"})"));

    // --trace writes each frame sent and received to stderr as hex, so the exact request built
    // from these options can be checked.
    r = Serial(sim, {"--trace", "write-port", "--mode", "udp-multicast", "--local-port", "502", "--remote-port", "6000",
                     "--remote-ip", "192.168.1.16", "--timeout", "30", "--heartbeat", "5"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    // Matched with find because the trace line is one of several on stderr; the expected bytes are
    // the whole request for these option values.
    EXPECT_NE(r.sErr.find("Send: 10 02 33 04 00 F6 01 70 17 10 10 01 A8 C0 1E 00 05 00 00 00 "), std::string::npos)
        << r.sErr;
    // The reply is traced too, and starts with the same three bytes as the request.
    EXPECT_NE(r.sErr.find("Recv: 10 02 33 00 "), std::string::npos);
    // The mode written as udp-multicast reads back as its page text, and the remote IP reads back
    // in dotted form.
    EXPECT_EQ(Json(Serial(sim, {"read-port", "--json"})),
              nlohmann::json::parse(R"({"mode":"UDP-组播","localPort":502,"remotePort":6000,
                                        "remoteIp":"192.168.1.16","timeout":30,"heartbeat":5})"));

    ASSERT_EQ(Serial(sim, {"write-network", "--mode", "dhcp", "--ip", "10.0.0.7", "--mask", "255.255.255.0",
                           "--gateway", "10.0.0.1"})
                  .iExitCode,
              0);
    // The dhcp mode reads back as "DHCP IP", and the addresses given are kept in that mode too.
    EXPECT_EQ(
        Json(Serial(sim, {"read-network", "--json"})),
        nlohmann::json::parse(R"({"mode":"DHCP IP","ip":"10.0.0.7","mask":"255.255.255.0","gateway":"10.0.0.1"})"));

    // The domain holds non-ASCII characters, which must come back unchanged in the line output.
    ASSERT_EQ(Serial(sim, {"write-dns", "--on", "--server", "9.9.9.9", "--domain", "模块.example"}).iExitCode, 0);
    EXPECT_EQ(Serial(sim, {"read-dns"}).sOut, "启用DNS域名解析: on\nDNS服务器: 9.9.9.9\n域名解析: 模块.example\n");
    // The expected address is the --remote-ip written by write-port above, so this check depends
    // on that earlier step.
    EXPECT_EQ(Serial(sim, {"read-resolved-ip"}).sOut, "IP地址: 192.168.1.16\n");

    ASSERT_EQ(Serial(sim, {"write-heartbeat", "03 41 10 42"}).iExitCode, 0);
    // The four bytes given are kept and the rest of the field is zeros: 8 hex digits plus 112
    // zeros make 120 digits, that is 60 bytes.
    EXPECT_EQ(Json(Serial(sim, {"read-heartbeat", "--json"}))["heartbeat"], "03411042" + std::string(112, '0'));
}

TEST(CliSerial, ModuleInformationAndState)
{
    // --serial-state 17 sets the state the module reports, and the CLI must map it to the text
    // checked below.
    tSerialSim sim("param", {"--serial-state", "17"});
    ASSERT_TRUE(sim.IsReady());
    const std::pair<const char*, const char*> items[] = {
        {"company", "公司: QELTA\n"},
        {"name", "模块名: KX7L-520网络模块-1\n"},
        {"version", "版本号: 14292\n"},
        {"serial", "序列号: 20 26 00 00 00 01 \n"},
        {"mac", "MAC地址: 02 4B 37 4C 00 01 \n"},
    };
    // Each item is asked for in its own run, giving one stdout line each; serial and MAC print as
    // spaced hex bytes with a trailing space.
    for (const auto& [item, line] : items)
        EXPECT_EQ(Serial(sim, {"info", item}).sOut, line);
    // In JSON the version is a number, not the text of the line.
    EXPECT_EQ(Json(Serial(sim, {"info", "version", "--json"}))["version"], 14292);
    EXPECT_EQ(Serial(sim, {"state"}).sOut, "连接状态: 端口已连接\n");
    // The state JSON carries both the raw number and its text.
    EXPECT_EQ(Json(Serial(sim, {"state", "--json"})), nlohmann::json::parse(R"({"state":17,"text":"端口已连接"})"));
    ASSERT_EQ(Serial(sim, {"factory-reset"}).iExitCode, 0);
    ASSERT_EQ(Serial(sim, {"reset"}).iExitCode, 0);
    // Both commands were sent, yet exactly one "param-reset" event is expected within 100 ms, so
    // factory-reset is not recorded under that name.
    EXPECT_EQ(sim.Events("param-reset", 100ms).size(), 1u);
}

TEST(CliSerial, TheNewPasswordIsNeverPrinted)
{
    tSerialSim sim("param");
    ASSERT_TRUE(sim.IsReady());
    // The password file ends in a newline; the stored length of 6 below shows the newline is not
    // sent.
    const test::tTempFolder files("kx7l-cli-serial");
    const std::string file = files.File("password", "s3cret\n");
    const auto r = Serial(sim, {"--trace", "set-credentials", "--user", "admin", "--password-file", file});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    // In the trace the user name bytes show, but each password byte is masked as **, so the length
    // stays visible and the value does not.
    EXPECT_NE(r.sErr.find("Send: 10 02 39 61 64 6D 69 6E 00 ** ** ** ** ** ** 00 "), std::string::npos) << r.sErr;
    // Neither stream may hold the password, either as text or as the hex its bytes would show in a
    // trace.
    for (const std::string& out : {r.sOut, r.sErr})
    {
        EXPECT_EQ(out.find("73 33 63 72 65 74"), std::string::npos);
        EXPECT_EQ(out.find("s3cret"), std::string::npos);
    }
    const auto changed = sim.Events("param-credentials", 100ms);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0]["password-length"], 6);
}

TEST(CliSerial, TheNewPasswordComesFromStdinAndCountsItsGbkBytes)
{
    tSerialSim sim("param");
    ASSERT_TRUE(sim.IsReady());
    // "-" takes one line from stdin (here a file, as a pipe in a script would be); the module
    // stores 7 Chinese characters as 14 bytes.
    const test::tTempFolder files("kx7l-cli-serial");
    const std::string input = files.File("stdin", "中文中文中文中\nnot this line\n");
    // The shell keeps the first argument as the input file, shifts it off and execs the CLI with
    // stdin redirected from that file, so "-" reads a real stdin.
    const auto r =
        RunProcess({"/bin/sh", "-c", "f=$1; shift; exec \"$0\" \"$@\" < \"$f\"", BinaryPath("kx7l-cli"), input,
                    "serial", "--port", sim.Path(), "set-credentials", "--user", "admin", "--password", "-"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto changed = sim.Events("param-credentials", 100ms);
    ASSERT_EQ(changed.size(), 1u);
    // 14 rather than the 21 bytes these characters take in UTF-8, so the password is converted to
    // GBK before sending; only the first line was read.
    EXPECT_EQ(changed[0]["password-length"], 14);

    // A character the code page lacks would reach the module as '?': refused, naming the option.
    for (const auto& [user, password, named] :
         {std::tuple<std::string, std::string, std::string>{"admin\xF0\x9F\x98\x80", "s3cret", "--user"},
          {"admin", "pass\xF0\x9F\x94\x91", "--password"},
          {"admin", "", "--password"}})
    {
        // The empty password is refused just like a character the code page lacks, and each
        // refusal exits 2 naming its option.
        const auto refused = Serial(sim, {"set-credentials", "--user", user, "--password", password});
        EXPECT_EQ(refused.iExitCode, 2) << user << " " << password;
        EXPECT_TRUE(refused.sErr.starts_with("参数错误！ " + named)) << refused.sErr;
    }
    // Still the single event from the accepted run, so no refused run reached the module.
    EXPECT_EQ(sim.Events("param-credentials", 100ms).size(), 1u);
}

TEST(CliSerial, FailedExchangesExitOneWithTheirMessage)
{
    // Each fault makes read-serial fail with exactly this message as the whole of stderr.
    const std::pair<const char*, const char*> cases[] = {
        {"silent", "通迅失败！请确认J3是否置：232->USB，IO1是否为低电平。\n"},
        {"bad-crc", "CRC检验错误！\n"},
        {"short", "应答错误！\n"},
        {"cut:5", "CRC检验错误！\n"}, // cut off before DLE ETX, however short
    };
    for (const auto& [fault, message] : cases)
    {
        // A new simulator per fault, because the fault is fixed when the simulator starts.
        tSerialSim sim("param", {"--serial-fault", fault});
        ASSERT_TRUE(sim.IsReady());
        const auto r = Serial(sim, {"read-serial"});
        EXPECT_EQ(r.iExitCode, 1) << fault;
        EXPECT_EQ(r.sErr, message);
        EXPECT_EQ(r.sOut, "");
    }
    // A device path that does not exist fails at open, with exit 1; find is used because more text
    // may follow the message.
    const auto r = RunProcess({BinaryPath("kx7l-cli"), "serial", "--port", "/dev/kx7l-none", "reset"});
    EXPECT_EQ(r.iExitCode, 1);
    EXPECT_NE(r.sErr.find("串口打开失败!"), std::string::npos);
}

TEST(CliSerial, RefusedArgumentsExitTwoAndNothingIsSent)
{
    tSerialSim sim("param");
    ASSERT_TRUE(sim.IsReady());
    std::string gbkDomain;
    for (int i = 0; i < 40; ++i)
        gbkDomain += "域"; // 40 characters, 80 bytes in GBK
    // Each row holds refused arguments and the option the message must name: 14400 is no listed
    // baud, mark no listed parity, 70000 is over 65535, --timeout is missing, 300 is no octet,
    // --on and --off clash, 8 Chinese characters are 16 GBK bytes, 122 hex digits exceed the 120 a
    // heartbeat takes, and colour is no item.
    const struct
    {
        std::vector<std::string> args;
        const char* pNamed;
    } cases[] = {
        {{"write-serial", "--baud", "14400", "--data-bits", "8", "--parity", "none", "--stop-bits", "1", "--flow",
          "none"},
         "--baud"},
        {{"write-serial", "--baud", "9600", "--data-bits", "8", "--parity", "mark", "--stop-bits", "1", "--flow",
          "none"},
         "--parity"},
        {{"write-port", "--mode", "tcp-server", "--local-port", "70000", "--remote-port", "1", "--remote-ip", "1.2.3.4",
          "--timeout", "1", "--heartbeat", "1"},
         "--local-port"},
        {{"write-port", "--mode", "tcp-server", "--local-port", "1", "--remote-port", "1", "--remote-ip", "1.2.3.4",
          "--heartbeat", "1"},
         "--timeout"},
        {{"write-network", "--mode", "static", "--ip", "10.0.0.300", "--mask", "255.0.0.0", "--gateway", "10.0.0.1"},
         "--ip"},
        {{"write-dns", "--on", "--server", "8.8.8.8", "--domain", gbkDomain}, "--domain"},
        {{"write-dns", "--on", "--off", "--server", "8.8.8.8", "--domain", "a"}, "--on/--off"},
        {{"set-credentials", "--user", "admin", "--password", "密码密码密码密码"}, "--password"},
        {{"write-heartbeat", std::string(122, 'a')}, "HEX"},
        {{"info", "colour"}, "ITEM"},
    };
    // Each case must exit 2, with stderr starting with "参数错误！ " and the named option, so the
    // message points at the argument to change.
    for (const auto& c : cases)
    {
        const auto r = Serial(sim, c.args);
        EXPECT_EQ(r.iExitCode, 2) << c.pNamed;
        EXPECT_TRUE(r.sErr.starts_with("参数错误！ " + std::string(c.pNamed))) << r.sErr;
    }
    // No command event at all in 200 ms, so every refusal happened before anything was written to
    // the port.
    EXPECT_TRUE(sim.Events("param-command", 200ms).empty());
}

} // namespace
} // namespace kx7l
