// The serial command exchange on the real window when the module misbehaves (kx7l-sim faults):
// the message for each failure, the page's boxes left as they were, the buttons given back; a
// reply with doubled bytes that is still good; a second click while a command waits; and the
// port selector following the pages.
#include "serial_page_fixture.h"

#include <QElapsedTimer>
#include <QTimer>

namespace kx7l::test {
namespace {

// Runs the serial page of the real window against a kx7l-sim module started with a chosen fault,
// then checks the message boxes, field contents, button states and the events the simulator logs.
// Each test builds a tSerialSim first and then calls OpenParameterMode, which selects parameter
// mode, opens the simulator's port and empties the recorded boxes. Clicking a command button
// returns only after the exchange ends, so the checks that follow see its final state. Boxes
// collect in m_boxes, and Texts() gives them in the order they were shown.
class SerialCommandFaults : public tSerialPageTest
{
protected:
    void OpenParameterMode(tSerialSim& sim)
    {
        ASSERT_TRUE(sim.IsReady());
        QTest::mouseClick(Ui().RadioButton9, Qt::LeftButton);
        OpenPort(sim.Path());
        // Clearing last drops any box raised while the port opened, so later comparisons count
        // only the test's own boxes.
        m_boxes.boxes.clear();
    }
};

TEST_F(SerialCommandFaults, EachFailureHasItsMessageAndLeavesThePageAsItWas)
{
    // Three faults share the CRC message: a missing ETX and a frame cut after five bytes fail the
    // same check as a wrong CRC.
    const std::pair<const char*, const char*> cases[] = {
        {"silent", "通迅失败！请确认J3是否置：232->USB，IO1是否为低电平。"},
        {"short", "应答错误！"},
        {"bad-crc", "CRC检验错误！"},
        {"no-etx", "CRC检验错误！"},
        {"cut:5", "CRC检验错误！"}, // cut off before DLE ETX, however short
    };
    for (const auto& [fault, message] : cases)
    {
        SCOPED_TRACE(fault);
        tSerialSim sim("param", {"--serial-fault", fault});
        OpenParameterMode(sim);
        // Index 3 shows "1200", which differs from the "115200" a successful read puts there, so a
        // failed read that wrote the combo would show.
        Ui().ComboBox7->setCurrentIndex(3);
        Ui().Edit44->setText(QStringLiteral("kept"));
        QTest::mouseClick(Ui().Button17, Qt::LeftButton);
        Ui().PageControl2->setCurrentWidget(Ui().TabSheet9);
        QTest::mouseClick(Ui().Button31, Qt::LeftButton);
        // Two copies of the message are expected: one from Button17 and one from Button31 on
        // TabSheet9.
        EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{message, message}));
        EXPECT_EQ(m_boxes.boxes[0].eIcon, tMessageIcon::Error);
        EXPECT_EQ(Ui().ComboBox7->currentText(), QStringLiteral("1200"));
        EXPECT_EQ(Ui().Edit44->text(), QStringLiteral("")); // the version box is emptied before the exchange
        EXPECT_TRUE(Ui().Button16->isEnabled() && Ui().Button17->isEnabled() && Ui().Button31->isEnabled());
        EXPECT_TRUE(Ui().Button2->isEnabled());
        // Memo4 logs the raw reply, so it stays empty only when the module sends nothing.
        EXPECT_EQ(Ui().Memo4->toPlainText().isEmpty(), std::string(fault) == "silent");
        // Closing the port, going back to TabSheet5 and clearing the boxes put the page back where
        // OpenParameterMode left it, so each case starts alike.
        QTest::mouseClick(Ui().Button2, Qt::LeftButton);
        Ui().PageControl2->setCurrentWidget(Ui().TabSheet5);
        m_boxes.boxes.clear();
    }
}

TEST_F(SerialCommandFaults, AReplyWithDoubledBytesIsUndoneAndRead)
{
    tSerialSim sim("param", {"--serial-fault", "dle"});
    OpenParameterMode(sim);
    QTest::mouseClick(Ui().Button17, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"操作成功！"}));
    // The memo keeps the bytes as received, doubled 10s included, while the combo gets the value
    // read after they are undone.
    EXPECT_TRUE(Ui().Memo4->toPlainText().startsWith(QStringLiteral("10 02 10 10 10 10 ")));
    EXPECT_EQ(Ui().ComboBox7->currentText(), QStringLiteral("115200"));
}

TEST_F(SerialCommandFaults, NoSecondCommandStartsWhileOneWaitsAndThePortCannotBeClosedUnderIt)
{
    tSerialSim sim("param", {"--serial-fault", "late:300"});
    OpenParameterMode(sim);
    // Starts true, so a timer that never fired would fail the check on Button2.
    bool closeEnabled = true;
    // Fires at 100 ms, inside the click's wait for the 300 ms reply.
    QTimer::singleShot(100, [&] {
        closeEnabled = Ui().Button2->isEnabled();
        Ui().Button27->click(); // another page's read, while the first waits
        Ui().Button2->click();
    });
    QElapsedTimer took;
    took.start();
    QTest::mouseClick(Ui().Button17, Qt::LeftButton);
    EXPECT_GE(took.elapsed(), 300);
    EXPECT_FALSE(closeEnabled);
    EXPECT_TRUE(Page().PortOpen());
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"操作成功！"}));
    // A single command event shows that Button27 started no second exchange.
    EXPECT_EQ(sim.Events("param-command", 500ms).size(), 1u);
    EXPECT_EQ(Ui().ComboBox7->currentText(), QStringLiteral("115200"));
}

TEST_F(SerialCommandFaults, ThePortSelectorFollowsThePages)
{
    tSerialSim sim("param");
    OpenParameterMode(sim);
    // Enabled on purpose, so the later check that a shown selector disables it cannot pass
    // trivially.
    Ui().RadioButton11->setEnabled(true);
    const std::pair<QWidget*, bool> pages[] = {
        {Ui().TabSheet8, true},   {Ui().TabSheet10, false}, {Ui().TabSheet15, false}, {Ui().TabSheet18, true},
        {Ui().TabSheet16, false}, {Ui().TabSheet12, true},  {Ui().TabSheet9, false},  {Ui().TabSheet14, true},
        {Ui().TabSheet17, false}, {Ui().TabSheet13, true},  {Ui().TabSheet5, true},
    };
    for (const auto& [page, shown] : pages)
    {
        Ui().PageControl2->setCurrentWidget(page);
        EXPECT_EQ(Ui().GroupBox8->isVisibleTo(Ui().Panel2), shown) << page->objectName().toStdString();
        if (shown)
        {
            EXPECT_TRUE(Ui().RadioButton10->isEnabled());
            EXPECT_FALSE(Ui().RadioButton11->isEnabled());
        }
    }
    // "修改用户名密码" leaves the selector as the page before it left it.
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet10);
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet15);
    EXPECT_FALSE(Ui().GroupBox8->isVisibleTo(Ui().Panel2));

    // Starting from 3 shows that the click itself sets the port to 1.
    Form().State().g_ucSerialPort = 3;
    QTest::mouseClick(Ui().RadioButton10, Qt::LeftButton);
    EXPECT_EQ(Form().State().g_ucSerialPort, 1);
    // The page titles in tab order.
    const QStringList titles = {"读/写串口参数", "读/写端口参数", "心跳包",        "连接状态",
                                "读/写DNS设置",  "读域名解析IP",  "读/写网络参数", "修改用户名密码",
                                "恢复工厂设置",  "复位指令",      "QELTA"};
    QStringList shownTitles;
    for (int i = 0; i < Ui().PageControl2->count(); ++i)
        shownTitles << Ui().PageControl2->tabText(i);
    EXPECT_EQ(shownTitles, titles);
}

TEST_F(SerialCommandFaults, FactoryResetAndResetGoToTheModule)
{
    tSerialSim sim("param");
    OpenParameterMode(sim);
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet16);
    QTest::mouseClick(Ui().Button29, Qt::LeftButton);
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet17);
    QTest::mouseClick(Ui().Button30, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"操作成功！", "操作成功！"}));
    // Only the first lookup gets the 100 ms wait, and the second is made after it.
    EXPECT_EQ(sim.Events("param-factory-reset", 100ms).size(), 1u);
    EXPECT_EQ(sim.Events("param-reset").size(), 1u);
    EXPECT_EQ(Ui().Memo17->toPlainText().toStdString(), FrameHexText(BuildDleFrame(tBytes{0x41})));
    // The log names each button by its caption.
    EXPECT_NE(Ui().Memo2->toPlainText().indexOf(QStringLiteral("复    位\nSend: ")), -1);
}

} // namespace
} // namespace kx7l::test
