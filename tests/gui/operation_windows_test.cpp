// Windows and operations on a real main window offscreen, against kx7l-sim on loopback: while any
// operation runs (its waits let clicks through) no way of opening the parameter editor opens it,
// since the editor's opener would hold the operation in a wait of its own; and closing the window
// in the middle of an upgrade asks first, and on "yes" cuts the upgrade off at once and says so.
#include "common/dotted_address.h"
#include "tform1_fixture.h"

#include "app/status_bar.h"
#include "app/tform1_serial.h"
#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "editors/tform2.h"
#include "model/factory_parameters.h"
#include "sim/serial_sim.h"
#include "sim/sim_process.h"
#include "support/test_net.h"
#include "tcp/tcp_socket.h"
#include "tform2_controls.h"

#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kx7l::test {
namespace {

using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

std::vector<std::uint8_t> Pattern(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 8));
    return bytes;
}

// The requests with command `command` the virtual modules reported (0x50: a data block).
int CountRequests(const std::vector<std::string>& lines, int command)
{
    int n = 0;
    for (const std::string& line : lines)
        n += line.find("\"event\":\"request\"") != std::string::npos &&
             line.find("\"command\":" + std::to_string(command) + ",") != std::string::npos;
    return n;
}

int CountEvents(const std::vector<std::string>& lines, const std::string& event)
{
    int n = 0;
    for (const std::string& line : lines)
        n += line.find("\"event\":\"" + event + "\"") != std::string::npos;
    return n;
}

class tOperationWindowsTest : public tForm1Test
{
protected:
    void SetUp() override
    {
        tForm1Test::SetUp();
        ProvideWiringPicture();
        SetWaitPump([] { QCoreApplication::processEvents(); });
        m_udpWindow = std::exchange(TForm1::DefaultUdpOptions().uiSearchWindowMs, 600);
        TForm1& form = ShownForm();
        m_editor = std::make_unique<TForm2>(form);
        form.SetParameterEditor(m_editor.get());
        // The virtual modules answer late on purpose, to keep each operation under way a while.
        Ui().Edit57->setText(QStringLiteral("999"));
        ASSERT_TRUE(m_files.isValid());
        m_dialogs.shown.clear();
    }

    void TearDown() override
    {
        m_editor.reset(); // it holds on to the main window
        SetWaitPump({});
        ClearStopRequest(); // a closed window asked for it; the next test starts afresh
        TForm1::DefaultUdpOptions().uiSearchWindowMs = m_udpWindow;
        tForm1Test::TearDown();
    }

    // Modules at `addresses` listed on the TCP page as a search lists them, for modules on `port`.
    void ListTcpModules(std::uint16_t port, const std::vector<std::string>& addresses)
    {
        tAppState& state = Form().State();
        for (std::size_t i = 0; i < addresses.size(); ++i)
        {
            tConfigParameters record = g_sParametersFactory;
            record.ulStaticIP.Set(*ParseDottedAddress(addresses[i]));
            BalanceRecordCrc(record);
            (*state.g_sTcpModules)[i].sParameters = record;
            (*state.g_sTcpModules)[i].ucMAC[5] = static_cast<std::uint8_t>(i + 1);
            TForm1::AddModuleRow(Ui().ListView2, (*state.g_sTcpModules)[i], i);
        }
        state.g_uiTcpModuleCount = static_cast<unsigned>(addresses.size());
        Form().TcpPage().usPort = port;
    }

    // One module listed on the UDP page.
    void ListUdpModule()
    {
        tAppState& state = Form().State();
        tModuleInfo module;
        module.sParameters = g_sParametersFactory;
        {
            std::lock_guard lock(state.g_mUdpTableLock);
            (*state.g_sUdpModules)[0] = module;
            state.g_uiUdpModuleCount = 1;
        }
        TForm1::AddModuleRow(Ui().ListView1, module, 0);
    }

    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = m_files.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::unique_ptr<TForm2> m_editor;
    QTemporaryDir m_files;
    unsigned m_udpWindow = 0;
};

// One way of opening the editor, as the user would try it in the middle of an operation.
struct tOpener
{
    const char* pszName;
    bool bUdpPage; // which page's status bar says why not
    std::function<void(const tForm1Controls&)> attempt;
};

void DoubleClickRow(QTreeWidget* list)
{
    if (list->topLevelItemCount() == 0)
        return;
    const QRect rect = list->visualItemRect(list->topLevelItem(0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

std::vector<tOpener> Openers()
{
    return {
        {"UDP page 修改参数", true,
         [](const tForm1Controls& ui) {
             ui.PageControl1->setCurrentWidget(ui.TabSheet1);
             if (ui.ListView1->topLevelItemCount() > 0)
                 ui.ListView1->topLevelItem(0)->setSelected(true);
             QTest::mouseClick(ui.Button8, Qt::LeftButton);
         }},
        {"TCP page 修改参数", false,
         [](const tForm1Controls& ui) {
             ui.PageControl1->setCurrentWidget(ui.TabSheet2);
             ui.ListView2->topLevelItem(0)->setSelected(true);
             QTest::mouseClick(ui.Button4, Qt::LeftButton);
         }},
        {"UDP row 双击修改参数", true,
         [](const tForm1Controls& ui) {
             ui.PageControl1->setCurrentWidget(ui.TabSheet1);
             DoubleClickRow(ui.ListView1);
         }},
        {"TCP row 双击修改参数", false,
         [](const tForm1Controls& ui) {
             ui.PageControl1->setCurrentWidget(ui.TabSheet2);
             DoubleClickRow(ui.ListView2);
         }},
    };
}

// What one opener did in the middle of the operation.
struct tAttempt
{
    std::string sOpener;
    std::chrono::milliseconds took{};
    bool bEditorShown = false;
    QString sStatus;
};

// One kind of operation: what it needs, how it starts, when it is under way and how it ends.
struct tOperation
{
    const char* pszName; // as the status bar names it
    std::function<void()> prepare;
    std::function<void()> start; // returns when the operation is over
    std::function<bool()> underWay;
    std::function<void()> end;   // for an operation that runs until stopped
    std::function<void()> check; // that it did its work all the same
};

TEST_F(tOperationWindowsTest, NoWayOfOpeningTheEditorOpensItWhileAnyOperationRuns)
{
    const tTestNet net;
    const tForm1Controls& ui = Ui();
    tForm2Controls editorUi(*m_editor);
    // Two modules that answer 250 ms late: every TCP operation lasts long enough to try each opener.
    std::vector<std::string> args{"--port",  net.PortText(), "--count",      "2",
                                  "--first", net.Address(1), "--restart-ms", "0"};
    for (int i = 1; i <= 2; ++i)
        args.insert(args.end(), {"--fault", net.Address(i) + "=late:250"});
    tSimProcess sim(args);
    ASSERT_TRUE(sim.IsReady());
    tSerialSim serial("isp", {"--serial-fault", "late:250"});
    ASSERT_TRUE(serial.IsReady());
    const std::string firmware = WriteFile("fw.bin", Pattern(3 * 2048));
    const std::string image = WriteFile("isp.bin", Pattern(40000));

    auto listAndSelect = [&] {
        ui.ListView2->clear();
        ListTcpModules(net.Port(), {net.Address(1), net.Address(2)});
        ui.PageControl1->setCurrentWidget(ui.TabSheet2);
        ui.ListView2->selectAll();
    };
    const auto lines = [&] { return sim.Lines(); };
    const std::vector<tOperation> operations{
        {"TCP搜索",
         [&] {
             for (auto [box, text] : {std::pair{ui.Edit52, 0}, {ui.Edit53, 1}, {ui.Edit54, 2}, {ui.Edit55, 3}})
                 box->setText(QString::fromStdString(net.Address(1)).section(QLatin1Char('.'), text, text));
             ui.CheckBox9->setChecked(true);
         },
         [&] { QTest::mouseClick(ui.Button1, Qt::LeftButton); }, [&] { return ui.ListView2->topLevelItemCount() > 0; },
         [&] { QTest::mouseClick(ui.Button1, Qt::LeftButton); }, // the stop click
         [&] { EXPECT_EQ(ui.Button1->text(), QStringLiteral("搜  索")); }},
        {"UDP搜索",
         [] {},
         [&] { QTest::mouseClick(ui.Button7, Qt::LeftButton); },
         [&] { return !ui.Button7->isEnabled(); },
         {},
         [&] { EXPECT_TRUE(ui.Button7->isEnabled()); }},
        {"写入参数",
         [&] {
             listAndSelect();
             m_editor->show();
             editorUi.Button2->setEnabled(true);
         },
         [&] { QTest::mouseClick(editorUi.Button2, Qt::LeftButton); },
         [&] { return CountEvents(lines(), "write") >= 1; },
         {},
         [&] { EXPECT_GE(CountEvents(sim.Lines(100ms), "write"), 2); }},
        {"更新固件",
         [&] {
             listAndSelect();
             ui.Edit50->setText(QString::fromStdString(firmware));
         },
         [&] { QTest::mouseClick(ui.Button39, Qt::LeftButton); },
         [&] { return CountRequests(lines(), 0x50) >= 1; },
         {},
         [&] { EXPECT_EQ(CountRequests(sim.Lines(100ms), 0x50), 2 * 3); }},
        {"复位模块",
         listAndSelect,
         [&] { QTest::mouseClick(ui.Button41, Qt::LeftButton); },
         [&] { return CountEvents(lines(), "connection") >= 1; },
         {},
         [&] { EXPECT_GE(CountEvents(sim.Lines(100ms), "restart"), 2); }},
        {"一键操作",
         [&] {
             listAndSelect();
             ui.CheckBox8->setChecked(true); // the batch's reset
         },
         [&] { QTest::mouseClick(ui.Button42, Qt::LeftButton); },
         [&] { return CountEvents(lines(), "connection") >= 1; },
         {},
         [&] { EXPECT_GE(CountEvents(sim.Lines(100ms), "restart"), 2); }},
        {"串口下载",
         [&] {
             ui.PageControl1->setCurrentWidget(ui.TabSheet3);
             ui.ComboBox1->setEditText(QString::fromStdString(serial.Path()));
             QTest::mouseClick(ui.Button2, Qt::LeftButton);
             ASSERT_TRUE(Form().SerialPage().PortOpen());
             ui.Edit11->setText(QString::fromStdString(image));
         },
         [&] { QTest::mouseClick(ui.Button12, Qt::LeftButton); },
         [&] { return !serial.Events("isp-announce").empty(); },
         {},
         [&] { EXPECT_EQ(serial.Events("isp-chunk", 100ms).size(), 3u); }},
    };

    for (const tOperation& operation : operations)
    {
        SCOPED_TRACE(operation.pszName);
        ListUdpModule();
        ui.RadioButton5->setChecked(true);  // "双击修改参数" on the UDP page
        ui.RadioButton15->setChecked(true); // and on the TCP page
        m_editor->hide();
        ui.CheckBox9->setChecked(false); // the search's "锁定" would keep the others to one module
        ui.ListView2->clear();
        ListTcpModules(net.Port(), {net.Address(1), net.Address(2)});
        operation.prepare();
        m_dialogs.shown.clear();

        std::vector<tAttempt> attempts;
        bool tried = false;
        QTimer user;
        user.setInterval(5);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (tried || !operation.underWay())
                return;
            tried = true;
            for (const tOpener& opener : Openers())
            {
                const bool shownBefore = m_editor->isVisible();
                // An editor that did open would hold this very click until it is no longer the
                // active window: it is hidden after a while, so the test goes on to say so.
                QTimer rescue;
                rescue.setSingleShot(true);
                QObject::connect(&rescue, &QTimer::timeout, [&] { m_editor->hide(); });
                rescue.start(1500);
                bool shown = false;
                QTimer watch;
                watch.setInterval(1);
                QObject::connect(&watch, &QTimer::timeout, [&] { shown |= m_editor->isVisible() && !shownBefore; });
                watch.start();
                const auto before = tClock::now();
                opener.attempt(ui);
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - before);
                shown |= m_editor->isVisible() && !shownBefore;
                TStatusBar* bar = opener.bUdpPage ? ui.StatusBar2 : ui.StatusBar3;
                attempts.push_back({opener.pszName, took, shown, bar->PanelText(opener.bUdpPage ? 7 : 11)});
            }
            if (operation.end)
                operation.end();
        });
        user.start();
        operation.start();
        user.stop();

        ASSERT_TRUE(tried) << "the operation ended before the openers were tried";
        for (const tAttempt& attempt : attempts)
        {
            SCOPED_TRACE(attempt.sOpener);
            EXPECT_FALSE(attempt.bEditorShown);
            // Nothing waits inside the click: the operation goes on at once.
            EXPECT_LT(attempt.took, 500ms);
        }
        // Where a click reached its handler, the page's status bar says why nothing opened.
        const QString why =
            QStringLiteral("正在%1，结束后才能打开参数编辑窗口").arg(QString::fromUtf8(operation.pszName));
        const bool said =
            std::any_of(attempts.begin(), attempts.end(), [&](const tAttempt& a) { return a.sStatus == why; });
        EXPECT_TRUE(said) << attempts.back().sStatus.toStdString();
        operation.check();
        EXPECT_TRUE(Form().RunningOperation().isEmpty());
    }

    // With nothing running, the same double-click opens the editor (and waits while it is active).
    ui.PageControl1->setCurrentWidget(ui.TabSheet2);
    bool opened = false;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (m_editor->isVisible())
        {
            opened = true;
            m_editor->hide();
        }
    });
    watch.start();
    DoubleClickRow(ui.ListView2);
    watch.stop();
    EXPECT_TRUE(opened);
    EXPECT_EQ(m_editor->windowTitle(), QStringLiteral("修改参数 - TCP方式"));
}

// Runs the application's event loop: `start` begins the operation from inside it, and the window
// is closed (as a click on its close box would) once `closeNow` holds; `afterClose` runs on each
// turn after that until it ends the loop itself, when the close did not. Gives the loop's exit
// status and how long it ran on after the close.
struct tLoopEnd
{
    int iStatus = -1;
    std::chrono::milliseconds after{};
};

tLoopEnd RunAndCloseWhen(TForm1& form, const std::function<void()>& start, const std::function<bool()>& closeNow,
                         const std::function<void()>& afterClose = {})
{
    tClock::time_point closedAt{};
    QTimer closer;
    closer.setInterval(1);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (closedAt == tClock::time_point{})
        {
            if (!closeNow())
                return;
            closedAt = tClock::now();
            form.close();
        }
        else if (afterClose)
            afterClose();
    });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    safety.start(60000);
    QTimer::singleShot(0, start);
    closer.start();
    tLoopEnd end;
    end.iStatus = QCoreApplication::exec();
    end.after = std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - closedAt);
    closer.stop();
    EXPECT_NE(end.iStatus, 99) << "the event loop did not end";
    EXPECT_NE(closedAt, tClock::time_point{});
    return end;
}

TEST_F(tOperationWindowsTest, ClosingDuringAnUploadAsksAndOnYesCutsItOffAtOnceSayingSo)
{
    const tTestNet net;
    const tForm1Controls& ui = Ui();
    // Two modules that answer every frame 100 ms late: ten blocks each take over two seconds.
    tSimProcess sim({"--port", net.PortText(), "--count", "2", "--first", net.Address(1), "--fault",
                     net.Address(1) + "=late:100", "--fault", net.Address(2) + "=late:100"});
    ASSERT_TRUE(sim.IsReady());
    ListTcpModules(net.Port(), {net.Address(1), net.Address(2)});
    ui.PageControl1->setCurrentWidget(ui.TabSheet2);
    ui.ListView2->selectAll();
    ui.Edit50->setText(QString::fromStdString(WriteFile("fw.bin", Pattern(10 * 2048))));
    m_dialogs.answers = {true};

    int blocksAtClose = 0;
    const tLoopEnd end = RunAndCloseWhen(
        Form(), [&] { QTest::mouseClick(ui.Button39, Qt::LeftButton); },
        [&] {
            blocksAtClose = CountRequests(sim.Lines(), 0x50);
            return blocksAtClose >= 3;
        });
    std::printf("the upload ended %lld ms after the window closed\n", static_cast<long long>(end.after.count()));

    EXPECT_EQ(m_dialogs.Texts("question"), std::vector<std::string>{"正在升级，确定要中止吗？"});
    EXPECT_LT(end.after, 300ms);
    EXPECT_FALSE(Form().isVisible());
    // Not one frame after the close: no block, no connection to the second module.
    const auto later = sim.Lines(500ms);
    EXPECT_EQ(CountRequests(later, 0x50), blocksAtClose);
    EXPECT_EQ(CountEvents(later, "connection"), 1);
    // The log, the exit status and the tool's last words say it was cut off; no summary box.
    EXPECT_EQ(end.iStatus, TForm1::kCutOffExitStatus);
    EXPECT_TRUE(ui.Memo25->toPlainText().contains(QStringLiteral("升级被中止")))
        << ui.Memo25->toPlainText().toStdString();
    EXPECT_TRUE(Form().CutOffNote().startsWith(QStringLiteral("固件升级被中止"))) << Form().CutOffNote().toStdString();
    EXPECT_TRUE(Form().CutOffNote().contains(QStringLiteral("模块 0/2"))) << Form().CutOffNote().toStdString();
    EXPECT_TRUE(m_dialogs.Texts().empty()) << m_dialogs.Texts().front();
}

TEST_F(tOperationWindowsTest, ClosingDuringAnUploadAndAnsweringNoChangesNothing)
{
    const tTestNet net;
    const tForm1Controls& ui = Ui();
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(1), "--fault", net.Address(1) + "=late:100"});
    ASSERT_TRUE(sim.IsReady());
    ListTcpModules(net.Port(), {net.Address(1)});
    ui.PageControl1->setCurrentWidget(ui.TabSheet2);
    ui.ListView2->selectAll();
    ui.Edit51->setText(QString::fromStdString(WriteFile("web.bin", Pattern(6 * 2048))));
    m_dialogs.answers = {false};

    const tLoopEnd end = RunAndCloseWhen(
        Form(), [&] { QTest::mouseClick(ui.Button38, Qt::LeftButton); },
        [&] { return CountRequests(sim.Lines(), 0x50) >= 2; },
        [&] {
            // The upload goes on to its end and its summary; then the test ends the loop.
            if (!m_dialogs.Texts().empty())
                QCoreApplication::exit(0);
        });

    EXPECT_EQ(m_dialogs.Texts("question"), std::vector<std::string>{"正在升级，确定要中止吗？"});
    EXPECT_EQ(end.iStatus, 0);
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(CountRequests(sim.Lines(100ms), 0x50), 6);
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"已更新 1个模块"});
    EXPECT_FALSE(ui.Memo25->toPlainText().contains(QStringLiteral("中止")));
    EXPECT_TRUE(Form().CutOffNote().isEmpty());
}

TEST_F(tOperationWindowsTest, ClosingDuringASerialDownloadAsksAndOnYesSendsNothingMore)
{
    const tForm1Controls& ui = Ui();
    tSerialSim serial("isp", {"--serial-fault", "late:200"});
    ASSERT_TRUE(serial.IsReady());
    ui.PageControl1->setCurrentWidget(ui.TabSheet3);
    ui.ComboBox1->setEditText(QString::fromStdString(serial.Path()));
    QTest::mouseClick(ui.Button2, Qt::LeftButton);
    ASSERT_TRUE(Form().SerialPage().PortOpen());
    ui.Edit11->setText(QString::fromStdString(WriteFile("fw.bin", Pattern(4 * 16384))));
    m_dialogs.answers = {true};

    std::size_t chunksAtClose = 0;
    const tLoopEnd end = RunAndCloseWhen(
        Form(), [&] { QTest::mouseClick(ui.Button12, Qt::LeftButton); },
        [&] {
            chunksAtClose = serial.Events("isp-chunk").size();
            return chunksAtClose >= 1;
        });
    std::printf("the download ended %lld ms after the window closed\n", static_cast<long long>(end.after.count()));

    EXPECT_EQ(m_dialogs.Texts("question"), std::vector<std::string>{"正在升级，确定要中止吗？"});
    EXPECT_LT(end.after, 1000ms);
    EXPECT_EQ(serial.Events("isp-chunk", 800ms).size(), chunksAtClose);
    EXPECT_EQ(serial.Events("isp-announce").size(), chunksAtClose);
    EXPECT_EQ(end.iStatus, TForm1::kCutOffExitStatus);
    EXPECT_TRUE(ui.Memo2->toPlainText().contains(QStringLiteral("串口下载被中止")))
        << ui.Memo2->toPlainText().toStdString();
    EXPECT_TRUE(m_dialogs.Texts().empty()) << m_dialogs.Texts().front();
}

} // namespace
} // namespace kx7l::test
