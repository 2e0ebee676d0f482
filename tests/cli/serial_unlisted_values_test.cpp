// A value that a command page picks from a list but that the module holds outside it keeps its raw
// value in kx7l-cli serial: the line shows "参数错误（14400）" where the page shows "参数错误", and
// JSON gives the raw number with a flag saying it is no listed value.
#include "sim/serial_sim.h"
#include "support/child_process.h"

#include "serial/serial_commands.h"
#include "serial/serial_exchange.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace kx7l {
namespace {

using namespace std::chrono_literals;

test::tProcessResult Serial(const test::tSerialSim& sim, std::vector<std::string> args)
{
    args.insert(args.begin(), {test::BinaryPath("kx7l-cli"), "serial", "--port", sim.Path()});
    return test::RunProcess(args);
}

// Sends one request the CLI would refuse to build straight to the module and takes in its answer.
bool SendRaw(const test::tSerialSim& sim, const std::vector<std::uint8_t>& payload)
{
    const int fd = ::open(sim.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    const std::vector<std::uint8_t> frame = MakeSerialRequest(payload).frame;
    bool answered = ::write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
    pollfd p{fd, POLLIN, 0};
    answered = answered && ::poll(&p, 1, 2000) > 0;
    std::uint8_t reply[256];
    ::usleep(50000); // the rest of the reply
    answered = answered && ::read(fd, reply, sizeof reply) > 0;
    ::close(fd);
    return answered;
}

TEST(CliSerialUnlistedValues, AValueOutsideAListKeepsItsRawValue)
{
    test::tSerialSim sim("param");
    ASSERT_TRUE(sim.IsReady());
    tSerialSettings serial{};
    serial.ulBaudRate = 14400;
    serial.ucDataBits = 8;
    serial.ucParity = 7;
    serial.ucStopBits = 1;
    serial.ucFlowControl = 1;
    ASSERT_TRUE(SendRaw(sim, WriteSerialRequest(serial)));
    tPortSettings port{};
    port.ucMode = 9;
    port.usLocalPort = 502;
    ASSERT_TRUE(SendRaw(sim, WritePortRequest(port)));

    auto r = Serial(sim, {"read-serial"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "波特率: 参数错误（14400）\n数据位长: 8\n奇偶校验: 参数错误（7）\n停止位: 1\n硬件流控制: None\n");
    r = Serial(sim, {"read-serial", "--json"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_EQ(nlohmann::json::parse(r.sOut),
              nlohmann::json::parse(R"({"baud":14400,"baudUnlisted":true,"dataBits":8,"parity":7,
                                        "parityUnlisted":true,"stopBits":1,"flow":"None"})"));

    r = Serial(sim, {"read-port"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_EQ(r.sOut.rfind("端口模式: 参数错误（9）\n本地端口: 502\n", 0), 0u) << r.sOut;
    r = Serial(sim, {"read-port", "--json"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    const auto json = nlohmann::json::parse(r.sOut);
    EXPECT_EQ(json["mode"], 9);
    EXPECT_EQ(json["modeUnlisted"], true);
}

} // namespace
} // namespace kx7l
