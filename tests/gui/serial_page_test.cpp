// The serial page's upper half on a real main window offscreen, against kx7l-sim in ISP mode on a
// pseudo-terminal: the port list, the states of opening and closing, the mode choice, and the ISP
// operations with what the user sees when each message comes up.
#include "serial_page_fixture.h"

#include "common/crc.h"
#include "core/serial/pty_pair.h"
#include "serial/port_list.h"
#include "support/temp_folder.h"

#include <QElapsedTimer>
#include <QTimer>

#include <filesystem>

namespace kx7l::test {
namespace {

// Fixture for the upper half of the serial page; it adds nothing to tSerialPageTest.
class SerialPage : public tSerialPageTest
{
};

// Five entries each, to match the five controls that IspButtons and ModeAndPortControls return.
const std::vector<bool> kAllOn(5, true);
const std::vector<bool> kAllOff(5, false);

TEST_F(SerialPage, OpeningAndClosingGoThroughTheStatesOfThePage)
{
    // Start-up.
    EXPECT_EQ(Ui().Button2->text(), QStringLiteral("打开串口"));
    EXPECT_EQ(ModeAndPortControls(), kAllOn);
    EXPECT_EQ(IspButtons(), (std::vector<bool>{false, false, false, true, true}));
    EXPECT_FALSE(Ui().PageControl2->isEnabled());
    EXPECT_EQ(Ui().ComboBox1->currentText(), QStringLiteral("请选择串口"));
    EXPECT_TRUE(Ui().ComboBox1->isEditable());
    EXPECT_EQ(Ui().ComboBox2->currentText(), QStringLiteral("115200"));

    // Nothing chosen, then a name that leads nowhere.
    QTest::mouseClick(Ui().Button2, Qt::LeftButton);
    Ui().ComboBox1->setEditText(QStringLiteral("/dev/kx7l-no-such-port"));
    QTest::mouseClick(Ui().Button2, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"未选择串口!", "串口打开失败!"}));
    EXPECT_EQ(m_boxes.boxes[0].eIcon, tMessageIcon::None);
    EXPECT_FALSE(Page().PortOpen());
    EXPECT_EQ(Page().PortHandle(), -1);
    EXPECT_EQ(Ui().Button2->text(), QStringLiteral("打开串口"));

    // Open in ISP mode.
    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    OpenPort(sim.Path());
    EXPECT_GE(Page().PortHandle(), 1);
    EXPECT_EQ(Ui().Button2->text(), QStringLiteral("关闭串口"));
    EXPECT_EQ(ModeAndPortControls(), kAllOff);
    EXPECT_EQ(IspButtons(), kAllOn);
    EXPECT_FALSE(Ui().PageControl2->isEnabled());

    // Closed after use.
    QTest::mouseClick(Ui().Button2, Qt::LeftButton);
    EXPECT_FALSE(Page().PortOpen());
    EXPECT_EQ(Ui().Button2->text(), QStringLiteral("打开串口"));
    EXPECT_EQ(ModeAndPortControls(), kAllOn);
    EXPECT_EQ(IspButtons(), kAllOff);
    EXPECT_FALSE(Ui().PageControl2->isEnabled());
}

TEST_F(SerialPage, ParameterModeOpensThePagesAtNineThousandSixHundredAndClosingLocksThemAgain)
{
    // Only a bare pseudo-terminal is needed here, because the test checks the line speed and the
    // page states, not any exchange with a module.
    tPtyPair pty;
    ASSERT_TRUE(pty.Valid());
    // Parameter mode sets the rate box to 9600, disables the ISP group and shows Image2 in place
    // of Image1.
    QTest::mouseClick(Ui().RadioButton9, Qt::LeftButton);
    EXPECT_EQ(Ui().ComboBox2->currentText(), QStringLiteral("9600"));
    EXPECT_FALSE(Ui().GroupBox3->isEnabled());
    EXPECT_TRUE(Ui().Image2->isVisibleTo(Ui().Panel2));
    EXPECT_FALSE(Ui().Image1->isVisibleTo(Ui().Panel1));

    OpenPort(pty.SlavePath());
    termios t{};
    // The speed the window set on its end is read back through the pair's master and must be 9600.
    ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B9600);
    EXPECT_TRUE(Ui().PageControl2->isEnabled());
    EXPECT_FALSE(Ui().Button9->isEnabled()); // the ISP buttons stay as they were
    QTest::mouseClick(Ui().Button2, Qt::LeftButton);
    EXPECT_FALSE(Ui().PageControl2->isEnabled());

    // Back to ISP mode: 115200, the ISP group enabled and flashed white for a moment.
    bool sawWhite = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        sawWhite = sawWhite || Ui().GroupBox3->palette().color(QPalette::Window) == QColor(Qt::white);
    });
    probe.start(10);
    QElapsedTimer took;
    took.start();
    QTest::mouseClick(Ui().RadioButton8, Qt::LeftButton);
    // The click takes at least 200 ms and processes events while it waits, which is how the timer
    // sees the white moment; afterwards the background is no longer white.
    EXPECT_GE(took.elapsed(), 200);
    EXPECT_TRUE(sawWhite);
    EXPECT_NE(Ui().GroupBox3->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(Ui().ComboBox2->currentText(), QStringLiteral("115200"));
    EXPECT_TRUE(Ui().GroupBox3->isEnabled());
    EXPECT_FALSE(Ui().PageControl2->isEnabled());
}

TEST_F(SerialPage, PortListOffersFreePortsOnlyAndStillAsksForAChoice)
{
    // Two free ports, one held by a child process, and the simulator's end as a port to a module;
    // the candidate list gives them out of order.
    tPtyPair free1, free2, held;
    ASSERT_TRUE(free1.Valid() && free2.Valid() && held.Valid());
    tPortHoldingChild holder(held.SlavePath()); // another program's port
    ASSERT_TRUE(holder.Running());
    tSerialSim sim("isp"); // the other end of its pseudo-terminal: a module to talk to, not a holder
    ASSERT_TRUE(sim.IsReady());
    const std::string module = std::filesystem::canonical(sim.Path()).string();
    Page().SetPortCandidates([&] {
        return std::vector<std::string>{held.SlavePath(), module, free2.SlavePath(), free1.SlavePath()};
    });
    // A stale item must be dropped by the refresh, so the box shows only what the candidate list
    // gives.
    Ui().ComboBox1->addItem(QStringLiteral("stale"));

    QTest::mouseClick(Ui().Button25, Qt::LeftButton);
    QStringList listed;
    for (int i = 0; i < Ui().ComboBox1->count(); ++i)
        listed << Ui().ComboBox1->itemText(i);
    std::vector<std::string> free = {free1.SlavePath(), free2.SlavePath(), module};
    // The expected list leaves out the held port and keeps the order that SerialPortNameLess
    // gives.
    std::sort(free.begin(), free.end(), SerialPortNameLess);
    QStringList expected;
    for (const std::string& path : free)
        expected << QString::fromStdString(path);
    EXPECT_EQ(listed, expected);
    // After refreshing, the box still shows the placeholder, so the user has to pick a port.
    EXPECT_EQ(Ui().ComboBox1->currentText(), QStringLiteral("请选择串口"));
}

TEST_F(SerialPage, APortAnotherProgramHasOpenIsNotOpenedAndTheBoxNamesThatProgram)
{
    tPtyPair pty;
    ASSERT_TRUE(pty.Valid());
    tPortHoldingChild holder(pty.SlavePath());
    ASSERT_TRUE(holder.Running());
    Ui().ComboBox1->setEditText(QString::fromStdString(pty.SlavePath()));
    QTest::mouseClick(Ui().Button2, Qt::LeftButton);
    // The box names the path and the holding program with its process id, and the page stays
    // closed with every mode and port control enabled.
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"串口打开失败!\n" + pty.SlavePath() + " 已被 sleep（PID " +
                                                         std::to_string(holder.Pid()) + "）占用"}));
    EXPECT_EQ(m_boxes.boxes[0].eIcon, tMessageIcon::None);
    EXPECT_FALSE(Page().PortOpen());
    EXPECT_EQ(Page().PortHandle(), -1);
    EXPECT_EQ(ModeAndPortControls(), kAllOn);
}

TEST_F(SerialPage, ACommandPageClickWithThePortClosedSaysHowToGetThere)
{
    // Clicking inside the disabled command pages raises an information box telling the user which
    // mode to pick and to open the port.
    QTest::mouseClick(Ui().PageControl2, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].sText, "请选中 串口参数设置，打开串口");
    EXPECT_EQ(m_boxes.boxes[0].eIcon, tMessageIcon::Information);
}

TEST_F(SerialPage, SerialNumberFactoryResetAndRestartThroughTheModule)
{
    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    OpenPort(sim.Path());
    Ui().Edit8->setText(QStringLiteral("old"));
    QTest::mouseClick(Ui().Button9, Qt::LeftButton);
    // The virtual module's serial number: "KX7L", 05 20 20 26, module 0, address 127.0.0.1's last two bytes.
    EXPECT_EQ(Ui().Edit8->text(), QStringLiteral("4B58374C0520202600000001"));
    QTest::mouseClick(Ui().Button14, Qt::LeftButton);
    QTest::mouseClick(Ui().Button15, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"读取序列号成功！", "操作成功！", "操作成功！"}));
    // The restart is waited for up to 2 s, since it may be reported after the box.
    EXPECT_TRUE(sim.WaitForEvent("isp-restart", 2s));
    EXPECT_EQ(sim.Events("isp-factory-reset").size(), 1u);
    EXPECT_EQ(IspButtons(), kAllOn);
}

TEST_F(SerialPage, FirmwareOneByteOverAChunkGoesAsTwoChunksWhileTheWindowKeepsRunning)
{
    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    OpenPort(sim.Path());
    // 16385 is one chunk of 16384 plus one byte, so the image must go as two chunks of 16384 and
    // 1.
    const tBytes image = Pattern(16385, 3);
    // No path yet: the button asks for the file.
    const std::string path = WriteFile("firmware.bin", image);
    // Edit11 is empty, so Button12 asks for a file and the responder hands it this path.
    m_boxes.picks.push_back(path);

    // The event loop is watched throughout: no stretch without it may reach 50 ms.
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    // A 1 ms timer records the longest stretch between ticks; a download that stopped processing
    // events would push it past 50 ms.
    tick.start(1);
    QTest::mouseClick(Ui().Button12, Qt::LeftButton);
    tick.stop();

    EXPECT_EQ(Ui().Edit11->text().toStdString(), path);
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    const tBoxSeen& done = m_boxes.boxes[0];
    EXPECT_EQ(done.sText, "下载成功！");
    EXPECT_EQ(done.eIcon, tMessageIcon::None);
    // When the box comes up the gauge shows 2 of 2 and the download controls are still locked; all
    // of them come back afterwards.
    EXPECT_EQ(done.iGaugeMax, 2);
    EXPECT_EQ(done.iGaugeValue, 2);
    EXPECT_FALSE(done.bDownloadButtonsOn);
    EXPECT_FALSE(done.bButton2On);
    EXPECT_FALSE(done.bButton14On);
    EXPECT_LT(longestGap, 50);

    const auto chunks = sim.Events("isp-chunk", 100ms);
    ASSERT_EQ(chunks.size(), 2u);
    const std::span<const std::uint8_t> bytes(image);
    EXPECT_EQ(chunks[0]["address"], "0x08002000");
    EXPECT_EQ(chunks[0]["length"], 16384);
    EXPECT_EQ(chunks[0]["crc32"], Hex32(Crc32(bytes.first(16384))));
    // 0x08002000 + 16384 (0x4000) = 0x08006000, where the second chunk starts.
    EXPECT_EQ(chunks[1]["address"], "0x08006000");
    EXPECT_EQ(chunks[1]["length"], 1);
    EXPECT_EQ(chunks[1]["crc32"], Hex32(Crc32(bytes.subspan(16384))));
    for (const auto& c : chunks)
        EXPECT_EQ(c["answer"], "ack");
    EXPECT_EQ(IspButtons(), kAllOn);
    EXPECT_EQ(Ui().Gauge1->value(), 0);
}

TEST_F(SerialPage, WebImageOfExactlySixtyFourKiBGoesAndOneByteMoreIsRefusedBeforeAnythingIsSent)
{
    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    OpenPort(sim.Path());
    // 65536 is exactly four chunks of 16384, so this image goes as four chunks.
    m_boxes.picks.push_back(WriteFile("web.bin", Pattern(65536, 5)));
    QTest::mouseClick(Ui().SpeedButton3, Qt::LeftButton);
    ASSERT_EQ(m_boxes.filters.size(), 1u);
    // The responder records the filter the browse button asked with.
    EXPECT_EQ(m_boxes.filters[0], "BIN files (*.BIN)|*.BIN|All files (*.*)|*.*");
    QTest::mouseClick(Ui().Button13, Qt::LeftButton);
    ASSERT_EQ(m_boxes.Texts(), (std::vector<std::string>{"下载成功！"}));
    EXPECT_EQ(m_boxes.boxes[0].iGaugeMax, 4);
    const auto chunks = sim.Events("isp-chunk", 100ms);
    ASSERT_EQ(chunks.size(), 4u);
    // The fourth chunk at 0x08023000 means the web image starts at 0x08023000 − 3 × 0x4000 =
    // 0x08017000.
    EXPECT_EQ(chunks[3]["address"], "0x08023000");
    EXPECT_EQ(chunks[3]["image"], "web");

    Ui().Edit12->setText(QString::fromStdString(WriteFile("web-long.bin", Pattern(65537, 5))));
    QTest::mouseClick(Ui().Button13, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts().back(), "文件长度超出！65536字节");
    // Announcements match the chunks sent so far, so a count still at 4 proves the 65537-byte
    // image was never announced.
    EXPECT_EQ(sim.Events("isp-announce", 200ms).size(), 4u); // nothing more was announced
    EXPECT_EQ(IspButtons(), kAllOn);
}

TEST_F(SerialPage, AFirmwareEndsWhereTheWebImageBeginsAndALongerOneIsRefusedBeforeAnythingIsSent)
{
    tTempFolder folder("kx7l-isp-region");
    tSerialSim sim("isp");
    ASSERT_TRUE(sim.IsReady());
    OpenPort(sim.Path());
    // 86016 = 5 × 16384 + 4096: six chunks, the last of 4096 bytes at 0x08002000 + 5 × 0x4000 =
    // 0x08016000, ending at 0x08017000, where the web image begins.
    Ui().Edit11->setText(QString::fromStdString(folder.File("fw.bin", Pattern(86016, 4))));
    QTest::mouseClick(Ui().Button12, Qt::LeftButton);
    ASSERT_EQ(m_boxes.Texts(), (std::vector<std::string>{"下载成功！"}));
    EXPECT_EQ(m_boxes.boxes[0].iGaugeMax, 6);
    const auto chunks = sim.Events("isp-chunk", 100ms);
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_EQ(chunks[5]["address"], "0x08016000");
    EXPECT_EQ(chunks[5]["length"], 4096);
    EXPECT_EQ(chunks[5]["answer"], "ack");

    // A file one byte over the limit and a much larger one must both get the same box and send
    // nothing.
    for (const std::size_t size : {86017, 524288})
    {
        SCOPED_TRACE(size);
        m_boxes.boxes.clear();
        Ui().Edit11->setText(QString::fromStdString(folder.File("fw-long.bin", Pattern(size, 4))));
        QTest::mouseClick(Ui().Button12, Qt::LeftButton);
        EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"文件长度超出限制！86016字节"}));
        EXPECT_EQ(sim.Events("isp-announce", 200ms).size(), 6u); // nothing more was announced
        EXPECT_EQ(IspButtons(), kAllOn);
    }
}

TEST_F(SerialPage, APortLostMidDownloadEndsItAtOnceWithABoxThatNamesThePort)
{
    tTempFolder folder("kx7l-isp-lost");
    // With answers held back, the first chunk is still waiting for its answer when the simulator
    // is stopped 300 ms later.
    tSerialSim sim("isp", {"--serial-fault", "no-ack"});
    ASSERT_TRUE(sim.IsReady());
    OpenPort(sim.Path());
    Ui().Edit11->setText(QString::fromStdString(folder.File("fw.bin", Pattern(40000, 2))));
    QElapsedTimer sinceLost;
    // The first chunk's answer is being waited for when the module's end of the line goes.
    QTimer::singleShot(300, [&] {
        sim.Process().Stop();
        sinceLost.start();
    });
    QTest::mouseClick(Ui().Button12, Qt::LeftButton);
    ASSERT_TRUE(sinceLost.isValid());
    // The download must stop within 500 ms of the line going, not after the whole wait for an
    // answer.
    EXPECT_LT(sinceLost.elapsed(), 500);
    ASSERT_EQ(m_boxes.Texts(), (std::vector<std::string>{"下载失败：串口 " + sim.Path() + " 已断开！"}));
    EXPECT_EQ(m_boxes.boxes[0].eIcon, tMessageIcon::Error);
    EXPECT_EQ(sim.Events("isp-chunk").size(), 1u);
    EXPECT_EQ(IspButtons(), kAllOn);
}

TEST_F(SerialPage, ARefusedChunkSaysErr2AndGivesTheButtonsBack)
{
    // The simulator refuses the second chunk, so exactly two chunks are seen and the box carries
    // ERR2.
    tSerialSim sim("isp", {"--serial-fault", "nak:2"});
    ASSERT_TRUE(sim.IsReady());
    OpenPort(sim.Path());
    Ui().Edit11->setText(QString::fromStdString(WriteFile("firmware.bin", Pattern(40000, 9))));
    QTest::mouseClick(Ui().Button12, Qt::LeftButton);
    ASSERT_EQ(m_boxes.Texts(), (std::vector<std::string>{"下载失败-ERR2"}));
    EXPECT_EQ(m_boxes.boxes[0].eIcon, tMessageIcon::Error);
    EXPECT_EQ(sim.Events("isp-chunk", 100ms).size(), 2u);
    EXPECT_EQ(IspButtons(), kAllOn);
    // After a failure the port button, the ISP buttons and the reset gauge are all back as before
    // the download.
    EXPECT_TRUE(Ui().Button2->isEnabled());
    EXPECT_EQ(Ui().Gauge1->value(), 0);
}

TEST_F(SerialPage, AModuleThatNeverAnswersAChunkCostsTheWholeWaitAndNoSuccessIsClaimed)
{
    tSerialSim sim("isp", {"--serial-fault", "no-ack"});
    ASSERT_TRUE(sim.IsReady());
    OpenPort(sim.Path());
    Ui().Edit11->setText(QString::fromStdString(WriteFile("firmware.bin", Pattern(1000, 1))));
    QElapsedTimer took;
    took.start();
    QTest::mouseClick(Ui().Button12, Qt::LeftButton);
    // A chunk that never gets an answer runs the full wait, at least 200 × 80 ms = 16 s, before
    // the failure box.
    EXPECT_GE(took.elapsed(), 200 * 80); // 200 looks, 80 ms apart
    ASSERT_EQ(m_boxes.Texts(), (std::vector<std::string>{UnconfirmedDownloadText(1, 1)}));
    EXPECT_EQ(m_boxes.boxes[0].eIcon, tMessageIcon::Error);
    EXPECT_EQ(sim.Events("isp-chunk").size(), 1u);
    EXPECT_EQ(IspButtons(), kAllOn);
}

} // namespace
} // namespace kx7l::test
