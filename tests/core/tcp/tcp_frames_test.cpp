/*
 * Checks the wire framing of TCP commands and replies. Command encoding and decoding are bounded
 * by the frame's own usLength. The reply encoding is checked against the byte layout, and the auth
 * token is checked as a Base64, NUL-padded field. Also covered are the reply assembler, which
 * collects bytes until the reply's length field is met, CheckReply's rules for accepting a reply
 * per command, and the device status texts. Guard bytes around every output region show that
 * nothing is written outside it. A seeded random round checks that arbitrary bytes keep the
 * decoders within bounds.
 */
#include "tcp/tcp_frames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace kx7l {
namespace {

// Fill value around and inside target buffers; any changed guard byte shows a write outside the
// allowed region.
constexpr std::uint8_t kGuard = 0xA5;

// Copies `n` raw bytes of an object so whole structs or wire prefixes can be compared byte for
// byte.
std::vector<std::uint8_t> Bytes(const void* p, std::size_t n)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

TEST(TcpFrames, CommandEncodingWritesExactlyUsLengthBytesAndNothingAround)
{
    tTcpCommand request = MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin");
    std::memset(request.ucData, 0x77, sizeof request.ucData); // must not leak past usLength

    // Each valid command length is encoded into a span of exactly that size, with 8 guard bytes on
    // each side.
    for (const std::uint16_t length : {kTcpPlainCommandLength, kTcpBeginCommandLength, kTcpFullCommandLength})
    {
        request.usLength.Set(length);
        std::vector<std::uint8_t> out(8 + length + 8, kGuard);
        const std::size_t written = EncodeCommand(request, std::span(out).subspan(8, length));
        ASSERT_EQ(written, length);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 8, out.begin() + 8 + length), Bytes(&request, length));
        for (std::size_t i = 0; i < 8; ++i)
        {
            EXPECT_EQ(out[i], kGuard);
            EXPECT_EQ(out[8 + length + i], kGuard);
        }
    }
}

TEST(TcpFrames, CommandEncodingRefusesTooSmallBuffersAndImpossibleLengths)
{
    tTcpCommand request = MakePlainCommand(CMD_RESET, "admin", "admin");
    // One byte short of the 64-byte plain command: encoding returns 0 and leaves the buffer
    // untouched.
    std::vector<std::uint8_t> small(63, kGuard);
    EXPECT_EQ(EncodeCommand(request, small), 0u);
    EXPECT_EQ(small, std::vector<std::uint8_t>(63, kGuard));

    std::vector<std::uint8_t> big(4096, kGuard);
    // The values 0 and 3 fall below the 4-byte header, while 2125 and 0xFFFF are rejected as
    // impossible; even a 4096-byte buffer is then left unchanged.
    for (const std::uint16_t bad : {0, 3, 2125, 0xFFFF})
    {
        request.usLength.Set(bad);
        EXPECT_EQ(EncodeCommand(request, big), 0u) << bad;
    }
    EXPECT_EQ(big, std::vector<std::uint8_t>(4096, kGuard));
}

TEST(TcpFrames, CommandDecodingTakesUsLengthBytesAndZeroesTheRest)
{
    tTcpCommand sent = MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin");
    std::array<std::uint8_t, 100> wire{};
    wire.fill(0xEE); // bytes past usLength belong to the next frame
    ASSERT_EQ(EncodeCommand(sent, wire), 64u);

    const auto got = DecodeCommand(wire);
    ASSERT_TRUE(got);
    // The whole decoded struct equals the sent one, so none of the 0xEE bytes past usLength were
    // copied in.
    EXPECT_EQ(Bytes(&*got, sizeof(tTcpCommand)), Bytes(&sent, sizeof(tTcpCommand)));

    EXPECT_FALSE(DecodeCommand(std::span(wire).first(63))); // cut short
    EXPECT_FALSE(DecodeCommand(std::span(wire).first(3)));
    wire[0] = 2; // usLength 2: below the header
    wire[1] = 0;
    EXPECT_FALSE(DecodeCommand(wire));
}

TEST(TcpFrames, ReplyEncodingAndReadReplyCarryTheModuleFields)
{
    tModuleInfo module{};
    for (int i = 0; i < 6; ++i)
        module.ucMAC[i] = static_cast<std::uint8_t>(0x10 + i);
    for (int i = 0; i < 12; ++i)
        module.ucSerialNumber[i] = static_cast<std::uint8_t>(0xA0 + i);
    module.usFirmwareVersion.Set(0x0203);
    module.sParameters.ucModName[0] = 'M';
    module.sParameters.ulStaticIP.Set(0x7F00000A); // test-net: allowed (a record in memory)

    const tTcpReply reply = MakeReadReply(module);
    // Four guard bytes on each side of the 544-byte reply region.
    std::vector<std::uint8_t> out(4 + 544 + 4, kGuard);
    ASSERT_EQ(EncodeReply(reply, std::span(out).subspan(4, 544)), 544u);
    EXPECT_EQ(out[3], kGuard);
    EXPECT_EQ(out[4 + 544], kGuard);
    // Byte positions of the wire layout, little-endian.
    EXPECT_EQ(out[4 + 0], 0x20); // 544 = 0x0220
    EXPECT_EQ(out[4 + 1], 0x02);
    EXPECT_EQ(out[4 + 4], 0x00);  // status
    EXPECT_EQ(out[4 + 8], 0xA0);  // serial number
    EXPECT_EQ(out[4 + 20], 0x10); // MAC
    EXPECT_EQ(out[4 + 28], 0x03); // firmware, low byte first
    EXPECT_EQ(out[4 + 29], 0x02);
    // The module record starts at byte 32 of the reply, and ucModName lies 388 bytes into it.
    EXPECT_EQ(out[4 + 32 + 388], 'M'); // record's ucModName

    // Decoding the reply gives back the exact module bytes that went in.
    const tModuleInfo back = ModuleInfoFromReply(reply);
    EXPECT_EQ(Bytes(&back, sizeof back), Bytes(&module, sizeof module));

    // One byte short of a read reply: nothing is written.
    std::vector<std::uint8_t> small(543, kGuard);
    EXPECT_EQ(EncodeReply(reply, small), 0u);
    EXPECT_EQ(small, std::vector<std::uint8_t>(543, kGuard));
    // A status reply is only 8 bytes, so an 8-byte span suffices.
    EXPECT_EQ(EncodeReply(MakeStatusReply(1), std::span(out).first(8)), 8u);
}

TEST(TcpFrames, AuthTokenIsBase64OfUserColonPasswordNulPadded)
{
    tTcpCommand request{};
    // Pre-filling with 'x' shows that every byte after the token is reset to 0.
    std::memset(request.ucAuth, 'x', sizeof request.ucAuth);
    ASSERT_TRUE(BuildAuthToken(request, "admin", "admin"));
    // Expected token for the admin/admin pair; the assertion only compares its leading bytes, and
    // the loop below checks the padding.
    const std::string expected = "YWRtaW46YWRtaW4=";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.ucAuth), expected.size()), expected);
    for (std::size_t i = expected.size(); i < kTcpAuthSize; ++i)
        ASSERT_EQ(request.ucAuth[i], 0) << i;

    // Fourteen characters each, the most the boxes take, still fit with the NUL.
    EXPECT_TRUE(BuildAuthToken(request, std::string(14, 'u'), std::string(14, 'p')));
    EXPECT_EQ(request.ucAuth[kTcpAuthSize - 1], 0);

    // Texts go out in the ANSI code page: "用户" is two GBK characters, four bytes.
    EXPECT_EQ(AuthTokenText("用户", "p"), "08O7pzpw");

    // Too long for the field: nothing half-written.
    EXPECT_FALSE(BuildAuthToken(request, std::string(30, 'u'), std::string(30, 'p')));
    // A rejected token leaves the whole field zeroed, not holding the previous token.
    EXPECT_EQ(Bytes(request.ucAuth, kTcpAuthSize), std::vector<std::uint8_t>(kTcpAuthSize, 0));
}

TEST(TcpReplyAssembler, AReplyFedOneByteAtATimeCompletesExactlyAtItsLength)
{
    tModuleInfo module{};
    module.ucMAC[5] = 0x42;
    const tTcpReply sent = MakeReadReply(module);
    const auto wire = Bytes(&sent, kTcpReadReplyLength);

    tTcpReply reply{};
    // The assembler writes straight into `reply`; Clear resets it before use.
    tTcpReplyAssembler assembler(reply);
    assembler.Clear();
    for (std::size_t i = 0; i < wire.size(); ++i)
    {
        // Completion must not be reported before the last of the 544 bytes arrives.
        EXPECT_FALSE(assembler.IsComplete()) << "complete after " << i << " bytes";
        ASSERT_EQ(assembler.Feed(std::span(wire).subspan(i, 1)), 1u);
    }
    EXPECT_TRUE(assembler.IsComplete());
    EXPECT_EQ(reply.ucMAC[5], 0x42);
}

TEST(TcpReplyAssembler, ATooLargeLengthNeverCompletesAndTheBufferNeverOverflows)
{
    tTcpReply reply{};
    tTcpReplyAssembler assembler(reply);
    std::vector<std::uint8_t> wire(3000, 0x11);
    wire[0] = 0x58; // usLength 0x0C58 = 3160, more than a reply may hold
    wire[1] = 0x0C;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < wire.size(); at += 7)
        taken += assembler.Feed(std::span(wire).subspan(at, std::min<std::size_t>(7, wire.size() - at)));
    // Of 3000 bytes fed in 7-byte chunks, only kTcpReplySize are taken. The fill stops there with
    // no free space, and completion is never reported because the claimed length is out of reach.
    EXPECT_EQ(taken, kTcpReplySize);
    EXPECT_EQ(assembler.Fill(), kTcpReplySize);
    EXPECT_TRUE(assembler.FreeSpace().empty());
    EXPECT_FALSE(assembler.IsComplete());

    // A length of 0 or 1 can never be met: at least two bytes must have arrived.
    for (const std::uint8_t tiny : {0, 1})
    {
        assembler.Clear();
        const std::uint8_t bytes[2] = {tiny, 0};
        assembler.Feed(std::span(bytes).first(1));
        EXPECT_FALSE(assembler.IsComplete());
        assembler.Feed(std::span(bytes).subspan(1));
        EXPECT_FALSE(assembler.IsComplete());
    }
}

TEST(TcpReplyAssembler, ClearingLeavesNoByteOfAnEarlierModule)
{
    tModuleInfo first{};
    // Fills 39 bytes of the name so any leftover byte would show after a shorter reply.
    std::memset(first.sParameters.ucModName, 'A', 39);
    const tTcpReply firstReply = MakeReadReply(first);
    tTcpReply reply{};
    tTcpReplyAssembler assembler(reply);
    const auto firstBytes = Bytes(&firstReply, 544);
    assembler.Feed(firstBytes);
    ASSERT_TRUE(assembler.IsComplete());

    // Clear wipes the buffer, so the 8-byte status reply leaves the rest of the struct zero, equal
    // to a fresh status reply.
    assembler.Clear();
    const tTcpReply status = MakeStatusReply(1);
    const auto statusBytes = Bytes(&status, 8);
    assembler.Feed(statusBytes);
    ASSERT_TRUE(assembler.IsComplete());
    EXPECT_EQ(reply.sParameters.ucModName[0], 0);
    EXPECT_EQ(Bytes(&reply, sizeof reply), Bytes(&status, sizeof status));
}

TEST(TcpFrames, DeviceStatusTexts)
{
    // Every status outside 1 to 6, including the largest value, falls back to the same
    // unknown-error text.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1, "  用户名或密码错误！"},  {2, "  命令错误，请检查参数是否正确，长度是否越界！"},
        {3, "  超时错误！"},          {4, "  文件长度超出存储器地址空间！"},
        {5, "  写FLASH时出现错误！"}, {6, "  其它暂未定义错误！"},
        {7, "  未知错误！"},          {0xFFFFFFFF, "  未知错误！"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_STREQ(DeviceStatusText(status), text) << status;
}

TEST(TcpFrames, AReplyIsTakenOnlyWhenItHoldsAllItsCommandNeeds)
{
    // A read needs the module information and the whole record; every other command its status.
    // Shorter replies are failures whatever their bytes say; a status is read only where it is.
    const tTcpReply read = MakeReadReply(tModuleInfo{});
    const tTcpReply refused = MakeStatusReply(TCP_STATUS_AUTH);
    const tTcpReply ok = MakeStatusReply(TCP_STATUS_OK);
    const struct
    {
        const tTcpReply* pReply;
        std::size_t received;
        std::uint16_t usCommand;
        tReplyCheck eExpected;
    } cases[] = {
        {&read, 544, CMD_READ_PARAMETERS, tReplyCheck::Accepted},
        {&read, 600, CMD_READ_PARAMETERS, tReplyCheck::Accepted},
        {&read, 543, CMD_READ_PARAMETERS, tReplyCheck::Short},
        {&ok, 8, CMD_READ_PARAMETERS, tReplyCheck::Short},
        {&ok, 2, CMD_READ_PARAMETERS, tReplyCheck::Short},
        {&refused, 8, CMD_READ_PARAMETERS, tReplyCheck::DeviceStatus},
        {&ok, 8, CMD_WRITE_PARAMETERS, tReplyCheck::Accepted},
        {&ok, 8, CMD_DATA_BLOCK, tReplyCheck::Accepted},
        {&ok, 7, CMD_RESET, tReplyCheck::Short},
        {&ok, 2, CMD_WRITE_PARAMETERS, tReplyCheck::Short},
        {&refused, 7, CMD_FACTORY_RESET, tReplyCheck::Short}, // the status byte never arrived
        {&refused, 8, CMD_FIRMWARE_BEGIN, tReplyCheck::DeviceStatus},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckReply(*c.pReply, c.received, c.usCommand), c.eExpected)
            << "command " << c.usCommand << ", " << c.received << " bytes";
    // The short-reply text embeds both the received and the required byte counts.
    EXPECT_EQ(ShortReplyText(8, 544), "  模块回复数据不完整：收到8字节，至少应有544字节！");
}

TEST(TcpFrames, GarbageNeverBreaksTheDecoders)
{
    // A fixed seed makes the 2000 rounds repeat identically between runs.
    std::mt19937 random(20260115);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> size(0, 2600);
    tTcpReply reply{};
    tTcpReplyAssembler assembler(reply);
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<std::uint8_t> junk(size(random));
        for (auto& b : junk)
            b = static_cast<std::uint8_t>(byte(random));
        if (const auto request = DecodeCommand(junk))
        {
            const std::size_t length = request->usLength.Get();
            // Any command that decodes has a length of at least the 4-byte header and at most both
            // the input size and the command struct.
            ASSERT_GE(length, 4u);
            ASSERT_LE(length, std::min(junk.size(), kTcpCommandSize));
        }
        assembler.Clear();
        assembler.Feed(junk);
        // The assembler never fills past the reply struct, whatever length the junk claims.
        ASSERT_LE(assembler.Fill(), kTcpReplySize);
        if (assembler.IsComplete())
        {
            // Completion is reported only when the filled count equals the reply's own length
            // field.
            ASSERT_EQ(assembler.Fill(), reply.usLength.Get());
        }
    }
}

} // namespace
} // namespace kx7l
