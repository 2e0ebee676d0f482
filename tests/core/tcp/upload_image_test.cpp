// The upload file and its frames, without a connection: size classes, the question, the messages
// of a file that cannot be used, the begin and data frames with their zero padding and CRC-32.
#include "tcp/upload_image.h"

#include "bulk_test_support.h"
#include "common/byte_order.h"
#include "common/crc.h"
#include "support/recording_dialogs.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kx7l {
namespace {

// Firmware loads silently up to 83968 bytes and asks first from 83969 to 86016, with the answer
// "yes" here; anything longer is refused. Web files load up to 36864 bytes, never ask, and are
// refused above that. An empty firmware file loads.
TEST(UploadImage, SizeClassesDecideQuestionAndRefusal)
{
    const struct
    {
        tUploadKind kind;
        std::size_t length;
        bool asked;
        bool loaded; // after answering "yes"
    } cases[] = {
        {tUploadKind::Firmware, 0, false, true},
        {tUploadKind::Firmware, 83968, false, true},
        {tUploadKind::Firmware, 83969, true, true},
        {tUploadKind::Firmware, 86016, true, true},
        {tUploadKind::Firmware, 86017, false, false},
        {tUploadKind::Firmware, 300000, false, false}, // above the read limit: capped, still too long
        {tUploadKind::WebFiles, 36864, false, true},
        {tUploadKind::WebFiles, 36865, false, false},
        {tUploadKind::WebFiles, 70000, false, false},
    };
    test::tTempFolder files("kx7l-upload");
    for (const auto& c : cases)
    {
        // Labels each expectation with the length and kind so a failing boundary can be found in
        // the output.
        const std::string label = std::to_string(c.length) + (c.kind == tUploadKind::Firmware ? " firmware" : " web");
        test::tRecordingDialogs dialogs;
        // One "yes" is queued; cases that never ask leave it unused.
        dialogs.answers = {true};
        // Each case rewrites the same file name with a fresh pattern of exactly c.length bytes.
        const std::string path = files.File("image.bin", test::PatternBytes(c.length));
        // A path is given, so no picker opens and the empty filter and callback are not used.
        const auto image = LoadUploadImage(c.kind, path, "", {});
        EXPECT_EQ(image.has_value(), c.loaded) << label;
        EXPECT_EQ(dialogs.Texts("question").size(), c.asked ? 1u : 0u) << label;
        if (image)
        {
            EXPECT_EQ(image->Length(), c.length) << label;
            // The CRC-32 covers exactly the bytes of the file.
            EXPECT_EQ(image->ulCrc, Crc32(test::PatternBytes(c.length))) << label;
            // Texts() stays empty for every loaded case, including those that asked the question.
            EXPECT_TRUE(dialogs.Texts().empty()) << label;
        }
        else
            EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"文件长度超出限制！"}) << label;
    }
}

// 84000 bytes is inside the asking range. Answering "no" returns no image and shows only the
// question, with no refusal message after it.
TEST(UploadImage, DecliningTheFactorySettingsQuestionStopsSilently)
{
    test::tTempFolder files("kx7l-upload");
    test::tRecordingDialogs dialogs;
    dialogs.answers = {false};
    const auto image = LoadUploadImage(tUploadKind::Firmware, files.File("f.bin", test::PatternBytes(84000)), "", {});
    EXPECT_FALSE(image);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].sKind, "question");
    EXPECT_EQ(dialogs.shown[0].sCaption, "系统提示");
    EXPECT_EQ(dialogs.shown[0].sText, "固件包含工厂设置, 模块的工厂设置区数据将会改变！是否继续？");
}

// An empty path opens the picker with the given filter and hands the chosen path to the callback.
// A cancelled picker, a missing file and a folder all end with the same open-failure message.
TEST(UploadImage, AnEmptyPathOpensThePickerAndAFileThatCannotBeReadIsRefused)
{
    test::tTempFolder files("kx7l-upload");
    const std::string good = files.File("web.bin", test::PatternBytes(100));
    struct
    {
        const char* name;
        std::string path;
        std::optional<std::string> pick;
        bool loaded;
        std::vector<std::string> messages;
    } cases[] = {
        {"picker cancelled", "", std::nullopt, false, {"文件打开失败！"}},
        {"picker chose a file", "", good, true, {}},
        {"no such file", files.Root() + "/missing.bin", std::nullopt, false, {"文件打开失败！"}},
        {"a folder", files.Root(), std::nullopt, false, {"文件打开失败！"}},
    };
    for (auto& c : cases)
    {
        test::tRecordingDialogs dialogs;
        // Each case queues one picker answer, and nullopt stands for a cancelled picker.
        dialogs.picks = {c.pick};
        std::vector<std::string> picked;
        const auto image = LoadUploadImage(tUploadKind::WebFiles, c.path, kUploadFileFilter,
                                           [&](const std::string& p) { picked.push_back(p); });
        EXPECT_EQ(image.has_value(), c.loaded) << c.name;
        EXPECT_EQ(dialogs.Texts(), c.messages) << c.name;
        // The picker appears exactly once when the path is empty and never otherwise.
        EXPECT_EQ(dialogs.Texts("open-file").size(), c.path.empty() ? 1u : 0u) << c.name;
        if (c.path.empty())
        {
            EXPECT_EQ(dialogs.Texts("open-file")[0], kUploadFileFilter) << c.name;
        }
        // The callback receives a path only when the picker returned one, and a path given
        // directly never reaches it.
        EXPECT_EQ(picked, c.pick ? std::vector<std::string>{*c.pick} : std::vector<std::string>{}) << c.name;
    }
}

// 2049 bytes need two 2048-byte blocks, and the second block holds one image byte followed by zero
// padding.
TEST(UploadFrames, BeginAndDataFramesCarryLengthCrcAndZeroPadding)
{
    const std::vector<std::uint8_t> bytes = test::PatternBytes(2049);
    const tUploadImage image = MakeUploadImage(bytes);
    // Block count is the ceiling of 2049 / 2048, which is 2.
    ASSERT_EQ(image.BlockCount(), 2u);
    // The CRC covers exactly the image, not the padding of its last block.
    std::vector<std::uint8_t> padded = bytes;
    padded.resize(2 * 2048, 0);
    EXPECT_EQ(image.ulCrc, Crc32(bytes));
    EXPECT_NE(image.ulCrc, Crc32(padded));

    const tTcpCommand begin = MakeUploadBeginCommand(tUploadKind::WebFiles, image, "admin", "admin");
    std::array<std::uint8_t, kTcpCommandSize> wire{};
    // The begin frame is 76 bytes: the command at offset 2 and the auth token from offset 4. Bytes
    // 56 to 63 are zero, followed by the little-endian length at 64, the CRC at 68, and at 72 a
    // field that is 0 here and the block number in data frames.
    ASSERT_EQ(EncodeCommand(begin, wire), 76u);
    EXPECT_EQ(ReadLe16(wire, 2), CMD_WEBFILE_BEGIN);
    EXPECT_EQ(ReadLe32(wire, 64), 2049u);
    EXPECT_EQ(ReadLe32(wire, 68), image.ulCrc);
    EXPECT_EQ(ReadLe32(wire, 72), 0u);
    // The token is read as a NUL-terminated string starting at offset 4.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wire.data() + 4)), AuthTokenText("admin", "admin"));
    for (std::size_t at = 56; at < 64; ++at)
        EXPECT_EQ(wire[at], 0) << at;

    const tTcpCommand second = MakeDataBlockCommand(image, 1, "admin", "admin");
    // A data frame is the 76-byte header plus 2048 data bytes, 2124 in all. Its length and CRC
    // fields are 0, and the field at 72 holds block index 1.
    ASSERT_EQ(EncodeCommand(second, wire), 2124u);
    EXPECT_EQ(ReadLe16(wire, 2), CMD_DATA_BLOCK);
    EXPECT_EQ(ReadLe32(wire, 64), 0u);
    EXPECT_EQ(ReadLe32(wire, 68), 0u);
    EXPECT_EQ(ReadLe32(wire, 72), 1u);
    // The last block starts with byte 2048 of the image, and everything after it up to the end of
    // the wire buffer is zero.
    EXPECT_EQ(wire[76], bytes[2048]);
    EXPECT_TRUE(std::all_of(wire.begin() + 77, wire.end(), [](std::uint8_t b) { return b == 0; }));
    const tTcpCommand first = MakeDataBlockCommand(image, 0, "admin", "admin");
    // The first block is a straight copy of the first 2048 image bytes.
    EXPECT_EQ(std::memcmp(first.ucData, bytes.data(), 2048), 0);

    // An empty image has no blocks and CRC 0. Its begin command still carries the firmware command
    // code, with length and CRC both 0.
    const tUploadImage empty = MakeUploadImage({});
    EXPECT_EQ(empty.BlockCount(), 0u);
    EXPECT_EQ(empty.ulCrc, 0u);
    const tTcpCommand emptyBegin = MakeUploadBeginCommand(tUploadKind::Firmware, empty, "admin", "admin");
    EXPECT_EQ(emptyBegin.usCommand.Get(), CMD_FIRMWARE_BEGIN);
    EXPECT_EQ(emptyBegin.ulFileLength.Get(), 0u);
    EXPECT_EQ(emptyBegin.ulFileCrc.Get(), 0u);
}

} // namespace
} // namespace kx7l
