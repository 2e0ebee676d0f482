// Closing the main window while a search or a write runs, on real windows offscreen against
// kx7l-sim on the test's own loopback block. The operation runs inside the application's own event
// loop, as in the tool, and the window is closed from a timer, as a click on its close box would
// be: the operation must end at once and the loop with it (the tool's main returns when its loop
// ends).
#include "tform1_fixture.h"

#include "support/test_net.h"

#include "common/stop_request.h"
#include "common/wait_ms.h"
#include "editors/tform2.h"
#include "model/factory_parameters.h"
#include "sim/sim_process.h"
#include "tform2_controls.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace kx7l::test {
namespace {

using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

int CountEvents(const std::vector<std::string>& lines, const std::string& event)
{
    int n = 0;
    for (const auto& line : lines)
        n += line.find("\"event\":\"" + event + "\"") != std::string::npos;
    return n;
}

class tToolCloseTest : public tForm1Test
{
protected:
    void SetUp() override
    {
        tForm1Test::SetUp();
        ProvideWiringPicture();
        SetWaitPump([] { QCoreApplication::processEvents(); });
        TForm1& form = ShownForm();
        m_editor = std::make_unique<TForm2>(form);
        form.SetParameterEditor(m_editor.get());
        form.SetLocalAddressSource([] { return std::vector<std::uint32_t>{0x7F000001}; });
        m_dialogs.shown.clear();
    }

    void TearDown() override
    {
        m_editor.reset(); // it holds on to the main window
        SetWaitPump({});
        ClearStopRequest(); // the closed window asked for it; the next test starts afresh
        tForm1Test::TearDown();
    }

    // Runs the application's event loop: `start` begins the operation from inside it, and the
    // window is closed as soon as `closeNow` holds. Returns how long the loop went on after the
    // close (a minute when it never ended by itself).
    std::chrono::milliseconds RunAndCloseWhen(const std::function<void()>& start, const std::function<bool()>& closeNow)
    {
        tClock::time_point closedAt{};
        QTimer closer;
        closer.setInterval(1);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (closedAt == tClock::time_point{} && closeNow())
            {
                closedAt = tClock::now();
                Form().close();
            }
        });
        bool gaveUp = false;
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] {
            gaveUp = true;
            QCoreApplication::exit(1);
        });
        safety.start(60000);
        QTimer::singleShot(0, start);
        closer.start();
        QCoreApplication::exec();
        const auto ended = tClock::now();
        closer.stop();
        EXPECT_FALSE(gaveUp) << "the event loop did not end after the window closed";
        EXPECT_NE(closedAt, tClock::time_point{});
        return std::chrono::duration_cast<std::chrono::milliseconds>(ended - closedAt);
    }

    std::unique_ptr<TForm2> m_editor;
};

TEST_F(tToolCloseTest, ClosingTheWindowDuringASearchEndsTheSearchAndTheLoopAtOnce)
{
    // A locked search probes one module 256 times with pauses between the passes: half a minute.
    const tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(77)});
    ASSERT_TRUE(sim.IsReady());
    const tForm1Controls& ui = Ui();
    Form().TcpPage().usPort = net.Port();
    const auto segment = net.SegmentNumbers();
    const std::string numbers[] = {segment[0], segment[1], segment[2], "77"};
    QLineEdit* const boxes[] = {ui.Edit52, ui.Edit53, ui.Edit54, ui.Edit55};
    for (int i = 0; i < 4; ++i)
        boxes[i]->setText(QString::fromStdString(numbers[i]));
    QTest::mouseClick(ui.CheckBox9, Qt::LeftButton);
    ASSERT_TRUE(ui.CheckBox9->isChecked());

    int connectionsAtClose = 0;
    const auto after = RunAndCloseWhen([&] { QTest::mouseClick(ui.Button1, Qt::LeftButton); },
                                       [&] {
                                           if (ui.ListView2->topLevelItemCount() < 3)
                                               return false;
                                           connectionsAtClose = CountEvents(sim.Lines(), "connection");
                                           return true;
                                       });
    std::printf("the event loop ended %lld ms after the window closed mid-search\n",
                static_cast<long long>(after.count()));

    EXPECT_LT(after, 300ms);
    EXPECT_FALSE(Form().isVisible());
    EXPECT_FALSE(Form().State().g_bSearching);
    EXPECT_LE(ui.ListView2->topLevelItemCount(), 4);
    // No summary box for a window that has gone, and no connection after the one under way.
    EXPECT_TRUE(m_dialogs.shown.empty()) << m_dialogs.Texts().front();
    EXPECT_LE(CountEvents(sim.Lines(200ms), "connection"), connectionsAtClose + 1);
}

TEST_F(tToolCloseTest, ClosingTheWindowDuringAWriteEndsTheWriteAndTheLoopAtOnceWithTheEditorOpen)
{
    // Four modules that each answer 300 ms late: a write to all of them takes more than a second.
    const tTestNet net;
    std::vector<std::string> args{"--port", net.PortText(), "--count", "4", "--first", net.Address(81)};
    for (int i = 0; i < 4; ++i)
        args.insert(args.end(), {"--fault", net.Address(81 + i) + "=late:300"});
    tSimProcess sim(args);
    ASSERT_TRUE(sim.IsReady());

    // The four listed on the TCP page as a search lists them, all selected, the editor open.
    tAppState& state = Form().State();
    const tForm1Controls& ui = Ui();
    for (std::size_t i = 0; i < 4; ++i)
    {
        tConfigParameters record = g_sParametersFactory;
        record.ulStaticIP.Set(net.Value(81 + static_cast<int>(i)));
        BalanceRecordCrc(record);
        (*state.g_sTcpModules)[i].sParameters = record;
        TForm1::AddModuleRow(ui.ListView2, (*state.g_sTcpModules)[i], i);
    }
    state.g_uiTcpModuleCount = 4;
    Form().TcpPage().usPort = net.Port();
    QTest::mouseClick(ui.CheckBox4, Qt::LeftButton);
    ASSERT_EQ(ui.ListView2->selectedItems().size(), 4);
    ASSERT_EQ(state.g_ucAccessMode, 2);
    m_editor->show();
    tForm2Controls(*m_editor).Button2->setEnabled(true);

    const auto after = RunAndCloseWhen([&] { QTest::mouseClick(tForm2Controls(*m_editor).Button2, Qt::LeftButton); },
                                       [&] { return CountEvents(sim.Lines(), "write") >= 1; });
    std::printf("the event loop ended %lld ms after the window closed mid-write\n",
                static_cast<long long>(after.count()));

    // The editor still showing does not keep the tool alive.
    EXPECT_LT(after, 300ms);
    // The module being written when the window closed is the last one written.
    EXPECT_EQ(CountEvents(sim.Lines(500ms), "write"), 1);
}

} // namespace
} // namespace kx7l::test
