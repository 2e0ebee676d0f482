// The virtual module's side of uploads, factory reset and reset, and its fault table. Frame-level
// cases call the handler directly; the restart runs a real kx7l-sim.
#include "sim_args.h"
#include "sim_faults.h"
#include "sim_module.h"
#include "sim_process.h"
#include "tcp_frame_handler.h"

#include "common/crc.h"
#include "support/recording_dialogs.h"
#include "support/test_net.h"
#include "tcp/tcp_channel.h"
#include "tcp/upload_image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <numeric>

namespace kx7l::sim {
namespace {

using namespace std::chrono_literals;

// The address of the modules the frame-level cases make in memory: no socket is ever opened for it.
constexpr std::uint32_t kModuleAddress = 0x7F00000A; // test-net: allowed (a record in memory)

// The fill is i * 7 + 3, cut to eight bits, so neighbouring bytes differ and the CRC depends on
// every byte: byte 0 is 3, byte 1 is 10, and byte 37 gives 262, which wraps to 6.
std::vector<std::uint8_t> Pattern(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// The begin frame is made from an empty image, and then its length and CRC are overwritten, so a
// case can announce values that no real image has.
tTcpCommand Begin(tUploadKind kind, std::uint32_t length, std::uint32_t crc)
{
    tUploadImage image;
    tTcpCommand request = MakeUploadBeginCommand(kind, image, "admin", "admin");
    request.ulFileLength.Set(length);
    request.ulFileCrc.Set(crc);
    return request;
}

// Only the status word of the reply is kept. The module is passed by reference, so any upload
// state the request changes stays for the next call.
std::uint32_t Status(tSimModule& module, const tTcpCommand& request)
{
    return HandleRequest(module, request).sReply.ulStatus.Get();
}

// Each length is tried at the largest size the case list accepts for its kind and one byte past
// it, where the begin frame is refused with status 4 and no upload becomes active.
TEST(SimUpload, BeginFramesAreCheckedAgainstTheFlashAreas)
{
    const struct
    {
        tUploadKind kind;
        std::uint32_t length;
        std::uint32_t status;
    } cases[] = {
        {tUploadKind::Firmware, 86016, 0},
        {tUploadKind::Firmware, 86017, 4},
        {tUploadKind::WebFiles, 36864, 0},
        {tUploadKind::WebFiles, 36865, 4},
    };
    for (const auto& c : cases)
    {
        // A fresh module for each case keeps an upload that one case began from still being active
        // in the next.
        tSimModule module = MakeSimModule(kModuleAddress, 0, "admin", "admin");
        EXPECT_EQ(Status(module, Begin(c.kind, c.length, 1)), c.status) << c.length;
        EXPECT_EQ(module.sUpload.bActive, c.status == 0) << c.length;
    }
}

TEST(SimUpload, BlocksAreTakenInOrderAndTheCrcDecidesAtTheLastOne)
{
    // 4097 = 2048 + 2048 + 1, so blocks 0 and 1 are full and block 2 holds the one remaining byte.
    const tUploadImage image = MakeUploadImage(Pattern(4097)); // three blocks, the last one byte long
    auto block = [&](std::uint32_t index) { return MakeDataBlockCommand(image, index, "admin", "admin"); };

    tSimModule module = MakeSimModule(kModuleAddress, 0, "admin", "admin");
    EXPECT_EQ(Status(module, block(0)), TCP_STATUS_COMMAND) << "no upload begun";
    ASSERT_EQ(Status(module, MakeUploadBeginCommand(tUploadKind::Firmware, image, "admin", "admin")), 0u);
    // The refusals above leave the expected index at 0, so block 1 is out of order here.
    EXPECT_EQ(Status(module, block(1)), TCP_STATUS_COMMAND) << "out of order";
    EXPECT_EQ(Status(module, block(3)), TCP_STATUS_COMMAND) << "past the announced length";
    // None of the refused blocks moved the expected index, so block 0 is still the one taken next.
    EXPECT_EQ(Status(module, block(0)), 0u);
    EXPECT_EQ(Status(module, block(1)), 0u);
    EXPECT_FALSE(module.sFirmware.bPresent) << "nothing is kept before the last block";
    // The CRC of the whole image is compared only on the last block, and only then is the firmware
    // slot filled.
    const tHandled last = HandleRequest(module, block(2));
    EXPECT_EQ(last.sReply.ulStatus.Get(), 0u);
    EXPECT_EQ(last.eUpload, tUploadStep::ImageAccepted);
    EXPECT_TRUE(module.sFirmware.bPresent);
    EXPECT_EQ(module.sFirmware.ulLength, 4097u);
    EXPECT_EQ(module.sFirmware.ulCrc, image.ulCrc);
    EXPECT_FALSE(module.sWebFiles.bPresent);

    // The same bytes announced with another CRC: refused at the last block and dropped.
    tSimModule other = MakeSimModule(kModuleAddress + 1, 1, "admin", "admin");
    // Only the announced CRC differs from the image's own (its lowest bit flipped), so blocks 0
    // and 1 are taken as usual and the mismatch shows only at block 2.
    ASSERT_EQ(Status(other, Begin(tUploadKind::WebFiles, 4097, image.ulCrc ^ 1)), 0u);
    EXPECT_EQ(Status(other, block(0)), 0u);
    EXPECT_EQ(Status(other, block(1)), 0u);
    EXPECT_EQ(Status(other, block(2)), TCP_STATUS_FLASH);
    EXPECT_FALSE(other.sWebFiles.bPresent);
    EXPECT_EQ(Status(other, block(0)), TCP_STATUS_COMMAND) << "the dropped upload takes no more blocks";
}

TEST(SimUpload, AnEmptyImageIsDecidedByItsBeginFrame)
{
    tSimModule module = MakeSimModule(kModuleAddress, 0, "admin", "admin");
    // With length 0 no block follows, so the begin frame alone checks the CRC: 0 is accepted for
    // the empty image, while 0x1234 is refused with the flash status.
    const tHandled good = HandleRequest(module, Begin(tUploadKind::WebFiles, 0, 0));
    EXPECT_EQ(good.sReply.ulStatus.Get(), 0u);
    EXPECT_EQ(good.eUpload, tUploadStep::ImageAccepted);
    EXPECT_TRUE(module.sWebFiles.bPresent);
    EXPECT_EQ(Status(module, Begin(tUploadKind::Firmware, 0, 0x1234)), TCP_STATUS_FLASH);
    EXPECT_FALSE(module.sFirmware.bPresent);
}

TEST(SimUpload, BlockFaultsCountEveryDataBlockReceived)
{
    const tUploadImage image = MakeUploadImage(Pattern(3 * 2048));
    auto block = [&](std::uint32_t index) { return MakeDataBlockCommand(image, index, "admin", "admin"); };
    const tTcpCommand begin = MakeUploadBeginCommand(tUploadKind::Firmware, image, "admin", "admin");

    tSimModule failing = MakeSimModule(kModuleAddress, 0, "admin", "admin");
    // "block-fail:2" fails the second data block received. It counts receipts, not block indexes,
    // so the resent block 1 is the third receipt and passes.
    failing.sFault = *ParseFault("block-fail:2");
    ASSERT_EQ(Status(failing, begin), 0u);
    EXPECT_EQ(Status(failing, block(0)), 0u);
    EXPECT_EQ(Status(failing, block(1)), TCP_STATUS_FLASH) << "the second block received";
    // The failed block did not advance the expected index, so sending block 1 again is accepted.
    EXPECT_EQ(Status(failing, block(1)), 0u) << "not taken, so it is taken when sent again";
    EXPECT_EQ(Status(failing, block(2)), 0u);
    EXPECT_TRUE(failing.sFirmware.bPresent);

    tSimModule closing = MakeSimModule(kModuleAddress, 0, "admin", "admin");
    // The connection is closed without a reply at the first block received, and that block is not
    // taken: the expected index stays 0.
    closing.sFault = *ParseFault("close-at-block:1");
    ASSERT_EQ(Status(closing, begin), 0u);
    const tHandled closed = HandleRequest(closing, block(0));
    EXPECT_TRUE(closed.bCloseWithoutReply);
    EXPECT_EQ(closing.sUpload.ulNextBlock, 0u);
    EXPECT_FALSE(HandleRequest(closing, block(0)).bCloseWithoutReply) << "once only";

    tSimModule late = MakeSimModule(kModuleAddress, 0, "admin", "admin");
    // The first argument is the delay in ms and the second is which block received gets it: block
    // 0 has no delay, block 1 is answered 250 ms late but is still taken, so the next index is 2.
    late.sFault = *ParseFault("late-block:250:2");
    ASSERT_EQ(Status(late, begin), 0u);
    EXPECT_EQ(HandleRequest(late, block(0)).uiReplyDelayMs, 0u);
    const tHandled delayed = HandleRequest(late, block(1));
    EXPECT_EQ(delayed.uiReplyDelayMs, 250u);
    EXPECT_EQ(delayed.sReply.ulStatus.Get(), 0u) << "a late block is still taken";
    EXPECT_EQ(late.sUpload.ulNextBlock, 2u);
}

TEST(SimFaults, ReplyAndRequestFaultsActOnStatusOnlyRepliesToo)
{
    tSimModule module = MakeSimModule(kModuleAddress, 0, "admin", "admin");
    const tTcpCommand wrongPassword = MakePlainCommand(CMD_RESET, "admin", "nimda");
    // The fault sets the length field of the reply to 600, but the bytes actually sent stay at the
    // 8 of a status-only reply. The answer to a bad frame carries the same length.
    module.sFault = *ParseFault("length:600");
    const tHandled longer = HandleRequest(module, wrongPassword);
    EXPECT_EQ(longer.sReply.ulStatus.Get(), TCP_STATUS_AUTH);
    EXPECT_EQ(longer.sReply.usLength.Get(), 600);
    EXPECT_EQ(longer.wireLength, 8u);
    EXPECT_EQ(BadFrameAnswer(module).sReply.usLength.Get(), 600);

    // The status fault replaces the status of every reply. A reset answered this way is not
    // carried out, so bRestart stays false.
    module.sFault = *ParseFault("status:6");
    EXPECT_EQ(Status(module, wrongPassword), 6u);
    const tHandled reset = HandleRequest(module, MakePlainCommand(CMD_RESET, "admin", "admin"));
    EXPECT_EQ(reset.sReply.ulStatus.Get(), 6u);
    EXPECT_FALSE(reset.bRestart) << "a request answered by the fault is not carried out";
}

TEST(SimFaults, EveryRowOfTheTableParsesPrintsAndIsInTheHelp)
{
    const std::string help = FaultHelp();
    for (const tFaultRow& row : kFaultTable)
    {
        std::string text = row.pszName;
        // The argument text is the field name when the row takes a field, otherwise
        // max(uiFirstMin, 3) + i. For a row with uiFirstMin 1 and two arguments this gives
        // "name:3:4". FaultText must print exactly the same text back.
        for (unsigned i = 0; i < row.uiMaxArgs; ++i)
            text += ":" + (row.bFieldArgument ? std::string("sPort[1].ulBaudRate")
                                              : std::to_string(std::max(row.uiFirstMin, 3u) + i));
        const auto fault = ParseFault(text);
        ASSERT_TRUE(fault) << text;
        EXPECT_EQ(fault->eKind, row.eKind) << text;
        EXPECT_EQ(FaultText(*fault), text);
        EXPECT_EQ(ParseFault(text + ":1"), std::nullopt) << "one number too many: " << text;
        EXPECT_NE(help.find(std::string(row.pszName) + row.pszArgs), std::string::npos) << row.pszName;
    }
    // Given only a delay, late-block takes 1 as the block and prints it out in full.
    EXPECT_EQ(FaultText(*ParseFault("late-block:300")), "late-block:300:1");
    EXPECT_EQ(ParseFault("block-fail:0"), std::nullopt);
    // A field argument must name a field of the record.
    EXPECT_EQ(ParseFault("ignore-write:ucNoSuchField"), std::nullopt);
    EXPECT_EQ(ParseFault("ignore-write"), std::nullopt);
    EXPECT_EQ(ParseFault("ignore-write:ucModName")->sField, "ucModName");
}

TEST(SimReset, FactoryResetPutsTheFactoryRecordBack)
{
    tSimModule module = MakeSimModule(kModuleAddress, 0, "admin", "admin");
    // The name is changed first so that the reset has something to undo; after the reset the whole
    // record must equal the factory copy.
    module.sInfo.sParameters.ucModName[0] = 'X';
    const tHandled handled = HandleRequest(module, MakePlainCommand(CMD_FACTORY_RESET, "admin", "admin"));
    EXPECT_EQ(handled.sReply.ulStatus.Get(), 0u);
    EXPECT_TRUE(handled.bFactoryReset);
    EXPECT_EQ(std::memcmp(&module.sInfo.sParameters, &module.sFactoryParameters, kRecordSize), 0);
}

TEST(SimReset, AResetModuleIsUnreachableWhileItRestarts)
{
    const test::tTestNet net;
    // Two TCP modules run in a real process, with a 400 ms restart, so a reset of one can be seen
    // against the other.
    test::tSimProcess sim(
        {"--port", net.PortText(), "--tcp", net.Address(60), "--tcp", net.Address(61), "--restart-ms", "400"});
    ASSERT_TRUE(sim.IsReady());
    test::tRecordingDialogs dialogs;
    tPlainTcpPage page;
    page.usPort = net.Port();
    const tTcpCommand read = MakePlainCommand(CMD_READ_PARAMETERS, "admin", "admin");

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(TcpTransact(page, "0", net.Address(60), MakePlainCommand(CMD_RESET, "admin", "admin")));
    // Right after the reset, the same address does not answer a read while it restarts.
    EXPECT_FALSE(TcpTransact(page, "", net.Address(60), read)) << "restarting";
    EXPECT_TRUE(TcpTransact(page, "", net.Address(61), read)) << "the other module is not touched";
    ASSERT_TRUE(sim.WaitForLine(R"({"event":"restarted","address":")" + net.Address(60) + "\"}", 2s));
    // The restarted event comes no sooner than the 400 ms given by --restart-ms, counted from
    // before the reset was sent.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
    EXPECT_TRUE(TcpTransact(page, "", net.Address(60), read)) << "back after the restart";
    // No time to wait is given: the restart line, with its 400 ms, must already be among the lines
    // read from the sim.
    EXPECT_TRUE(sim.WaitForLine(R"({"event":"restart","address":")" + net.Address(60) + R"(","ms":400})", 0ms));
}

} // namespace
} // namespace kx7l::sim
