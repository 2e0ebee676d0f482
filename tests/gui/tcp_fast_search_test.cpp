// "快速搜索" on the TCP page of a real window offscreen, against kx7l-sim. Only the typed segment of a
// block of the test's own is walked.
#include "tform1_fixture.h"

#include "common/dotted_address.h"

#include "common/wait_ms.h"
#include "editors/tform2.h"
#include "sim/sim_process.h"
#include "support/test_net.h"
#include "tcp/subnet_search.h"
#include "tcp/tcp_channel.h"
#include "tcp/tcp_parallel_search.h"
#include "tcp/tcp_socket.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

namespace kx7l::test {
namespace {

using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// A timer ticking every millisecond: the largest gap between two ticks is the longest the window
// went without its events between Start() and Stop().
class tLoopGapMeter
{
public:
    tLoopGapMeter()
    {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            if (m_lastTick >= 0)
                m_largestGap = std::max(m_largestGap, now - m_lastTick);
            m_lastTick = now;
        });
    }
    void Start()
    {
        m_clock.start();
        m_ticker.start();
    }
    void Stop() { m_ticker.stop(); }
    qint64 Largest() const { return m_largestGap; }
    qint64 Elapsed() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_lastTick = -1;
    qint64 m_largestGap = 0;
};

class tFastSearchTest : public tForm1Test
{
protected:
    void SetUp() override
    {
        tForm1Test::SetUp();
        SetWaitPump([] { QCoreApplication::processEvents(); });
        TForm1& form = ShownForm();
        form.SetParameterEditor(&m_editor);
        form.SetLocalAddressSource([] { return std::vector<std::uint32_t>{0x7F000001}; });
        m_dialogs.shown.clear();
    }

    void TearDown() override
    {
        SetWaitPump({});
        tForm1Test::TearDown();
    }

    void TypeSegmentAndTickFast(std::uint16_t port, const std::string& segment)
    {
        Form().TcpPage().usPort = port;
        const tForm1Controls& ui = Ui();
        const QStringList numbers = QString::fromStdString(segment).split(QLatin1Char('.'));
        QLineEdit* const boxes[] = {ui.Edit52, ui.Edit53, ui.Edit54};
        for (int i = 0; i < 3; ++i)
        {
            boxes[i]->clear();
            QTest::keyClicks(boxes[i], numbers[i]);
        }
        QTest::mouseClick(ui.CheckBox11, Qt::LeftButton);
        QTest::mouseClick(ui.CheckBoxFastSearch, Qt::LeftButton, {}, QPoint(4, ui.CheckBoxFastSearch->height() / 2));
        ASSERT_TRUE(ui.CheckBoxFastSearch->isChecked());
    }

    TForm2 m_editor;
};

TEST_F(tFastSearchTest, IsOffAtFirstRememberedOnceTickedAndGivesWayToTheLockedTest)
{
    const tForm1Controls& ui = Ui();
    EXPECT_EQ(ui.CheckBoxFastSearch->text(), QStringLiteral("快速搜索"));
    EXPECT_FALSE(ui.CheckBoxFastSearch->isChecked());
    EXPECT_FALSE(ui.CheckBoxFastSearch->toolTip().isEmpty());
    EXPECT_TRUE(ui.CheckBoxFastSearch->isVisible());
    // Beside "搜索指定网段", under it.
    EXPECT_EQ(ui.CheckBoxFastSearch->x(), ui.CheckBox11->x());
    EXPECT_GT(ui.CheckBoxFastSearch->y(), ui.CheckBox11->y());

    QTest::mouseClick(ui.CheckBoxFastSearch, Qt::LeftButton, {}, QPoint(4, ui.CheckBoxFastSearch->height() / 2));
    ASSERT_TRUE(ui.CheckBoxFastSearch->isChecked());
    EXPECT_EQ(QSettings(m_settingsFile, QSettings::IniFormat).value("TcpSearch/FastSearch").toString(),
              QStringLiteral("true"));

    // The locked test probes one address in turn: the box makes room for Label88 meanwhile.
    QTest::mouseClick(ui.CheckBox9, Qt::LeftButton, {}, QPoint(4, ui.CheckBox9->height() / 2));
    EXPECT_FALSE(ui.CheckBoxFastSearch->isVisible());
    EXPECT_TRUE(ui.Label88->isVisible());
    QTest::mouseClick(ui.CheckBox9, Qt::LeftButton, {}, QPoint(4, ui.CheckBox9->height() / 2));
    EXPECT_TRUE(ui.CheckBoxFastSearch->isVisible());

    TForm2 editor;
    TForm1 next;
    EXPECT_TRUE(tForm1Controls(next).CheckBoxFastSearch->isChecked());
}

TEST_F(tFastSearchTest, ListsModulesAsFoundKeepsTheWindowLiveAndStopsAtOnceKeepingThem)
{
    // .1 to .3 answer at once, .6 only after three seconds: the search is still on when the user stops it.
    const tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--count", "6", "--first", net.Address(1), "--fault",
                     net.Address(4) + "=refuse", "--fault", net.Address(5) + "=refuse", "--fault",
                     net.Address(6) + "=late:3000"});
    ASSERT_TRUE(sim.IsReady());
    TypeSegmentAndTickFast(net.Port(), net.Segment());
    const tForm1Controls& ui = Ui();
    ui.Edit57->setText(QStringLiteral("999"));

    // How long the window ever went without its events.
    tLoopGapMeter gaps;

    struct
    {
        int iRowsSeen = -1;
        bool bFoundLogged = false;
        QString sStartLine;
        tClock::time_point clicked{};
    } seen;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (seen.clicked != tClock::time_point{} || ui.ListView2->topLevelItemCount() < 3 ||
            !sim.WaitForLine("\"connection\",\"address\":\"" + net.Address(6) + "\"", std::chrono::milliseconds(0)))
            return;
        // What the user sees when deciding to stop.
        seen.iRowsSeen = ui.ListView2->topLevelItemCount();
        seen.bFoundLogged = ui.Memo25->toPlainText().contains(QStringLiteral("KX7L-520网络模块-3"));
        seen.sStartLine = ui.Memo25->toPlainText().section(QLatin1Char('\n'), 0, 0);
        seen.clicked = tClock::now();
        QTest::mouseClick(ui.Button1, Qt::LeftButton);
    });

    gaps.Start();
    user.start();
    QTest::mouseClick(ui.Button1, Qt::LeftButton);
    const auto ended = tClock::now(); // the search is over, its summary shown
    gaps.Stop();
    user.stop();

    ASSERT_NE(seen.clicked, tClock::time_point{}) << "the search ended before the user could stop it";
    EXPECT_EQ(seen.iRowsSeen, 3);
    EXPECT_TRUE(seen.bFoundLogged);
    EXPECT_EQ(seen.sStartLine.toStdString(), ParallelSearchStartText(256, kDefaultInFlight));
    const auto stopTook = std::chrono::duration_cast<std::chrono::milliseconds>(ended - seen.clicked);
    std::printf("fast search stopped %lld ms after the click; largest event-loop gap %lld ms\n",
                static_cast<long long>(stopTook.count()), static_cast<long long>(gaps.Largest()));
    EXPECT_LT(stopTook.count(), 100);
    // A search that held the window until .6's late reply would leave a gap of seconds.
    EXPECT_LT(gaps.Largest(), 300);

    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"搜索到 3 个模块。"});
    ASSERT_EQ(ui.ListView2->topLevelItemCount(), 3);
    // Listed as they answered, which for three at once need not be the order of their addresses.
    QStringList listed;
    for (int i = 0; i < 3; ++i)
        listed << ui.ListView2->topLevelItem(i)->text(5);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QString::fromStdString(net.Address(1)), QString::fromStdString(net.Address(2)),
                                   QString::fromStdString(net.Address(3))}));
    EXPECT_EQ(ui.Button1->text(), QStringLiteral("搜  索"));
    EXPECT_TRUE(ui.GroupBox19->isEnabled());
    EXPECT_TRUE(sim.WaitForLine("\"closed\",\"address\":\"" + net.Address(6) + "\"", std::chrono::milliseconds(1000)));
}

TEST_F(tFastSearchTest, AModuleThatAlwaysDropsIsGivenUpAndTheOthersAreListedTheMomentTheyAnswer)
{
    const tTestNet net;
    // .1 closes every connection once the request is in; .2 answers only after 0.7 s; .3 and .4 at once.
    tSimProcess sim({"--port", net.PortText(), "--count", "4", "--first", net.Address(1), "--fault",
                     net.Address(1) + "=close", "--fault", net.Address(2) + "=late:700"});
    ASSERT_TRUE(sim.IsReady());
    TypeSegmentAndTickFast(net.Port(), net.Segment());
    const tForm1Controls& ui = Ui();
    ui.Edit57->setText(QStringLiteral("999")); // .2's late answer is still in time

    // What the list showed when it first held two rows, and how long after the click that was.
    QStringList firstTwo;
    tClock::duration firstTwoAfter{};
    const auto clicked = tClock::now();
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!firstTwo.isEmpty() || ui.ListView2->topLevelItemCount() < 2)
            return;
        firstTwoAfter = tClock::now() - clicked;
        for (int i = 0; i < 2; ++i)
            firstTwo << ui.ListView2->topLevelItem(i)->text(5);
    });
    // The search must end by itself; a stop click after ten seconds would mean it did not.
    bool stopped = false;
    QTimer stopper;
    stopper.setSingleShot(true);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (Form().State().g_bSearching)
        {
            stopped = true;
            QTest::mouseClick(ui.Button1, Qt::LeftButton);
        }
    });
    stopper.start(10000);
    watch.start();
    QTest::mouseClick(ui.Button1, Qt::LeftButton);
    watch.stop();

    EXPECT_FALSE(stopped) << "the search went on until it was stopped";
    // .3 and .4 are listed while .2 is still being waited for.
    std::sort(firstTwo.begin(), firstTwo.end());
    EXPECT_EQ(firstTwo, (QStringList{QString::fromStdString(net.Address(3)), QString::fromStdString(net.Address(4))}));
    EXPECT_LT(firstTwoAfter, std::chrono::milliseconds(1000));
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"搜索到 3 个模块。"});
    ASSERT_EQ(ui.ListView2->topLevelItemCount(), 3);
    EXPECT_EQ(ui.ListView2->topLevelItem(2)->text(5).toStdString(), net.Address(2));
    // .1 took its first probe and ten more, no more.
    int connections = 0;
    for (const std::string& line : sim.Lines(200ms))
        connections += line.find("\"connection\"") != std::string::npos &&
                       line.find("\"" + net.Address(1) + "\"") != std::string::npos;
    EXPECT_EQ(connections, 1 + kSearchRetryLimit);
    EXPECT_TRUE(ui.Memo25->toPlainText().contains(QString::fromStdString(SearchGiveUpText(kSearchRetryLimit))));
}

TEST_F(tFastSearchTest, TwoHundredFiftySixSegmentsFindEveryModuleWithTheWindowLiveThroughout)
{
    // 256 segments of the PC, three modules in each: 65,536 addresses, 768 modules.
    constexpr int kSegments = 256;
    std::vector<std::unique_ptr<tTestNet>> nets;
    std::vector<std::uint32_t> local;
    std::vector<std::string> args{"--port", ""};
    for (int i = 0; i < kSegments; ++i)
    {
        nets.push_back(std::make_unique<tTestNet>());
        local.push_back(*ParseDottedAddress(nets.back()->Address(1)));
        for (const int host : {10, 11, 12})
            args.insert(args.end(), {"--tcp", nets.back()->Address(host)});
    }
    args[1] = nets[0]->PortText();
    tSimProcess sim(args);
    ASSERT_TRUE(sim.IsReady());
    Form().SetLocalAddressSource([&] { return local; });
    Form().TcpPage().usPort = nets[0]->Port();
    const tForm1Controls& ui = Ui();
    QTest::mouseClick(ui.CheckBoxFastSearch, Qt::LeftButton, {}, QPoint(4, ui.CheckBoxFastSearch->height() / 2));
    ASSERT_TRUE(ui.CheckBoxFastSearch->isChecked());
    ASSERT_FALSE(ui.CheckBox11->isChecked());
    // Room for a virtual module process that the machine keeps waiting: what is measured here is
    // the window, not how soon 768 modules in one process get their turn.
    ui.Edit57->setText(QStringLiteral("200"));

    // The search's slices: how long it works between two turns of the window's events (what the
    // search decides), and the largest gap a 1 ms timer saw (that, and how long the machine keeps
    // this process waiting, which a loaded machine does now and then whatever the search does).
    // A slice is measured twice: in this thread's processor time, which is the search's work alone
    // whatever else the machine runs, and on the clock, which also catches a slice that blocks
    // (a connect that waited for its answer would take the 200 ms set below).
    tClock::time_point pumpEnded{};
    tClock::duration longestSlice{};
    std::chrono::nanoseconds pumpEndedCpu{-1};
    std::chrono::nanoseconds longestCpuSlice{};
    const auto threadCpu = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    SetWaitPump([&] {
        const auto start = tClock::now();
        const auto startCpu = threadCpu();
        if (pumpEnded != tClock::time_point{})
            longestSlice = std::max(longestSlice, start - pumpEnded);
        if (pumpEndedCpu.count() >= 0)
            longestCpuSlice = std::max(longestCpuSlice, startCpu - pumpEndedCpu);
        QCoreApplication::processEvents();
        pumpEnded = tClock::now();
        pumpEndedCpu = threadCpu();
    });
    tLoopGapMeter gaps;
    gaps.Start();
    QTest::mouseClick(ui.Button1, Qt::LeftButton);
    gaps.Stop();
    SetWaitPump([] { QCoreApplication::processEvents(); });
    const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(longestSlice);
    const auto cpuSlice = std::chrono::duration_cast<std::chrono::milliseconds>(longestCpuSlice);
    std::printf("256 segments searched in %lld ms; longest slice %lld ms (%lld ms of processor time); largest "
                "event-loop gap %lld ms\n",
                static_cast<long long>(gaps.Elapsed()), static_cast<long long>(slice.count()),
                static_cast<long long>(cpuSlice.count()), static_cast<long long>(gaps.Largest()));

    EXPECT_EQ(ui.ListView2->topLevelItemCount(), 3 * kSegments);
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"搜索到 768 个模块。"});
    EXPECT_LT(cpuSlice, 50ms);
    EXPECT_LT(slice, 150ms);
}

} // namespace
} // namespace kx7l::test
