// kx7l-cli isp --port PATH ACTION: the ISP operations of the serial page from a shell, on a module
// in ISP mode (115200 baud). Messages go to stderr, the serial number to stdout; a download shows
// one progress line on a terminal.
#include "commands.h"
#include "exit_status.h"

#include "console_dialogs.h"
#include "serial_port_option.h"
#include "stop_signals.h"

#include "common/stop_request.h"
#include "serial/isp_operations.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

namespace kx7l::cli {
namespace {

constexpr std::int32_t kIspBaudRate = 115200;

enum class tIspAction
{
    ReadSerial,
    DownloadFirmware,
    DownloadWeb,
    FactoryReset,
    Restart,
};

struct tIspOptions
{
    // Stays empty for the actions that take no FILE.
    std::string sPort;
    std::string sFile;
};

// The serial page's upper half on a terminal.
class tCliIspPage final : public tIspPage
{
public:
    tCliIspPage(std::int32_t port, std::string file) : m_port(port), m_file(std::move(file)) {}
    ~tCliIspPage() override { EndProgressLine(); }

    std::int32_t PortHandle() const override { return m_port; }
    // Both image kinds get the same FILE; the action alone decides which kind is downloaded.
    std::string ImagePath(tIspImage) const override { return m_file; }
    void SetImagePath(tIspImage, const std::string& path) override { m_file = path; }
    void SetSerialNumberText(const std::string& text) override { sSerial = text; }
    void SetIspButtons(bool) override {}
    // Kept only as the denominator of the progress text; the other gauge calls do nothing.
    void SetGaugeMaximum(unsigned maximum) override { m_chunks = maximum; }
    void SetGaugeProgress(unsigned) override {}
    void SetGaugeColour(tGaugeColour) override {}
    void AckPolled(unsigned chunk, unsigned poll) override
    {
        if (!m_bProgress)
            return;
        // The carriage return rewrites the line in place, and the trailing spaces in both branches
        // blank whatever a longer earlier text left on it.
        std::cerr << "\r块 " << chunk << "/" << m_chunks;
        if (poll > 1)
            std::cerr << "，等待模块应答 " << poll << "     ";
        else
            std::cerr << "                         ";
        std::cerr << std::flush;
        // The cursor now sits at the end of an unterminated line.
        m_bLineOpen = true;
    }

    // Ends the progress line before a message is printed under it.
    void EndProgressLine()
    {
        // One newline per open line, so repeated calls leave no blank lines.
        if (m_bLineOpen)
            std::cerr << std::endl;
        m_bLineOpen = false;
    }

    std::string sSerial;

private:
    std::int32_t m_port;
    std::string m_file;
    unsigned m_chunks = 0;
    // Decided once, when the page is made: with stderr not a terminal, no rewritten lines reach a
    // pipe or file.
    const bool m_bProgress = ::isatty(STDERR_FILENO) != 0;
    bool m_bLineOpen = false;
};

// Messages of the operations go to stderr, each on a line of its own below the progress line.
class tIspConsole final : public tDialogSeam
{
public:
    explicit tIspConsole(tCliIspPage& page) : m_page(page) { InstallDialogs(this); }
    ~tIspConsole() override { InstallDialogs(nullptr); }
    void ShowMessage(const std::string&, const std::string& text, tMessageIcon) override
    {
        // Without this the message would be appended to the progress line.
        m_page.EndProgressLine();
        std::cerr << text << std::endl;
    }
    // Every question is refused.
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> PickOpenFile(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    bool OpenUrl(const std::string&) override { return false; }

private:
    tCliIspPage& m_page;
};

int DownloadExitCode(const tDownloadReport& report, const std::string& path)
{
    // 0 when confirmed, 2 for file or size problems found before sending, kExitStopped when
    // stopped, and 1 for what went wrong with the module or port.
    switch (report.eOutcome)
    {
    case tDownloadOutcome::Confirmed:
        return 0;
    case tDownloadOutcome::FileError:
        std::cerr << "kx7l-cli: " << path << ": " << report.fileProblem.Reason() << std::endl;
        return 2;
    case tDownloadOutcome::TooLong:
    case tDownloadOutcome::NoFile:
        return 2; // refused before anything was sent
    case tDownloadOutcome::Stopped:
        // Reports how many chunks went out before the stop.
        std::cerr << "已停止：" << report.uiSent << "/" << report.uiChunks << " 块已发送" << std::endl;
        return kExitStopped;
    case tDownloadOutcome::Unconfirmed:
    case tDownloadOutcome::Refused:
    case tDownloadOutcome::Nak:
    case tDownloadOutcome::PortLost:
        return 1;
    }
    // Reached only for a value outside the enumeration.
    return 1;
}

int RunIsp(tIspAction action, const tIspOptions& o)
{
    tOpenSerialPort port(o.sPort, kIspBaudRate);
    // A port that will not open ends the command with 1 before signals or dialogs are set up.
    if (!port.IsOpen())
        return 1;
    tStopSignals stop(tStopReach::AtOnce);
    tCliIspPage page(port.Handle(), o.sFile);
    // Made after the page because it holds a reference to it; destroyed first, so the seam is
    // uninstalled before the page ends its progress line.
    tIspConsole console(page);
    // Ctrl-C ends the wait under way; what it cut short is not a failure of the module.
    auto done = [](bool ok) { return ok ? 0 : StopRequested() ? kExitStopped : 1; };
    switch (action)
    {
    case tIspAction::ReadSerial:
        if (!ReadSerialNumber(page))
            return done(false);
        // The text the page received through SetSerialNumberText.
        std::cout << page.sSerial << std::endl;
        return 0;
    case tIspAction::DownloadFirmware:
        return DownloadExitCode(DownloadImage(page, tIspImage::Firmware), o.sFile);
    case tIspAction::DownloadWeb:
        return DownloadExitCode(DownloadImage(page, tIspImage::WebImage), o.sFile);
    case tIspAction::FactoryReset:
        return done(IspFactoryReset(page));
    case tIspAction::Restart:
        return done(IspRestart(page));
    }
    return 1;
}

} // namespace

void AddIspCommand(CLI::App& app)
{
    // Shared by every action's callback, each holding a copy of the pointer.
    auto options = std::make_shared<tIspOptions>();
    auto* isp = app.add_subcommand(
        "isp", "ISP operations on a module wired to a serial port and started in ISP mode (115200 baud)");
    isp->add_option("--port", options->sPort, "The serial port: a device path, a name in /dev, or COM1 ... COM255")
        ->required();
    // Exactly one action must follow.
    isp->require_subcommand(1);

    // Captures by reference for use within this function only; each callback captures options and
    // action by value.
    auto add = [&](const char* name, const char* help, tIspAction action, bool takesFile) {
        auto* cmd = isp->add_subcommand(name, help);
        // FILE is positional and required only on the download actions.
        if (takesFile)
            cmd->add_option("FILE", options->sFile, "The image file")->required();
        cmd->callback([options, action] { SetExitStatus(RunIsp(action, *options)); });
    };
    add("read-sn", "Read the module's serial number (24 hex digits on stdout)", tIspAction::ReadSerial, false);
    add("download-firmware",
        "Download a firmware file in 16384-byte chunks: at most 86016 bytes, where its flash region meets the "
        "web-file image's",
        tIspAction::DownloadFirmware, true);
    add("download-web", "Download a web-file image (at most 65536 bytes) in 16384-byte chunks", tIspAction::DownloadWeb,
        true);
    add("factory-reset", "Restore the module's factory settings", tIspAction::FactoryReset, false);
    add("restart", "Restart the module", tIspAction::Restart, false);
}

} // namespace kx7l::cli
