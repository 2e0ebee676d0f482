#pragma once
// The ISP operations of the serial page: reading the serial number, downloading firmware or the
// web-file image chunk by chunk, factory reset and restart. The page's controls are reached
// through tIspPage, messages through the dialog seam, the module through our ISP library, so the
// desktop tool, the CLI and the tests run the same steps.
#include "common/regular_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx7l {

enum class tIspImage
{
    Firmware, // Edit11, flash from 0x08002000
    WebImage, // Edit12, flash from 0x08017000
};

inline constexpr std::size_t kIspFirmwareLimit = 524288; // the firmware image buffer
inline constexpr std::size_t kIspWebImageLimit = 65536;
inline constexpr std::uint32_t kIspFirmwareAddress = 0x08002000;
inline constexpr std::uint32_t kIspWebImageAddress = 0x08017000;
// The firmware's flash region ends where the web-file image begins: a longer firmware would
// overwrite the web pages, so it is refused before anything is sent.
inline constexpr std::size_t kIspFirmwareRegionSize = kIspWebImageAddress - kIspFirmwareAddress;
static_assert(kIspFirmwareRegionSize == 86016);

inline constexpr const char kBinFileFilter[] = "BIN files (*.BIN)|*.BIN|All files (*.*)|*.*";

enum class tGaugeColour
{
    Normal,
    Blue, // downloading
    Lime, // every chunk confirmed
};

class tIspPage
{
public:
    virtual ~tIspPage() = default;

    // The handle of the open port.
    virtual std::int32_t PortHandle() const = 0;
    // The path field of an image (Edit11 or Edit12).
    virtual std::string ImagePath(tIspImage image) const = 0;
    virtual void SetImagePath(tIspImage image, const std::string& path) = 0;
    // Edit8.
    virtual void SetSerialNumberText(const std::string& text) = 0;
    // Off: no second operation and no close may start (Button2, Button9, Button12 to Button15 are
    // disabled). On: they are enabled again and the gauge goes back to 0.
    virtual void SetIspButtons(bool on) = 0;
    // Gauge1.
    virtual void SetGaugeMaximum(unsigned maximum) = 0;
    virtual void SetGaugeProgress(unsigned progress) = 0;
    virtual void SetGaugeColour(tGaugeColour colour) = 0;
    // Called after every look for the module's answer to chunk `chunk` (1-based).
    virtual void AckPolled(unsigned /*chunk*/, unsigned /*poll*/) {}
};

// How the module's answer to a chunk is waited for: `uiPolls` looks, each after `uiPollMs`.
struct tIspAckTiming
{
    unsigned uiPollMs = 80;
    unsigned uiPolls = 200;
};

enum class tDownloadOutcome
{
    Confirmed,   // every chunk written and confirmed: "下载成功！"
    Unconfirmed, // all sent, but the module did not confirm some chunks
    NoFile,      // the picker was cancelled
    FileError,   // "文件打开失败！"
    TooLong,     // "文件长度超出！" … or, for firmware, "文件长度超出限制！" …: nothing sent
    Refused,     // "下载失败-ERR1": a chunk announcement or send failed
    Nak,         // "下载失败-ERR2": the module refused a chunk
    PortLost,    // the port failed or went away: IspPortLostText, at once
    Stopped,     // a stop was requested (common/stop_request.h): no message, no byte after it
};

struct tDownloadReport
{
    tDownloadOutcome eOutcome = tDownloadOutcome::NoFile;
    std::size_t uiImageBytes = 0;
    unsigned uiChunks = 0;        // chunks of the image
    unsigned uiSent = 0;          // chunks sent
    unsigned uiUnconfirmed = 0;   // chunks the module never answered
    std::int32_t iLastResult = 0; // the library's result that ended a failed download
    tFileProblem fileProblem;     // FileError: why the file could not be opened or read
};

// The message that ends a download whose chunks were not all confirmed.
std::string UnconfirmedDownloadText(unsigned unconfirmed, unsigned chunks);
// The message that ends a download whose port `portName` failed or went away.
std::string IspPortLostText(const std::string& portName);

// "读序列号": true when Edit8 shows the number read.
bool ReadSerialNumber(tIspPage& page);

// "升级固件" / "更新WEB文件". A stop request ends it wherever it is, without a message.
tDownloadReport DownloadImage(tIspPage& page, tIspImage image, const tIspAckTiming& timing = {});

// "恢复工厂设置" / "重启模块" through ISP: true when the module did it. These and "读序列号" show no
// message when a stop request ended their wait.
bool IspFactoryReset(tIspPage& page);
bool IspRestart(tIspPage& page);

} // namespace kx7l
