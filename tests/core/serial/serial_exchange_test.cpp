// The serial command exchange through a fake line that hands over one byte per read: the log and
// displays the page shows, the locked buttons, and every outcome with its message.
#include "serial/serial_exchange.h"

#include "fake_serial.h"
#include "serial/isp.h"
#include "serial/serial_commands.h"
#include "support/recording_dialogs.h"

#include <gtest/gtest.h>

namespace kx7l {
namespace {

using tBytes = std::vector<std::uint8_t>;

class tRecordedView final : public tSerialExchangeView
{
public:
    void AppendLog(const std::string& line) override { log.push_back(line); }
    void ShowSent(const std::string& text) override { sent = text; }
    void ShowReceived(const std::string& text) override { received = text; }
    void LockButtons(bool locked) override { locks.push_back(locked); }

    std::vector<std::string> log;
    std::string sent = "old";
    std::string received = "old";
    std::vector<bool> locks;
};

class SerialExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_port = IspAttachStream(std::make_unique<test::tFakeStream>(m_line), 9600);
        // The module answers each request with whatever the test put in m_answer.
        m_line->onWrite = [this](std::span<const std::uint8_t>) {
            m_line->toLibrary.insert(m_line->toLibrary.end(), m_answer.begin(), m_answer.end());
        };
    }
    void TearDown() override { ISP_COM_Close(m_port); }

    int Run(const tBytes& payload, std::pair<std::size_t, std::size_t> mask = {0, 0})
    {
        return SerialCommandExchange(m_view, "读串口参数", m_port, MakeSerialRequest(payload, mask), m_reply);
    }

    std::shared_ptr<test::tFakeLine> m_line = std::make_shared<test::tFakeLine>();
    std::int32_t m_port = 0;
    tBytes m_answer;
    tRecordedView m_view;
    tSerialReplyBuffer m_reply;
    test::tRecordingDialogs m_dialogs;
};

TEST_F(SerialExchange, AGoodReplyIsLoggedShownAndKeptWithTheButtonsLockedMeanwhile)
{
    // Reply data with a 0x10 in it travels doubled; the reply buffer holds it once.
    m_answer = BuildDleFrame(tBytes{0x30, 0x00, 0x10, 0x27, 0x00, 0x00, 8, 1, 1, 1});
    ASSERT_NE(std::find(m_answer.begin() + 2, m_answer.end() - 2, DLE), m_answer.end() - 2);
    const int length = Run({SERIAL_CMD_READ_SERIAL});
    EXPECT_EQ(length, 16); // DLE STX, ten payload bytes, the check code, DLE ETX
    EXPECT_EQ(m_line->written, (tBytes{0x10, 0x02, 0x30, 0x04, 0x3E, 0x10, 0x03}));
    EXPECT_EQ(m_view.sent, "10 02 30 04 3E 10 03 ");
    EXPECT_EQ(m_view.received, FrameHexText(m_answer));
    EXPECT_NE(m_view.received.find("10 10 "), std::string::npos); // shown as received, doubled
    EXPECT_EQ(m_view.log, (std::vector<std::string>{"读串口参数", "Send: 10 02 30 04 3E 10 03 ",
                                                    "Recv: " + FrameHexText(m_answer), ""}));
    EXPECT_EQ(m_view.locks, (std::vector<bool>{true, false}));
    ASSERT_EQ(m_dialogs.shown.size(), 1u);
    EXPECT_EQ(m_dialogs.shown[0].sText, "操作成功！");
    EXPECT_EQ(m_dialogs.shown[0].sCaption, "系统提示");
    EXPECT_EQ(m_dialogs.shown[0].eIcon, tMessageIcon::None);
    const auto settings = DecodeSerialSettings(m_reply.Data());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->ulBaudRate, 10000u); // 0x2710
}

TEST_F(SerialExchange, EveryFailureHasItsMessageAndUnlocks)
{
    tBytes endless = {DLE, STX};
    endless.insert(endless.end(), 1100, 0x55); // never ends in DLE ETX
    tBytes badCheck = BuildDleFrame(tBytes{0x30, 0x00, 0x80, 0x25, 0, 0, 8, 1, 1, 1});
    badCheck[5] ^= 0x40;
    // Good frames cut off before their DLE ETX: the zeros after them would keep the sum at 0.
    tBytes cutGood = BuildDleFrame(tBytes{0x41, 0x00});
    cutGood.resize(cutGood.size() - 2);
    tBytes cutFive = BuildDleFrame(tBytes{0x41});
    cutFive.resize(cutFive.size() - 2);
    const struct
    {
        const char* pName;
        tBytes answer;
        tBytes request;
        const char* pMessage;
    } cases[] = {
        {"no reply", {}, {SERIAL_CMD_RESET}, kSerialNoReplyText},
        {"shorter than 8", {DLE, STX, 0x41, 0x00, DLE, ETX}, {SERIAL_CMD_RESET}, kSerialBadReplyText},
        {"check code wrong", badCheck, {SERIAL_CMD_READ_SERIAL}, kSerialBadCheckText},
        {"no DLE ETX in 1025 bytes", endless, {SERIAL_CMD_READ_SERIAL}, kSerialBadCheckText},
        {"shorter than 8 without DLE ETX", {DLE, STX, 0x41, 0x00, 0x7E}, {SERIAL_CMD_RESET}, kSerialBadCheckText},
        {"a good frame but for its DLE ETX", cutGood, {SERIAL_CMD_RESET}, kSerialBadCheckText},
        {"a good one-byte payload without DLE ETX", cutFive, {SERIAL_CMD_READ_SERIAL}, kSerialBadCheckText},
        {"a lone DLE at the end", {DLE, STX, 0x41, 0x00, DLE}, {SERIAL_CMD_RESET}, kSerialBadCheckText},
        // Kept on purpose: a read's reply must hold the data it reads, whatever its check code says.
        {"exactly 8 bytes for a read",
         BuildDleFrame(tBytes{0x30, 0x00}),
         {SERIAL_CMD_READ_SERIAL},
         kSerialBadReplyText},
        {"good but too short to read",
         BuildDleFrame(tBytes{0x30, 0x00, 0x80, 0x25}),
         {SERIAL_CMD_READ_SERIAL},
         kSerialBadReplyText},
        {"exactly 8 bytes for a write", BuildDleFrame(tBytes{0x41, 0x00}), {SERIAL_CMD_RESET}, "操作成功！"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pName);
        m_answer = c.answer;
        m_view = {};
        m_dialogs.shown.clear();
        const int result = Run(c.request);
        ASSERT_EQ(m_dialogs.shown.size(), 1u);
        EXPECT_EQ(m_dialogs.shown[0].sText, c.pMessage);
        const bool good = std::string(c.pMessage) == "操作成功！";
        EXPECT_EQ(m_dialogs.shown[0].eIcon, good ? tMessageIcon::None : tMessageIcon::Error);
        EXPECT_EQ(result, good ? 8 : -1);
        EXPECT_EQ(m_view.locks, (std::vector<bool>{true, false}));
        EXPECT_EQ(m_view.log.back(), "");
        if (c.answer.empty())
        {
            EXPECT_EQ(m_view.received, "");
            EXPECT_EQ(m_view.log.size(), 3u); // caption, Send, empty line
        }
    }
}

TEST_F(SerialExchange, ThePasswordIsAsterisksInTheDisplayAndTheLog)
{
    m_answer = BuildDleFrame(tBytes{0x39, 0x00});
    const tBytes user = {'a', 'd', 'm', 'i', 'n'};
    const tBytes password = {'s', 'e', 'c', 'r', 'e', 't'};
    std::pair<std::size_t, std::size_t> at;
    const auto payload = CredentialsRequest(user, password, &at);
    ASSERT_TRUE(payload);
    EXPECT_EQ(Run(*payload, at), 8);
    EXPECT_TRUE(m_view.sent.starts_with("10 02 39 61 64 6D 69 6E 00 ** ** ** ** ** ** 00 ")) << m_view.sent;
    for (const std::string& line : m_view.log)
        for (const char* secret : {"73 65 63", "72 65 74"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(m_view.log[1], "Send: " + m_view.sent);
    // What went on the wire is the password itself.
    EXPECT_NE(std::search(m_line->written.begin(), m_line->written.end(), password.begin(), password.end()),
              m_line->written.end());
}

} // namespace
} // namespace kx7l
