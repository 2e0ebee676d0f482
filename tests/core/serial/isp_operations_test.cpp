// The serial page's ISP operations against a fake module (one byte per read): the chunks of a
// download, their addresses and CRC-32s, the gauge, the buttons, and every message the user sees,
// looked at the moment it is shown.
#include "serial/isp_operations.h"

#include "common/byte_order.h"
#include "common/crc.h"
#include "common/stop_request.h"
#include "fake_serial.h"
#include "serial/isp.h"
#include "support/recording_dialogs.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <unistd.h>

namespace kx7l {
namespace {

using test::Reply;
using test::tFakeIspModule;
using tBytes = std::vector<std::uint8_t>;

// The page as plain values, with a record of every change of the buttons and the gauge.
class tPlainIspPage final : public tIspPage
{
public:
    // The handle that SetUp gets from IspAttachStream; TearDown closes it, and the operations find
    // the port only through PortHandle.
    std::int32_t iPort = 0;
    // An image with no entry reads back as an empty path, which makes DownloadImage open the file
    // picker.
    std::map<tIspImage, std::string> paths;
    std::string sSerial = "old";
    bool bButtonsOn = true;
    // Every SetIspButtons call in order, so a test can check that the buttons went off once and
    // came back once.
    std::vector<bool> buttonChanges;
    unsigned uiGaugeMax = 0;
    unsigned uiGaugeProgress = 0;
    tGaugeColour eColour = tGaugeColour::Normal;
    // Acknowledgement polls counted per chunk, keyed by the chunk number that AckPolled receives.
    std::map<unsigned, unsigned> pollsPerChunk;
    // Runs after the poll is counted; tests use it to request a stop or drop the line at a chosen
    // poll.
    std::function<void(unsigned chunk, unsigned poll)> onPoll;

    std::int32_t PortHandle() const override { return iPort; }
    std::string ImagePath(tIspImage image) const override
    {
        const auto p = paths.find(image);
        return p == paths.end() ? std::string() : p->second;
    }
    void SetImagePath(tIspImage image, const std::string& path) override { paths[image] = path; }
    void SetSerialNumberText(const std::string& text) override { sSerial = text; }
    // Turning the buttons back on also zeroes the gauge progress. A test therefore sees progress 0
    // after any download, and the full gauge only in the snapshot a message box took earlier.
    void SetIspButtons(bool on) override
    {
        bButtonsOn = on;
        buttonChanges.push_back(on);
        if (on)
            uiGaugeProgress = 0;
    }
    void SetGaugeMaximum(unsigned maximum) override { uiGaugeMax = maximum; }
    void SetGaugeProgress(unsigned progress) override { uiGaugeProgress = progress; }
    void SetGaugeColour(tGaugeColour colour) override { eColour = colour; }
    void AckPolled(unsigned chunk, unsigned poll) override
    {
        ++pollsPerChunk[chunk];
        if (onPoll)
            onPoll(chunk, poll);
    }
};

// What the page showed when a message box came up.
struct tSeen
{
    std::string sText;
    tMessageIcon eIcon;
    bool bButtonsOn;
    unsigned uiGaugeProgress;
    unsigned uiGaugeMax;
    tGaugeColour eColour;
};

// Installs itself as the dialog seam for the fixture's lifetime and uninstalls in its destructor.
// Each message box records what the page showed at that moment.
class tWatchingDialogs final : public tDialogSeam
{
public:
    explicit tWatchingDialogs(const tPlainIspPage& page) : m_page(page) { InstallDialogs(this); }
    ~tWatchingDialogs() override { InstallDialogs(nullptr); }
    // Every message must carry the system caption. The snapshot is how tests tell that a result is
    // shown before the buttons come back.
    void ShowMessage(const std::string& caption, const std::string& text, tMessageIcon icon) override
    {
        EXPECT_EQ(caption, kSystemCaption);
        seen.push_back({text, icon, m_page.bButtonsOn, m_page.uiGaugeProgress, m_page.uiGaugeMax, m_page.eColour});
    }
    // Never answers yes, never picks a folder and never opens a URL.
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    // Records each filter and returns the pick the test set; with no pick set it acts as a
    // cancelled picker.
    std::optional<std::string> PickOpenFile(const std::string&, const std::string& filter, const std::string&) override
    {
        filters.push_back(filter);
        return pick;
    }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    bool OpenUrl(const std::string&) override { return false; }

    std::vector<tSeen> seen;
    std::vector<std::string> filters;
    std::optional<std::string> pick;

private:
    const tPlainIspPage& m_page;
};

// Byte i is i*7 plus i/256, kept to 8 bits, so chunks at different offsets hold different bytes
// and a misplaced chunk fails the payload check. For example, byte 300 is (2100 + 1) mod 256 = 53.
tBytes Pattern(std::size_t size)
{
    tBytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return bytes;
}

class IspOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_page.iPort = IspAttachStream(m_module.Stream(), 115200, kPortName);
        // A module that takes every announcement and confirms every chunk, unless told otherwise.
        m_module.answer = [this](const tIspFrame& f) -> std::vector<tIspFrame> {
            // m_silent mutes every command, announcements and the serial-number request included.
            if (m_silent)
                return {};
            // Data chunks are counted from 1 over the whole test, so m_nakChunk 2 refuses the
            // second chunk. A NAK is checked before m_silentData and still goes out when data is
            // otherwise unanswered.
            if (f.ucCommand == ISP_CMD_DATA)
            {
                ++m_chunksSeen;
                if (m_chunksSeen == m_nakChunk)
                    return {Reply(ISP_CMD_DATA, {ISP_NAK})};
                if (m_silentData)
                    return {};
                return {Reply(ISP_CMD_DATA, {ISP_ACK})};
            }
            if (f.ucCommand == ISP_CMD_GET_SN_MAC)
            {
                // Twelve bytes counting up from 0xA0 at the serial offset, with zeros elsewhere;
                // they read back as A0A1…AB.
                tBytes payload(kIspSnMacSize, 0);
                for (std::size_t i = 0; i < 12; ++i)
                    payload[kIspSnMacSerial + i] = static_cast<std::uint8_t>(0xA0 + i);
                return {Reply(f.ucCommand, payload)};
            }
            // Every other command gets a one-byte status, which is OK unless a test changes
            // m_status to make the module refuse.
            return {Reply(f.ucCommand, {m_status})};
        };
    }
    void TearDown() override
    {
        // Clearing the stop request keeps one test's stop from ending the next test's download
        // before it starts.
        ClearStopRequest();
        ISP_COM_Close(m_page.iPort);
    }

    static constexpr const char* kPortName = "/dev/ttyUSB7";

    std::string WriteFile(const std::string& name, const tBytes& bytes) { return m_files.File(name, bytes); }

    // The chunk announcements the module received: address, length, CRC-32.
    std::vector<std::array<std::uint32_t, 3>> Announcements(std::uint8_t command) const
    {
        // Each announcement payload holds three little-endian 32-bit words at fixed offsets; they
        // are returned in the order received.
        std::vector<std::array<std::uint32_t, 3>> out;
        for (const tIspFrame& f : m_module.Received(command))
            out.push_back({ReadLe32(f.payload, kIspAnnounceAddress), ReadLe32(f.payload, kIspAnnounceLength),
                           ReadLe32(f.payload, kIspAnnounceCrc)});
        return out;
    }

    tFakeIspModule m_module;
    tPlainIspPage m_page;
    // m_page is declared before m_dialogs, which keeps a reference to it, so the page is built
    // first and destroyed last.
    tWatchingDialogs m_dialogs{m_page};
    test::tTempFolder m_files{"kx7l-isp-operations"};
    unsigned m_chunksSeen = 0;
    // Chunk counting starts at 1, so 0 never matches and no chunk is refused by default.
    unsigned m_nakChunk = 0;
    bool m_silentData = false;
    // Unlike m_silentData, this also leaves announcements and other commands unanswered.
    bool m_silent = false; // not even announcements are answered
    std::uint8_t m_status = ISP_STATUS_OK;
};

using tClock = std::chrono::steady_clock;

// Whole milliseconds since start, on the steady clock so wall-clock changes cannot skew the
// limits.
long MsSince(tClock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start).count());
}

TEST_F(IspOperations, FirmwareOneByteOverAChunkGoesAsTwoChunksEachWithItsOwnCrc)
{
    // 16385 bytes is one byte over a 16384-byte chunk. The second chunk is that single byte at
    // 0x08002000 + 0x4000 = 0x08006000, and each announcement carries the CRC-32 of its own bytes
    // only.
    const tBytes image = Pattern(16385);
    m_page.paths[tIspImage::Firmware] = WriteFile("fw.bin", image);
    const tDownloadReport report = DownloadImage(m_page, tIspImage::Firmware);

    EXPECT_EQ(report.eOutcome, tDownloadOutcome::Confirmed);
    // The gauge maximum is the chunk count, and on success progress reaches it.
    EXPECT_EQ(m_page.uiGaugeMax, 2u);
    const auto announced = Announcements(ISP_CMD_ANNOUNCE_FIRMWARE);
    ASSERT_EQ(announced.size(), 2u);
    const std::span<const std::uint8_t> bytes(image);
    EXPECT_EQ(announced[0], (std::array<std::uint32_t, 3>{0x08002000, 16384, Crc32(bytes.first(16384))}));
    EXPECT_EQ(announced[1], (std::array<std::uint32_t, 3>{0x08006000, 1, Crc32(bytes.subspan(16384))}));
    const auto data = m_module.Received(ISP_CMD_DATA);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].payload, tBytes(image.begin(), image.begin() + 16384));
    EXPECT_EQ(data[1].payload, tBytes(image.begin() + 16384, image.end()));

    // "下载成功！" with no icon, shown while the gauge is full and lime and the buttons are still off;
    // they come back after it.
    ASSERT_EQ(m_dialogs.seen.size(), 1u);
    const tSeen& done = m_dialogs.seen[0];
    EXPECT_EQ(done.sText, "下载成功！");
    EXPECT_EQ(done.eIcon, tMessageIcon::None);
    EXPECT_EQ(done.uiGaugeProgress, 2u);
    EXPECT_EQ(done.eColour, tGaugeColour::Lime);
    EXPECT_FALSE(done.bButtonsOn);
    EXPECT_TRUE(m_page.bButtonsOn);
    EXPECT_EQ(m_page.buttonChanges, (std::vector<bool>{false, true}));
}

TEST_F(IspOperations, ImageSizeLimitsAreCheckedBeforeAnythingIsSent)
{
    struct tCase
    {
        tIspImage eImage;
        std::size_t uiSize;
        bool bAccepted;
        std::uint32_t ulFirstAddress;
        std::size_t uiChunks;
        const char* pRefusal;
    };
    // A firmware ends where the web-file image begins (0x08017000), however much of it the
    // program could read.
    const tCase cases[] = {
        {tIspImage::WebImage, 65536, true, 0x08017000, 4, nullptr},
        {tIspImage::WebImage, 65537, false, 0, 0, "文件长度超出！65536字节"},
        {tIspImage::Firmware, 86016, true, 0x08002000, 6, nullptr},
        {tIspImage::Firmware, 86017, false, 0, 0, "文件长度超出限制！86016字节"},
        {tIspImage::Firmware, 524288, false, 0, 0, "文件长度超出限制！86016字节"},
        {tIspImage::Firmware, 524289, false, 0, 0, "文件长度超出限制！86016字节"},
    };
    // All cases share one fixture, so the received frames, written bytes, messages and button
    // history are reset each time. m_chunksSeen is not reset, which matters only if m_nakChunk is
    // set.
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.uiSize);
        m_module.received.clear();
        m_module.line->written.clear();
        m_dialogs.seen.clear();
        m_page.buttonChanges.clear();
        m_page.paths[c.eImage] = WriteFile("image.bin", Pattern(c.uiSize));
        // A 1 ms poll spacing keeps the six-chunk case quick. A refused size must show its text
        // with no icon, write nothing to the line and never touch the buttons.
        const tDownloadReport report = DownloadImage(m_page, c.eImage, tIspAckTiming{1, 200});
        ASSERT_EQ(m_dialogs.seen.size(), 1u);
        if (c.bAccepted)
        {
            EXPECT_EQ(report.eOutcome, tDownloadOutcome::Confirmed);
            EXPECT_EQ(m_dialogs.seen[0].sText, "下载成功！");
            const std::uint8_t command =
                c.eImage == tIspImage::Firmware ? ISP_CMD_ANNOUNCE_FIRMWARE : ISP_CMD_ANNOUNCE_WEB;
            const auto announced = Announcements(command);
            // 65536 bytes is 4 whole chunks. 86016 bytes is 5.25 chunks, so 6 chunks are sent, the
            // last holding 4096 bytes and ending at 0x08002000 + 86016 = 0x08017000.
            ASSERT_EQ(announced.size(), c.uiChunks);
            for (std::size_t i = 0; i < c.uiChunks; ++i)
                EXPECT_EQ(announced[i][0], c.ulFirstAddress + i * 16384);
            // The last chunk ends exactly where the region does.
            EXPECT_EQ(announced.back()[0] + announced.back()[1], c.ulFirstAddress + c.uiSize);
        }
        else
        {
            EXPECT_EQ(report.eOutcome, tDownloadOutcome::TooLong);
            EXPECT_EQ(m_dialogs.seen[0].sText, c.pRefusal);
            EXPECT_EQ(m_dialogs.seen[0].eIcon, tMessageIcon::None);
            EXPECT_TRUE(m_module.line->written.empty());
            EXPECT_TRUE(m_page.buttonChanges.empty());
        }
    }
}

TEST_F(IspOperations, ANakStopsTheDownloadWithErr2AndTheButtonsComeBack)
{
    // The second chunk is refused, so two data frames go out and the third is never sent.
    m_nakChunk = 2;
    m_page.paths[tIspImage::WebImage] = WriteFile("web.bin", Pattern(3 * 16384));
    const tDownloadReport report = DownloadImage(m_page, tIspImage::WebImage);
    EXPECT_EQ(report.eOutcome, tDownloadOutcome::Nak);
    EXPECT_EQ(m_module.Received(ISP_CMD_DATA).size(), 2u); // nothing after the refused chunk
    ASSERT_EQ(m_dialogs.seen.size(), 1u);
    EXPECT_EQ(m_dialogs.seen[0].sText, "下载失败-ERR2");
    EXPECT_EQ(m_dialogs.seen[0].eIcon, tMessageIcon::Error);
    EXPECT_TRUE(m_page.bButtonsOn);
    // Progress reads 0 because the buttons coming back zeroed it.
    EXPECT_EQ(m_page.uiGaugeProgress, 0u);
}

TEST_F(IspOperations, ARefusedAnnouncementStopsWithErr1)
{
    // Any status other than OK on an announcement gives Refused, with the status kept in
    // iLastResult, before any data frame goes out.
    m_status = ISP_STATUS_BAD_ADDRESS;
    m_page.paths[tIspImage::Firmware] = WriteFile("fw.bin", Pattern(100));
    const tDownloadReport report = DownloadImage(m_page, tIspImage::Firmware);
    EXPECT_EQ(report.eOutcome, tDownloadOutcome::Refused);
    EXPECT_EQ(report.iLastResult, ISP_STATUS_BAD_ADDRESS);
    EXPECT_TRUE(m_module.Received(ISP_CMD_DATA).empty());
    ASSERT_EQ(m_dialogs.seen.size(), 1u);
    EXPECT_EQ(m_dialogs.seen[0].sText, "下载失败-ERR1");
    EXPECT_TRUE(m_page.bButtonsOn);
}

TEST_F(IspOperations, UnansweredChunksCostEveryPollThenTheDownloadGoesOnButClaimsNoSuccess)
{
    // No chunk is answered, so each chunk uses all 200 polls and the next chunk is still sent. The
    // message then reports 2 of 2 unconfirmed, with an error icon and a gauge that is not lime.
    m_silentData = true;
    m_page.paths[tIspImage::Firmware] = WriteFile("fw.bin", Pattern(16385));
    const tDownloadReport report = DownloadImage(m_page, tIspImage::Firmware, tIspAckTiming{1, 200});
    EXPECT_EQ(report.eOutcome, tDownloadOutcome::Unconfirmed);
    EXPECT_EQ(report.uiUnconfirmed, 2u);
    EXPECT_EQ(m_module.Received(ISP_CMD_DATA).size(), 2u); // the second chunk still went
    EXPECT_EQ(m_page.pollsPerChunk, (std::map<unsigned, unsigned>{{1, 200}, {2, 200}}));
    ASSERT_EQ(m_dialogs.seen.size(), 1u);
    EXPECT_EQ(m_dialogs.seen[0].sText, UnconfirmedDownloadText(2, 2));
    EXPECT_EQ(m_dialogs.seen[0].eIcon, tMessageIcon::Error);
    EXPECT_NE(m_dialogs.seen[0].eColour, tGaugeColour::Lime);
    EXPECT_TRUE(m_page.bButtonsOn);
}

TEST_F(IspOperations, AStopRequestEndsAnyWaitOfADownloadAtOnceWithNothingSentAfterIt)
{
    struct tCase
    {
        const char* pWhere;
        bool bModuleSilent;   // the announcement is never answered (a 1 s wait)
        bool bStopFromThread; // else from the poll for the chunk's answer (80 ms apart)
    };
    // One case stops from inside the third poll for chunk 1's answer. The other stops from a
    // thread 200 ms in, while the module ignores even the announcement. Either way the download
    // must end within 500 ms of the stop, showing no message and discarding queued output.
    const tCase cases[] = {
        {"waiting for the chunk's answer", false, false},
        {"waiting for the announcement's answer", true, true},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.pWhere);
        ClearStopRequest();
        m_module.received.clear();
        m_module.line->uiOutputDiscards = 0;
        m_dialogs.seen.clear();
        m_page.pollsPerChunk.clear();
        // Chunk 1 stays unanswered so its polls keep coming until the stop.
        m_silentData = true;
        m_silent = c.bModuleSilent;
        m_page.paths[tIspImage::Firmware] = WriteFile("fw.bin", Pattern(3 * 16384));
        std::optional<tClock::time_point> stoppedAt;
        m_page.onPoll = [&](unsigned, unsigned poll) {
            // Only the in-poll case stops here, so chunk 1 shows exactly three polls.
            if (poll != 3 || c.bStopFromThread)
                return;
            stoppedAt = tClock::now();
            RequestStop();
        };
        std::thread stopper;
        if (c.bStopFromThread)
            stopper = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                stoppedAt = tClock::now();
                RequestStop();
            });
        // With polls 80 ms apart and 200 of them, an unstopped wait would far outlast the 500 ms
        // limit. Meeting the limit shows that the stop cut the wait short.
        const tDownloadReport report = DownloadImage(m_page, tIspImage::Firmware, tIspAckTiming{80, 200});
        const auto ended = tClock::now();
        if (stopper.joinable())
            stopper.join();

        EXPECT_EQ(report.eOutcome, tDownloadOutcome::Stopped);
        ASSERT_TRUE(stoppedAt);
        EXPECT_LT(ended - *stoppedAt, std::chrono::milliseconds(500));
        EXPECT_EQ(m_module.Received(ISP_CMD_DATA).size(), c.bModuleSilent ? 0u : 1u);
        EXPECT_EQ(m_module.Received(ISP_CMD_ANNOUNCE_FIRMWARE).size(), 1u); // nothing after the stop
        const std::map<unsigned, unsigned> polls =
            c.bModuleSilent ? std::map<unsigned, unsigned>{} : std::map<unsigned, unsigned>{{1, 3}};
        EXPECT_EQ(m_page.pollsPerChunk, polls);
        EXPECT_TRUE(m_dialogs.seen.empty());            // the tool is ending: no box
        EXPECT_GE(m_module.line->uiOutputDiscards, 1u); // nor does anything queued go out
        EXPECT_TRUE(m_page.bButtonsOn);
    }
}

TEST_F(IspOperations, ALostPortEndsTheDownloadAtOnceAsAFailureThatNamesThePort)
{
    struct tCase
    {
        const char* pWhere;
        unsigned uiGoneAtPoll; // 0: gone before the first announcement
    };
    // In the first case the line fails on the first write. In the second it fails at the second
    // poll for chunk 1's answer.
    for (const tCase& c : {tCase{"before the first announcement", 0}, tCase{"waiting for a chunk's answer", 2}})
    {
        SCOPED_TRACE(c.pWhere);
        m_module.received.clear();
        m_dialogs.seen.clear();
        m_page.pollsPerChunk.clear();
        m_module.line->bGone = c.uiGoneAtPoll == 0;
        m_silentData = true;
        m_page.paths[tIspImage::WebImage] = WriteFile("web.bin", Pattern(2 * 16384));
        m_page.onPoll = [&](unsigned, unsigned poll) {
            if (poll == c.uiGoneAtPoll)
                m_module.line->bGone = true;
        };
        const auto start = tClock::now();
        const tDownloadReport report = DownloadImage(m_page, tIspImage::WebImage, tIspAckTiming{80, 200});
        // Losing the port must not wait out the remaining polls: the download ends well within 500
        // ms and names the port in its message.
        EXPECT_LT(MsSince(start), 500);

        EXPECT_EQ(report.eOutcome, tDownloadOutcome::PortLost);
        EXPECT_EQ(report.iLastResult, ISP_ERR_DEVICE);
        EXPECT_EQ(m_module.Received(ISP_CMD_DATA).size(), c.uiGoneAtPoll == 0 ? 0u : 1u);
        if (c.uiGoneAtPoll > 0)
        {
            // The look after the port went was the last one.
            EXPECT_EQ(m_page.pollsPerChunk, (std::map<unsigned, unsigned>{{1, c.uiGoneAtPoll + 1}}));
        }
        ASSERT_EQ(m_dialogs.seen.size(), 1u);
        EXPECT_EQ(m_dialogs.seen[0].sText, "下载失败：串口 /dev/ttyUSB7 已断开！");
        EXPECT_EQ(m_dialogs.seen[0].sText, IspPortLostText(kPortName));
        EXPECT_EQ(m_dialogs.seen[0].eIcon, tMessageIcon::Error);
        EXPECT_TRUE(m_page.bButtonsOn);
        // The line is restored so the next case and TearDown's close see a working device.
        m_module.line->bGone = false;
    }
}

TEST_F(IspOperations, AnEmptyPathAsksForAFileAndAMissingFileIsReported)
{
    // Cancelled picker: nothing happens at all.
    EXPECT_EQ(DownloadImage(m_page, tIspImage::Firmware).eOutcome, tDownloadOutcome::NoFile);
    ASSERT_EQ(m_dialogs.filters.size(), 1u);
    // The picker offers .BIN files first, then all files.
    EXPECT_EQ(m_dialogs.filters[0], "BIN files (*.BIN)|*.BIN|All files (*.*)|*.*");
    EXPECT_TRUE(m_dialogs.seen.empty());
    EXPECT_TRUE(m_module.line->written.empty());

    // A picked file goes into the path field and is sent.
    m_dialogs.pick = WriteFile("picked.bin", Pattern(10));
    // The picked path is written into the page's path field before the download.
    EXPECT_EQ(DownloadImage(m_page, tIspImage::WebImage).eOutcome, tDownloadOutcome::Confirmed);
    EXPECT_EQ(m_page.paths[tIspImage::WebImage], *m_dialogs.pick);

    m_dialogs.seen.clear();
    // A path to a file that was never written gives FileError and a single message.
    m_page.paths[tIspImage::Firmware] = m_files.Path("missing.bin");
    EXPECT_EQ(DownloadImage(m_page, tIspImage::Firmware).eOutcome, tDownloadOutcome::FileError);
    ASSERT_EQ(m_dialogs.seen.size(), 1u);
    EXPECT_EQ(m_dialogs.seen[0].sText, "文件打开失败！");
}

TEST_F(IspOperations, SerialNumberIsShownAsTwentyFourHexDigitsOrTheFailureIsSaid)
{
    EXPECT_TRUE(ReadSerialNumber(m_page));
    EXPECT_EQ(m_page.sSerial, "A0A1A2A3A4A5A6A7A8A9AAAB");
    ASSERT_EQ(m_dialogs.seen.size(), 1u);
    EXPECT_EQ(m_dialogs.seen[0].sText, "读取序列号成功！");
    EXPECT_EQ(m_dialogs.seen[0].eIcon, tMessageIcon::Information);

    m_dialogs.seen.clear();
    // Without an answer function the module still records frames but queues nothing, so the read
    // fails. The serial text is then cleared rather than left at its last value.
    m_module.answer = nullptr; // silent from now on
    EXPECT_FALSE(ReadSerialNumber(m_page));
    EXPECT_EQ(m_page.sSerial, "");
    ASSERT_EQ(m_dialogs.seen.size(), 1u);
    EXPECT_EQ(m_dialogs.seen[0].sText, "通信失败！请检查串口是否正常连接，目标板是否上电，模块是否进入ISP模式。");
    EXPECT_EQ(m_dialogs.seen[0].eIcon, tMessageIcon::Error);
    EXPECT_TRUE(m_page.bButtonsOn);
}

// Three commands go out in order: reset, restart, restart. The first success is shown while the
// buttons are still off. The last restart gets a FAILED status and shows the error text.
TEST_F(IspOperations, FactoryResetAndRestartSayWhatTheModuleDid)
{
    EXPECT_TRUE(IspFactoryReset(m_page));
    EXPECT_TRUE(IspRestart(m_page));
    m_status = ISP_STATUS_FAILED;
    EXPECT_FALSE(IspRestart(m_page));
    ASSERT_EQ(m_dialogs.seen.size(), 3u);
    EXPECT_EQ(m_dialogs.seen[0].sText, "操作成功！");
    EXPECT_EQ(m_dialogs.seen[0].eIcon, tMessageIcon::None);
    EXPECT_FALSE(m_dialogs.seen[0].bButtonsOn);
    EXPECT_EQ(m_dialogs.seen[2].sText, "通信失败！");
    EXPECT_EQ(m_dialogs.seen[2].eIcon, tMessageIcon::Error);
    ASSERT_EQ(m_module.received.size(), 3u);
    EXPECT_EQ(m_module.received[0].ucCommand, ISP_CMD_RESET_PARAMETERS);
    EXPECT_EQ(m_module.received[1].ucCommand, ISP_CMD_RESTART);
    EXPECT_TRUE(m_page.bButtonsOn);
}

} // namespace
} // namespace kx7l
