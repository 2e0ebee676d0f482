#include "isp_operations.h"

#include "common/crc.h"
#include "common/dialog_seam.h"
#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "isp.h"
#include "isp_frame.h"
#include "journal/module_journal.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace kx7l {
namespace {

void ShowPlain(const std::string& text) { Dialogs().ShowMessage(kSystemCaption, text, tMessageIcon::None); }

// Keeps the ISP buttons off for one operation and puts them back however it ends.
class tIspButtonsOff
{
public:
    explicit tIspButtonsOff(tIspPage& page) : m_page(page) { m_page.SetIspButtons(false); }
    ~tIspButtonsOff() { m_page.SetIspButtons(true); }
    tIspButtonsOff(const tIspButtonsOff&) = delete;
    tIspButtonsOff& operator=(const tIspButtonsOff&) = delete;

private:
    tIspPage& m_page;
};

// The whole file, or nothing when it cannot be opened or read (`problem` says why). At most
// limit + 1 bytes are read: enough to know that a file is too long without reading all of it.
// Only a regular file is opened (regular_file.h).
std::optional<std::vector<std::uint8_t>> ReadImage(const std::string& path, std::size_t limit, tFileProblem& problem)
{
    tFileBytes file = ReadRegularFile(path, limit + 1);
    problem = file.problem;
    if (problem)
        return std::nullopt;
    return std::move(file.bytes);
}

// A stop request or a lost port ends a download wherever it is: nothing more is sent, and the
// module is not waited for. True when one of them (seen in `result` or since) has done so.
bool EndedByStopOrLostPort(std::int32_t result, std::int32_t port, tDownloadReport& report)
{
    if (result == ISP_ERR_STOPPED || StopRequested())
    {
        report.eOutcome = tDownloadOutcome::Stopped;
        IspDiscardOutput(port); // the end of a chunk may still be queued for the line
        return true;
    }
    if (result != ISP_ERR_DEVICE)
        return false;
    report.eOutcome = tDownloadOutcome::PortLost;
    report.iLastResult = result;
    ShowSystemError(IspPortLostText(IspPortName(port)));
    return true;
}

std::string HexUpper(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    char cell[3];
    for (std::size_t i = 0; i < count; ++i)
    {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        text += cell;
    }
    return text;
}

} // namespace

std::string UnconfirmedDownloadText(unsigned unconfirmed, unsigned chunks)
{
    return "下载未确认！模块没有应答其中 " + std::to_string(unconfirmed) + " 个数据块（共 " + std::to_string(chunks) +
           " 个），无法确定已写入，请重新下载。";
}

std::string IspPortLostText(const std::string& portName)
{
    return portName.empty() ? "下载失败：串口已断开！" : "下载失败：串口 " + portName + " 已断开！";
}

bool ReadSerialNumber(tIspPage& page)
{
    page.SetSerialNumberText("");
    const std::int32_t port = page.PortHandle();
    std::vector<std::uint8_t> buffer(kIspInfoBufferSize, 0);
    std::int32_t result = 0;
    {
        // The wait for the answer runs the event loop; nothing else may use the port meanwhile.
        tIspButtonsOff off(page);
        result = ISP_Get_SN_MAC(port, buffer.data());
    }
    if (result == ISP_ERR_STOPPED)
        return false;
    if (result != 0)
    {
        ShowSystemError("通信失败！请检查串口是否正常连接，目标板是否上电，模块是否进入ISP模式。");
        return false;
    }
    page.SetSerialNumberText(HexUpper(buffer.data() + kIspInfoSerial, kIspInfoSerialSize));
    ShowSystemInfo("读取序列号成功！");
    return true;
}

namespace {

// Once the first chunk may go out, however the download ends, the journal gets its line.
class tDownloadJournal
{
public:
    tDownloadJournal(const tDownloadReport& report, bool firmware, std::int32_t port, tJournalImage image)
        : m_report(report), m_firmware(firmware), m_port(IspPortName(port)), m_image(std::move(image))
    {
    }
    ~tDownloadJournal()
    {
        const bool done = m_report.eOutcome == tDownloadOutcome::Confirmed;
        const std::array<std::uint8_t, 6> noMac{};
        const std::string detail = std::to_string(m_report.uiSent) + " of " + std::to_string(m_report.uiChunks) +
                                   " chunks sent, " + std::to_string(m_report.uiUnconfirmed) + " unconfirmed";
        try
        {
            JournalModuleOperation(m_firmware ? journal_op::kIspFirmware : journal_op::kIspWeb, "serial", noMac, m_port,
                                   done, m_image,
                                   m_report.eOutcome == tDownloadOutcome::Stopped ? "stopped; " + detail : detail);
        }
        catch (...)
        {
            // The download's own result stands, journal or not.
        }
    }
    tDownloadJournal(const tDownloadJournal&) = delete;
    tDownloadJournal& operator=(const tDownloadJournal&) = delete;

private:
    const tDownloadReport& m_report;
    bool m_firmware;
    std::string m_port;
    tJournalImage m_image;
};

} // namespace

tDownloadReport DownloadImage(tIspPage& page, tIspImage image, const tIspAckTiming& timing)
{
    tDownloadReport report;
    const bool firmware = image == tIspImage::Firmware;

    std::string path = page.ImagePath(image);
    if (path.empty())
    {
        const auto picked = Dialogs().PickOpenFile("", kBinFileFilter, "");
        if (!picked)
            return report;
        path = *picked;
        page.SetImagePath(image, path);
    }

    const std::size_t limit = firmware ? kIspFirmwareLimit : kIspWebImageLimit;
    const auto bytes = ReadImage(path, limit, report.fileProblem);
    if (!bytes)
    {
        report.eOutcome = tDownloadOutcome::FileError;
        ShowPlain("文件打开失败！");
        return report;
    }
    report.uiImageBytes = bytes->size();
    if (firmware && bytes->size() > kIspFirmwareRegionSize)
    {
        // Read up to the firmware buffer's 512 KiB, but written only as far as its flash region goes.
        report.eOutcome = tDownloadOutcome::TooLong;
        ShowPlain("文件长度超出限制！" + std::to_string(kIspFirmwareRegionSize) + "字节");
        return report;
    }
    if (bytes->size() > limit)
    {
        report.eOutcome = tDownloadOutcome::TooLong;
        ShowPlain("文件长度超出！" + std::to_string(limit) + "字节");
        return report;
    }

    // Decided now: a click during the waits below changes nothing of this download.
    const std::int32_t port = page.PortHandle();
    std::uint32_t address = firmware ? kIspFirmwareAddress : kIspWebImageAddress;
    const std::size_t length = bytes->size();
    report.uiChunks = static_cast<unsigned>((length + kIspChunkSize - 1) / kIspChunkSize);

    tIspButtonsOff off(page);
    const tDownloadJournal journal(
        report, firmware, port,
        {path, static_cast<std::uint32_t>(length), Crc32(std::span<const std::uint8_t>(*bytes))});
    page.SetGaugeMaximum(report.uiChunks);
    page.SetGaugeProgress(1);
    page.SetGaugeColour(tGaugeColour::Blue);
    unsigned progress = 1;

    std::vector<std::uint8_t> chunk(kIspChunkSize);
    std::vector<std::uint8_t> scratch(kIspInfoBufferSize);
    for (std::size_t offset = 0; offset < length;)
    {
        if (EndedByStopOrLostPort(0, port, report))
            return report;
        const std::size_t n = std::min(kIspChunkSize, length - offset);
        std::fill(chunk.begin(), chunk.end(), 0);
        std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(offset), n, chunk.begin());
        const std::uint32_t crc = Crc32(std::span<const std::uint8_t>(chunk.data(), n));

        std::fill(scratch.begin(), scratch.end(), 0);
        const auto count = static_cast<std::uint32_t>(n);
        std::int32_t result = firmware
                                  ? ISP_Download(port, address, count, crc, 0, ISP_DOWNLOAD_GUARD, scratch.data())
                                  : ISP_Download2(port, address, count, crc, 0, ISP_DOWNLOAD_GUARD, scratch.data());
        if (result == 0)
            result = ISP_SendData(port, count, chunk.data());
        if (result != 0)
        {
            if (EndedByStopOrLostPort(result, port, report))
                return report;
            report.eOutcome = tDownloadOutcome::Refused;
            report.iLastResult = result;
            ShowSystemError("下载失败-ERR1");
            return report;
        }
        ++report.uiSent;

        bool answered = false;
        for (unsigned poll = 1; poll <= timing.uiPolls && !answered; ++poll)
        {
            WaitMs(timing.uiPollMs);
            const std::int32_t answer = COM_ACK_NAK(2);
            page.AckPolled(report.uiSent, poll);
            if (EndedByStopOrLostPort(answer, port, report))
                return report;
            if (answer == ISP_NAK)
            {
                report.eOutcome = tDownloadOutcome::Nak;
                report.iLastResult = answer;
                ShowSystemError("下载失败-ERR2");
                return report;
            }
            answered = answer == ISP_ACK;
        }
        // A chunk that was never answered is sent over and done with, but it is not confirmed.
        if (!answered)
            ++report.uiUnconfirmed;

        page.SetGaugeProgress(std::min(++progress, report.uiChunks));
        offset += n;
        address += count;
    }

    if (report.uiUnconfirmed > 0)
    {
        report.eOutcome = tDownloadOutcome::Unconfirmed;
        ShowSystemError(UnconfirmedDownloadText(report.uiUnconfirmed, report.uiChunks));
        return report;
    }
    report.eOutcome = tDownloadOutcome::Confirmed;
    page.SetGaugeColour(tGaugeColour::Lime);
    page.SetGaugeProgress(report.uiChunks);
    ShowPlain("下载成功！");
    return report;
}

namespace {

bool ResetOrRestart(tIspPage& page, bool factoryReset)
{
    const std::int32_t port = page.PortHandle();
    std::vector<std::uint8_t> work(kIspWorkBufferSize, 0);
    std::int32_t result = 0;
    {
        tIspButtonsOff off(page);
        result = factoryReset ? ISP_ResetParameters(port, work.data()) : ISP_Restart(port, work.data());
        if (result == ISP_ERR_STOPPED)
            return false;
        if (result == 0)
            ShowPlain("操作成功！");
        else
            ShowSystemError("通信失败！");
    }
    const std::array<std::uint8_t, 6> noMac{};
    JournalModuleOperation(factoryReset ? journal_op::kIspFactoryReset : journal_op::kIspRestart, "serial", noMac,
                           IspPortName(port), result == 0, std::nullopt,
                           result == 0 ? std::string() : IspResultText(result));
    return result == 0;
}

} // namespace

bool IspFactoryReset(tIspPage& page) { return ResetOrRestart(page, true); }

bool IspRestart(tIspPage& page) { return ResetOrRestart(page, false); }

} // namespace kx7l
