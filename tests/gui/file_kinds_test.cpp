// Every place where the tool reads a file that the user names, given what is not a regular file: a
// FIFO nobody writes to, a folder, a live socket file and a character device. Each refuses at once
// (a blocking open() of the FIFO would wait for ever) with its own words, and nothing reaches a
// module. The CLI commands run as the real kx7l-cli, the buttons are clicked on the real window
// offscreen, and the core functions that both call are asked directly, all in one table.
#include "tform2_fixture.h"

#include "app/tform1_serial.h"
#include "common/regular_file.h"
#include "core/serial/pty_pair.h"
#include "model/factory_parameters.h"
#include "model/parameter_file.h"
#include "serial/isp_operations.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_net.h"
#include "tcp/upload_image.h"
#include "webimage/validate_file_list.h"
#include "webimage/web_file_io.h"

#include <QTest>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kx7l::test {
namespace {

using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// The most a refusal may take; a blocked open() would take for ever.
constexpr auto kAtOnce = 2s;

enum class tKind
{
    Fifo,
    Folder,
    Socket,
    Device,
};

struct tKindCase
{
    tKind eKind;
    const char* pLabel;
    const char* pReason;     // the command line's words
    const char* pReasonText; // the window's words
    const char* pKindText;   // the window's words for what it is
};

const tKindCase kKinds[] = {
    {tKind::Fifo, "FIFO", "is a FIFO, not a regular file", "是管道（FIFO），不是普通文件", "是管道（FIFO）"},
    {tKind::Folder, "folder", "is a folder, not a regular file", "是文件夹，不是普通文件", "是文件夹"},
    {tKind::Socket, "socket", "is a socket, not a regular file", "是套接字，不是普通文件", "是套接字"},
    {tKind::Device, "device", "is a character device, not a regular file", "是字符设备，不是普通文件", "是字符设备"},
};

// The four paths, made once: the socket is bound and stays so.
class tSpecialFiles
{
public:
    tSpecialFiles()
    {
        if (::mkfifo(m_folder.Path("pipe.bin").c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo");
        std::filesystem::create_directory(m_folder.Path("folder.bin"));
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = m_folder.Path("socket.bin");
        if (socketPath.size() >= sizeof address.sun_path)
            throw std::runtime_error("socket path too long");
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 1) != 0)
            throw std::runtime_error("bind a unix socket");
        tConfigParameters good = g_sParametersFactory;
        BalanceRecordCrc(good);
        m_good = m_folder.File("good.dat", std::string_view(reinterpret_cast<const char*>(&good), sizeof good));
    }
    ~tSpecialFiles() { ::close(m_socket); }

    std::string Path(tKind kind) const
    {
        switch (kind)
        {
        case tKind::Fifo:
            return m_folder.Path("pipe.bin");
        case tKind::Folder:
            return m_folder.Path("folder.bin");
        case tKind::Socket:
            return m_folder.Path("socket.bin");
        case tKind::Device:
            return "/dev/null";
        }
        return "";
    }
    // A parameter file that reads well, for the other side of `diff`.
    const std::string& Good() const { return m_good; }
    const std::string& Folder() const { return m_folder.Root(); }

private:
    tTempFolder m_folder{"kx7l-kinds"};
    int m_socket = -1;
    std::string m_good;
};

// Code that opens the FIFO blocking would wait for a writer for ever and take the test with it:
// once a row has run for longer than it may, a writer comes and goes every 100 ms, which lets such
// an open() return (and the row fail on its time). Mended code never needs it.
class tFifoRelease
{
public:
    explicit tFifoRelease(std::string fifo) : m_fifo(std::move(fifo))
    {
        m_thread = std::thread([this] {
            while (!m_stop)
            {
                std::this_thread::sleep_for(100ms);
                const auto started = m_rowStarted.load();
                if (started != tClock::time_point{} && tClock::now() - started > kAtOnce + 1s)
                {
                    const int fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        ::close(fd);
                }
            }
        });
    }
    ~tFifoRelease()
    {
        m_stop = true;
        m_thread.join();
    }
    void RowStarts() { m_rowStarted = tClock::now(); }
    void RowEnds() { m_rowStarted = tClock::time_point{}; }

private:
    std::string m_fifo;
    std::atomic<bool> m_stop{false};
    std::atomic<tClock::time_point> m_rowStarted{tClock::time_point{}};
    std::thread m_thread;
};

// A TCP port where a module would be: it must never see a connection.
class tSilentModule
{
public:
    tSilentModule(const std::string& address, std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        m_listening = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 && ::listen(m_fd, 16) == 0;
    }
    ~tSilentModule() { ::close(m_fd); }
    bool Listening() const { return m_listening; }
    // Connections made since the last look.
    int Connections()
    {
        int count = 0;
        for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count)
            ::close(fd);
        return count;
    }

private:
    int m_fd = -1;
    bool m_listening = false;
};

// Bytes a serial peer received since the last look.
std::size_t BytesAt(const tPtyPair& pty)
{
    std::size_t count = 0;
    char buffer[256];
    for (ssize_t n; (n = ::read(pty.Master(), buffer, sizeof buffer)) > 0;)
        count += static_cast<std::size_t>(n);
    return count;
}

// What one row showed: the boxes (or the command's stderr), its exit status for a command.
struct tSeen
{
    std::string sText;
    int iExitCode = 0;
};

// An ISP page with no port: the download must stop at the file.
class tNoPortPage final : public tIspPage
{
public:
    explicit tNoPortPage(std::string path) : m_path(std::move(path)) {}
    std::int32_t PortHandle() const override { return -1; }
    std::string ImagePath(tIspImage) const override { return m_path; }
    void SetImagePath(tIspImage, const std::string&) override {}
    void SetSerialNumberText(const std::string&) override {}
    void SetIspButtons(bool) override {}
    void SetGaugeMaximum(unsigned) override {}
    void SetGaugeProgress(unsigned) override {}
    void SetGaugeColour(tGaugeColour) override {}

private:
    std::string m_path;
};

class tFileKindsTest : public tForm2Test
{
protected:
    void SetUp() override
    {
        tForm2Test::SetUp();
        ASSERT_TRUE(m_module.Listening());
        ASSERT_TRUE(m_guiPort.Valid() && m_cliPort.Valid());
        ShownForm();
        ListModule();
        OpenSerialPort();
        m_dialogs.shown.clear();
    }

    // One module row on the TCP page, selected, whose address and port are the silent module's.
    void ListModule()
    {
        tAppState& state = Form().State();
        in_addr address{};
        ASSERT_EQ(::inet_pton(AF_INET, m_net.Address(1).c_str(), &address), 1);
        tConfigParameters record = g_sParametersFactory;
        record.ulStaticIP.Set(ntohl(address.s_addr));
        BalanceRecordCrc(record);
        (*state.g_sTcpModules)[0].sParameters = record;
        TForm1::AddModuleRow(Ui().ListView2, (*state.g_sTcpModules)[0], 0);
        state.g_uiTcpModuleCount = 1;
        Form().TcpPage().usPort = m_net.Port(0);
        // One attempt with one connection try: a row that did reach the module ends soon.
        Ui().Edit60->setText(QStringLiteral("0"));
        Ui().Edit61->setText(QStringLiteral("1"));
    }

    // The TCP page with the module's row selected (turning to a page clears the lists' selection).
    void OnTcpPageWithTheModuleSelected()
    {
        Ui().PageControl1->setCurrentWidget(Ui().TabSheet2);
        QCoreApplication::processEvents();
        QTreeWidget* list = Ui().ListView2;
        if (list->selectedItems().isEmpty())
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->topLevelItem(0)).center());
        ASSERT_EQ(list->selectedItems().size(), 1);
    }

    void OpenSerialPort()
    {
        Ui().PageControl1->setCurrentWidget(Ui().TabSheet3);
        QCoreApplication::processEvents();
        Ui().ComboBox1->setEditText(QString::fromStdString(m_guiPort.SlavePath()));
        QTest::mouseClick(Ui().Button2, Qt::LeftButton);
        ASSERT_TRUE(Form().SerialPage().PortOpen());
    }

    tSeen Boxes()
    {
        tSeen seen;
        for (const std::string& text : m_dialogs.Texts())
            seen.sText += text + "\n";
        m_dialogs.shown.clear();
        return seen;
    }

    tSeen Cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), BinaryPath("kx7l-cli"));
        const tProcessResult result = RunProcess(args, 20s);
        return {result.sErr, result.iExitCode};
    }

    // The options that make a TCP command reach the silent module.
    std::vector<std::string> Module() const
    {
        return {"--ip",  m_net.Address(1), "--port", m_net.PortText(0),    "--user", "admin", "--password",
                "admin", "--retries",      "0",      "--connect-attempts", "1"};
    }
    std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) const
    {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    tTestNet m_net;
    tSilentModule m_module{m_net.Address(1), m_net.Port(0)};
    tPtyPair m_guiPort;
    tPtyPair m_cliPort;
};

// How a row is expected to end.
enum class tSays
{
    CliFile,     // exit 2, "kx7l-cli: PATH: cannot read it (REASON)"
    CliUpload,   // exit 2, "文件打开失败！" and "kx7l-cli: PATH: REASON"
    CliSettings, // exit 2, "设置文件" + the words for the kind, and the path
    CliRefused,  // exit 2 (what it says depends on the kind: an empty FIFO is an empty list)
    Box,         // "文件打开失败！" once
    TwoBoxes,    // "文件打开失败！" twice (the batch's two uploads)
    EditorBox,   // "无法读取参数文件：PATH（WORDS）"
    WebCheck,    // "打开文件失败！"
    CoreRefusal, // the core function's result says why (checked in the row)
};

struct tEntryPoint
{
    const char* pName;
    tSays eSays;
    std::function<tSeen(const std::string& path, const tKindCase& kind)> run;
};

TEST_F(tFileKindsTest, EveryEntryPointRefusesWhatIsNotARegularFileAtOnceAndSendsNothing)
{
    const tSpecialFiles files;
    tFifoRelease release(files.Path(tKind::Fifo));
    const std::string cliPort = m_cliPort.SlavePath();

    const std::vector<tEntryPoint> entryPoints = {
        // kx7l-cli
        {"show", tSays::CliFile,
         [&](const std::string& p, const tKindCase&) {
             return Cli({"show", p});
         }},
        {"diff FILE_A", tSays::CliFile,
         [&](const std::string& p, const tKindCase&) {
             return Cli({"diff", p, files.Good()});
         }},
        {"diff FILE_B", tSays::CliFile,
         [&](const std::string& p, const tKindCase&) {
             return Cli({"diff", files.Good(), p});
         }},
        {"write --from", tSays::CliFile,
         [&](const std::string& p, const tKindCase&) {
             return Cli(With({"write", "--from", p, "--ip", m_net.Address(1), "--port", m_net.PortText(0), "--user",
                              "admin", "--password", "admin"},
                             {}));
         }},
        {"upload-firmware", tSays::CliUpload,
         [&](const std::string& p, const tKindCase&) {
             return Cli(With({"upload-firmware", p}, Module()));
         }},
        {"upload-web", tSays::CliUpload,
         [&](const std::string& p, const tKindCase&) {
             return Cli(With({"upload-web", p}, Module()));
         }},
        {"batch --firmware", tSays::CliUpload,
         [&](const std::string& p, const tKindCase&) {
             return Cli(With({"batch", "--firmware", p, "--reset"}, Module()));
         }},
        {"batch --web", tSays::CliUpload,
         [&](const std::string& p, const tKindCase&) {
             return Cli(With({"batch", "--web", p, "--factory-reset"}, Module()));
         }},
        {"isp download-firmware", tSays::CliUpload,
         [&](const std::string& p, const tKindCase&) {
             return Cli({"isp", "--port", cliPort, "download-firmware", p});
         }},
        {"isp download-web", tSays::CliUpload,
         [&](const std::string& p, const tKindCase&) {
             return Cli({"isp", "--port", cliPort, "download-web", p});
         }},
        // Files that may well be pipes (`<(command)`): a FIFO nobody writes to reads as empty.
        {"--password-file", tSays::CliRefused,
         [&](const std::string& p, const tKindCase&) {
             return Cli({"read", "--ip", m_net.Address(1), "--port", m_net.PortText(0), "--user", "admin",
                         "--password-file", p});
         }},
        {"--ip-file", tSays::CliRefused,
         [&](const std::string& p, const tKindCase&) {
             return Cli(
                 {"reset", "--ip-file", p, "--port", m_net.PortText(0), "--user", "admin", "--password", "admin"});
         }},
        // The settings file, which the CLI reads for stored credentials (a check of its own,
        // with the same words).
        {"settings file", tSays::CliSettings,
         [&](const std::string& p, const tKindCase&) {
             const tProcessResult result =
                 RunProcess({"/usr/bin/env", "KX7L_SETTINGS_FILE=" + p, BinaryPath("kx7l-cli"), "read", "--ip",
                             m_net.Address(1), "--port", m_net.PortText(0)},
                            20s);
             return tSeen{result.sErr, result.iExitCode};
         }},

        // The window
        {"更新固件", tSays::Box,
         [&](const std::string& p, const tKindCase&) {
             OnTcpPageWithTheModuleSelected();
             Ui().Edit50->setText(QString::fromStdString(p));
             QTest::mouseClick(Ui().Button39, Qt::LeftButton);
             return Boxes();
         }},
        {"下载WEB文件", tSays::Box,
         [&](const std::string& p, const tKindCase&) {
             OnTcpPageWithTheModuleSelected();
             Ui().Edit51->setText(QString::fromStdString(p));
             QTest::mouseClick(Ui().Button38, Qt::LeftButton);
             return Boxes();
         }},
        {"一 键 操 作 (1 and 2)", tSays::TwoBoxes,
         [&](const std::string& p, const tKindCase&) {
             OnTcpPageWithTheModuleSelected();
             Ui().Edit50->setText(QString::fromStdString(p));
             Ui().Edit51->setText(QString::fromStdString(p));
             QTest::mouseClick(Ui().CheckBox5, Qt::LeftButton);
             QTest::mouseClick(Ui().CheckBox6, Qt::LeftButton);
             QTest::mouseClick(Ui().Button42, Qt::LeftButton);
             QTest::mouseClick(Ui().CheckBox5, Qt::LeftButton);
             QTest::mouseClick(Ui().CheckBox6, Qt::LeftButton);
             return Boxes();
         }},
        {"升级固件", tSays::Box,
         [&](const std::string& p, const tKindCase&) {
             Ui().PageControl1->setCurrentWidget(Ui().TabSheet3);
             Ui().Edit11->setText(QString::fromStdString(p));
             QTest::mouseClick(Ui().Button12, Qt::LeftButton);
             return Boxes();
         }},
        {"升级网页", tSays::Box,
         [&](const std::string& p, const tKindCase&) {
             Ui().PageControl1->setCurrentWidget(Ui().TabSheet3);
             Ui().Edit12->setText(QString::fromStdString(p));
             QTest::mouseClick(Ui().Button13, Qt::LeftButton);
             return Boxes();
         }},
        {"读取文件", tSays::EditorBox,
         [&](const std::string& p, const tKindCase&) {
             ActiveEditor();
             m_dialogs.picks.push_back(p);
             EditorUi().Button5->click();
             Editor().hide();
             return Boxes();
         }},

        // The core, as both of them call it
        {"ReadRegularFile", tSays::CoreRefusal,
         [&](const std::string& p, const tKindCase&) {
             const tFileBytes read = ReadRegularFile(p, 1024);
             EXPECT_EQ(read.problem.eFault, tFileFault::NotRegular);
             EXPECT_TRUE(read.bytes.empty());
             return tSeen{read.problem.Reason() + "\n" + read.problem.ReasonText(), 0};
         }},
        {"ReadParameterFile", tSays::CoreRefusal,
         [&](const std::string& p, const tKindCase&) {
             tConfigParameters record{};
             const tParameterFileResult result = ReadParameterFile(p, record);
             EXPECT_EQ(result.eError, tParameterFileError::Open);
             EXPECT_TRUE(SameRecord(record, tConfigParameters{})) << "the record is changed only on success";
             return tSeen{result.sDetail + "\n" + ParameterFileErrorText(result, p), 0};
         }},
        {"LoadUploadImage", tSays::Box,
         [&](const std::string& p, const tKindCase& k) {
             tFileProblem problem;
             EXPECT_FALSE(LoadUploadImage(tUploadKind::Firmware, p, "", {}, &problem));
             EXPECT_EQ(problem.Reason(), k.pReason);
             return Boxes();
         }},
        {"DownloadImage", tSays::Box,
         [&](const std::string& p, const tKindCase& k) {
             tNoPortPage page(p);
             const tDownloadReport report = DownloadImage(page, tIspImage::Firmware);
             EXPECT_EQ(report.eOutcome, tDownloadOutcome::FileError);
             EXPECT_EQ(report.fileProblem.Reason(), k.pReason);
             return Boxes();
         }},
        // The web image generator's own reads, which never follow a link either.
        {"WebFileLength", tSays::CoreRefusal,
         [&](const std::string& p, const tKindCase&) {
             EXPECT_FALSE(WebFileLength(p));
             tRegularFile file;
             const tFileProblem problem = file.Open(p, tLinks::NoFollow);
             return tSeen{problem.Reason() + "\n" + problem.ReasonText(), 0};
         }},
        {"ValidateFileList", tSays::WebCheck,
         [&](const std::string& p, const tKindCase&) {
             tWebFileList list = {{p, "/index.html", "index.html", 0}, {files.Good(), "/404.html", "404.html", 0}};
             std::uint64_t total = 0;
             tWebMessages messages;
             EXPECT_FALSE(ValidateFileList(list, tWebImageLimits::From(g_sDefaultSettings, false), total, messages));
             tSeen seen;
             for (const auto& m : messages)
                 seen.sText += m.sText + "\n";
             return seen;
         }},
    };

    for (const tKindCase& kind : kKinds)
    {
        const std::string path = files.Path(kind.eKind);
        for (const tEntryPoint& entry : entryPoints)
        {
            SCOPED_TRACE(std::string(entry.pName) + " given a " + kind.pLabel);
            m_dialogs.shown.clear();
            release.RowStarts();
            const auto started = tClock::now();
            const tSeen seen = entry.run(path, kind);
            const auto took = tClock::now() - started;
            release.RowEnds();

            EXPECT_LT(took, kAtOnce) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
            const auto says = [&](const std::string& text) {
                EXPECT_NE(seen.sText.find(text), std::string::npos) << "expected \"" << text << "\" in:\n"
                                                                    << seen.sText;
            };
            switch (entry.eSays)
            {
            case tSays::CliFile:
                EXPECT_EQ(seen.iExitCode, 2);
                says("kx7l-cli: " + path + ": cannot read it (" + kind.pReason + ")");
                break;
            case tSays::CliUpload:
                EXPECT_EQ(seen.iExitCode, 2);
                says("文件打开失败！\n");
                says("kx7l-cli: " + path + ": " + kind.pReason + "\n");
                break;
            case tSays::CliRefused:
                EXPECT_EQ(seen.iExitCode, 2) << seen.sText;
                break;
            case tSays::CliSettings:
                EXPECT_EQ(seen.iExitCode, 2);
                says(std::string("设置文件") + kind.pKindText);
                says(path);
                break;
            case tSays::Box:
                EXPECT_EQ(seen.sText, "文件打开失败！\n");
                break;
            case tSays::TwoBoxes:
                EXPECT_EQ(seen.sText, "文件打开失败！\n文件打开失败！\n");
                break;
            case tSays::EditorBox:
                EXPECT_EQ(seen.sText, "无法读取参数文件：" + path + "（" + kind.pReasonText + "）\n");
                break;
            case tSays::WebCheck:
                EXPECT_EQ(seen.sText, "打开文件失败！\n");
                break;
            case tSays::CoreRefusal:
                says(kind.pReason);
                says(kind.pReasonText);
                break;
            }
            EXPECT_EQ(m_module.Connections(), 0) << "a module was contacted";
            EXPECT_EQ(BytesAt(m_guiPort) + BytesAt(m_cliPort), 0u) << "bytes went out on a serial port";
        }
    }
    // Anything late would show here.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_module.Connections(), 0);
    EXPECT_EQ(BytesAt(m_guiPort) + BytesAt(m_cliPort), 0u);
}

} // namespace
} // namespace kx7l::test
