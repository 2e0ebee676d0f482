// The serial command pages on a real main window offscreen, against kx7l-sim in serial parameter
// mode on a pseudo-terminal: reads fill the pages after "操作成功！" is closed, writes send what
// the boxes hold (and are refused with "参数错误！" before anything is sent), the number boxes
// keep to their limits, and the module holds what was written.
#include "serial_page_fixture.h"

#include "common/ansi_text.h"
#include "editors/tform3.h"
#include "serial/isp.h"
#include "serial/serial_commands.h"
#include "tform3_controls.h"

#include <QTimer>

namespace kx7l::test {
namespace {

// Fixture for the parameter-mode commands: each test starts its own simulator in "param" mode,
// opens the window's port on it, clicks a page's read or write button and then checks the page
// boxes, the hex memos and the events the simulator reports.
class SerialCommands : public tSerialPageTest
{
protected:
    // Opens the port in serial parameter mode on the virtual module.
    void OpenParameterMode(tSerialSim& sim)
    {
        ASSERT_TRUE(sim.IsReady());
        // The mode must be chosen before the port opens: RadioButton9 switches the rate box to
        // 9600, and only a port opened in this mode enables PageControl2.
        QTest::mouseClick(Ui().RadioButton9, Qt::LeftButton);
        OpenPort(sim.Path());
        ASSERT_TRUE(Ui().PageControl2->isEnabled());
        // Boxes raised while the port was opening are dropped, so that each test's m_boxes checks
        // see only the boxes its own clicks caused.
        m_boxes.boxes.clear();
    }

    // Sends one request to the module before the window takes the port.
    static void SendDirect(tSerialSim& sim, const tBytes& payload)
    {
        const std::int32_t port = ISP_COM_Open(sim.Path().c_str(), 9600);
        // An ASSERT failing here ends only this helper, not the calling test; the frame is then
        // never sent and the test's later checks fail instead.
        ASSERT_GE(port, 1);
        const tBytes frame = BuildDleFrame(payload);
        std::vector<std::uint8_t> receive(kIspReceiveBufferSize);
        // A positive return is taken as an answer having come back, so the module has handled the
        // request before the window ever opens the port.
        EXPECT_GT(ISP_SendAndRead(port, static_cast<std::int32_t>(frame.size()), frame.data(), receive.data(), 500), 0);
        ISP_COM_Close(port);
    }

    // Clears the box and then types key by key, so the box's own input handling runs on each
    // character; setText would bypass it, and the clamping checks rely on typed input.
    static void Type(QLineEdit* box, const QString& text)
    {
        box->clear();
        QTest::keyClicks(box, text);
    }

    // The log's last line is empty when the text ends in a newline, which the read test counts on.
    QStringList Log() { return Ui().Memo2->toPlainText().split(QLatin1Char('\n')); }

    // The texts of ComboBox7, ComboBox3 … ComboBox6.
    QStringList SerialBoxes()
    {
        return {Ui().ComboBox7->currentText(), Ui().ComboBox3->currentText(), Ui().ComboBox4->currentText(),
                Ui().ComboBox5->currentText(), Ui().ComboBox6->currentText()};
    }
};

// The read must leave the boxes empty and the buttons locked until the success box is closed, and
// fill them only afterwards.
TEST_F(SerialCommands, ReadingSerialParametersFillsThePageOnlyAfterTheBoxAndLocksItsButtonsMeanwhile)
{
    tSerialSim sim("param");
    OpenParameterMode(sim);
    QStringList atBox;
    std::vector<bool> lockedAtBox;
    // ShowMessage calls this while the box is up, so it records the page as the user sees it
    // before dismissing the box.
    m_boxes.onMessage = [&](const std::string&) {
        atBox = SerialBoxes();
        lockedAtBox = {Ui().Button16->isEnabled(), Ui().Button17->isEnabled(), Ui().Button2->isEnabled(),
                       Ui().Button18->isEnabled()};
    };
    QTest::mouseClick(Ui().Button17, Qt::LeftButton);
    ASSERT_EQ(m_boxes.Texts(), (std::vector<std::string>{"操作成功！"}));
    EXPECT_EQ(m_boxes.boxes[0].eIcon, tMessageIcon::None);
    EXPECT_EQ(atBox, (QStringList{"", "", "", "", ""}));
    // Button16, Button17 and Button2 are locked while the box is up; Button18, on another page, is
    // not part of that lock.
    EXPECT_EQ(lockedAtBox, (std::vector<bool>{false, false, false, true}));
    // The virtual module's port 1 runs at the factory setting.
    EXPECT_EQ(SerialBoxes(), (QStringList{"115200", "8", "None", "1", "None"}));
    EXPECT_TRUE(Ui().Button16->isEnabled() && Ui().Button17->isEnabled() && Ui().Button2->isEnabled());

    // Memo3 holds the sent frame and Memo4 the received one; both begin 10 02 and the request ends
    // 10 03.
    EXPECT_EQ(Ui().Memo3->toPlainText(), QStringLiteral("10 02 30 04 3E 10 03 "));
    const QString received = Ui().Memo4->toPlainText();
    EXPECT_TRUE(received.startsWith(QStringLiteral("10 02 30 00 ")));
    const QStringList log = Log();
    ASSERT_GE(log.size(), 4);
    // The log ends with a heading, a Send line, a Recv line matching Memo4 exactly and the empty
    // piece after the final newline.
    EXPECT_EQ(log.mid(log.size() - 4),
              (QStringList{"读串口参数", "Send: 10 02 30 04 3E 10 03 ", "Recv: " + received, ""}));
}

TEST_F(SerialCommands, WritingNineThousandSixHundredEightNoneOneSendsTheFrameAndTheModuleKeepsIt)
{
    tSerialSim sim("param");
    OpenParameterMode(sim);
    Ui().ComboBox7->setCurrentIndex(Ui().ComboBox7->findText(QStringLiteral("9600")));
    for (QComboBox* box : {Ui().ComboBox3, Ui().ComboBox4, Ui().ComboBox5, Ui().ComboBox6})
        box->setCurrentIndex(0);
    QTest::mouseClick(Ui().Button16, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"操作成功！"}));
    // 80 25 00 00 is 9600 (0x2580) written as four little-endian bytes.
    EXPECT_EQ(Ui().Memo3->toPlainText(), QStringLiteral("10 02 31 80 25 00 00 08 01 01 01 DF E4 10 03 "));
    // Exactly one "param-serial" event shows that the button caused a single write to the module.
    const auto written = sim.Events("param-serial", 100ms);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["baud"], 9600);

    // The write left the boxes alone; a read shows what the module now holds.
    Ui().ComboBox4->setCurrentIndex(2);
    QTest::mouseClick(Ui().Button17, Qt::LeftButton);
    EXPECT_EQ(SerialBoxes(), (QStringList{"9600", "8", "None", "1", "None"}));
}

TEST_F(SerialCommands, ABaudRateWithoutAnItemShowsParameterErrorAndTheRestIsFilled)
{
    tSerialSim sim("param");
    ASSERT_TRUE(sim.IsReady());
    // 14400 has no item in ComboBox7; the other fields come back as "Even", "2" and "Hardware".
    // The write goes out before the window takes the port.
    SendDirect(sim, WriteSerialRequest({14400, 8, 3, 2, 3}));
    OpenParameterMode(sim);
    QTest::mouseClick(Ui().Button17, Qt::LeftButton);
    EXPECT_EQ(SerialBoxes(), (QStringList{"参数错误", "8", "Even", "2", "Hardware"}));
    // Index -1 means no rate is selected; the box shows only the error text.
    EXPECT_EQ(Ui().ComboBox7->currentIndex(), -1);
    // Without a chosen rate the write is refused and nothing goes out.
    const std::size_t commands = sim.Events("param-command", 100ms).size();
    QTest::mouseClick(Ui().Button16, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts().back(), "参数错误！");
    EXPECT_EQ(m_boxes.boxes.back().eIcon, tMessageIcon::Error);
    EXPECT_EQ(sim.Events("param-command", 200ms).size(), commands);
}

// The port page is read first to fill it, then checked against box limits, then written with and
// without a timeout, then read back.
TEST_F(SerialCommands, PortParametersRoundTripAndAnEmptyTimeoutIsRefused)
{
    tSerialSim sim("param");
    OpenParameterMode(sim);
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet8);
    QTest::mouseClick(Ui().Button18, Qt::LeftButton);
    // The read leaves five mode items in ComboBox8; items 0 and 4 are checked by their text.
    ASSERT_EQ(Ui().ComboBox8->count(), 5);
    EXPECT_EQ(Ui().ComboBox8->itemText(0), QStringLiteral("TCP-服务器"));
    EXPECT_EQ(Ui().ComboBox8->itemText(4), QStringLiteral("UDP-组播"));

    // 70000 is more than a port; 300 more than an address number.
    Type(Ui().Edit9, QStringLiteral("70000"));
    EXPECT_EQ(Ui().Edit9->text(), QStringLiteral("65535"));
    Type(Ui().Edit13, QStringLiteral("300"));
    EXPECT_EQ(Ui().Edit13->text(), QStringLiteral("255"));
    Type(Ui().Edit9, QStringLiteral("4112"));
    Type(Ui().Edit10, QStringLiteral("8080"));
    const QString address[] = {"192", "168", "1", "16"};
    QLineEdit* const ip[] = {Ui().Edit13, Ui().Edit14, Ui().Edit15, Ui().Edit16};
    for (int i = 0; i < 4; ++i)
        Type(ip[i], address[i]);
    Type(Ui().Edit18, QStringLiteral("16"));
    Ui().ComboBox8->setCurrentIndex(2);

    const std::size_t commands = sim.Events("param-command", 100ms).size();
    // An empty timeout must be refused with "参数错误！" before anything reaches the module.
    Ui().Edit17->clear();
    QTest::mouseClick(Ui().Button19, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts().back(), "参数错误！");
    EXPECT_EQ(sim.Events("param-command", 200ms).size(), commands);

    Type(Ui().Edit17, QStringLiteral("300"));
    QTest::mouseClick(Ui().Button19, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts().back(), "操作成功！");
    // The address's 0x10 (and the local port's two) went doubled.
    EXPECT_NE(Ui().Memo7->toPlainText().indexOf(QStringLiteral("10 10 10 10 ")), -1);
    const auto written = sim.Events("param-port", 100ms);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["mode"], 2);
    EXPECT_EQ(written[0]["local-port"], 4112);
    EXPECT_EQ(written[0]["remote-ip"], "192.168.1.16");
    EXPECT_EQ(written[0]["timeout"], 300);

    // These boxes are emptied, so after the read they can only hold values the module sent back.
    for (QLineEdit* box : {Ui().Edit9, Ui().Edit10, Ui().Edit13, Ui().Edit17})
        box->clear();
    QTest::mouseClick(Ui().Button18, Qt::LeftButton);
    EXPECT_EQ(Ui().ComboBox8->currentText(), QStringLiteral("UDP-单播"));
    EXPECT_EQ(Ui().Edit9->text(), QStringLiteral("4112"));
    EXPECT_EQ(Ui().Edit13->text(), QStringLiteral("192"));
    EXPECT_EQ(Ui().Edit16->text(), QStringLiteral("16"));
    EXPECT_EQ(Ui().Edit17->text(), QStringLiteral("300"));
}

TEST_F(SerialCommands, DhcpDisablesTheAddressBoxesButTheWriteStillSendsThem)
{
    tSerialSim sim("param");
    OpenParameterMode(sim);
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet10);
    QLineEdit* const boxes[] = {Ui().Edit27, Ui().Edit28, Ui().Edit29, Ui().Edit30, Ui().Edit31, Ui().Edit32,
                                Ui().Edit33, Ui().Edit34, Ui().Edit35, Ui().Edit36, Ui().Edit37, Ui().Edit38};
    const char* const values[] = {"10", "1", "2", "3", "255", "255", "0", "0", "10", "1", "2", "254"};
    for (int i = 0; i < 12; ++i)
        boxes[i]->setText(QString::fromLatin1(values[i]));
    // Choosing DHCP disables all twelve boxes, but their contents still go into the write.
    Ui().ComboBox15->setCurrentIndex(1); // "DHCP"
    for (QLineEdit* box : boxes)
        EXPECT_FALSE(box->isEnabled());
    QTest::mouseClick(Ui().Button22, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts().back(), "操作成功！");
    const auto written = sim.Events("param-network", 100ms);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["mode"], 0x00);
    EXPECT_EQ(written[0]["ip"], "10.1.2.3");
    EXPECT_EQ(written[0]["mask"], "255.255.0.0");
    EXPECT_EQ(written[0]["gateway"], "10.1.2.254");

    // Read back: the read's own items, DHCP selected, the addresses as written.
    QTest::mouseClick(Ui().Button23, Qt::LeftButton);
    // After the read, item 1 carries the read's own text, "DHCP IP", in place of the item set
    // before.
    EXPECT_EQ(Ui().ComboBox15->itemText(1), QStringLiteral("DHCP IP"));
    EXPECT_EQ(Ui().ComboBox15->currentText(), QStringLiteral("DHCP IP"));
    EXPECT_EQ(Ui().Edit30->text(), QStringLiteral("3"));
    Ui().ComboBox15->setCurrentIndex(0);
    // Going back to index 0 enables the address boxes again.
    EXPECT_TRUE(Ui().Edit38->isEnabled());
}

TEST_F(SerialCommands, DnsWritesRefuseADomainTooLongInTheAnsiCodePageAndWarnAboutHttp)
{
    tSerialSim sim("param");
    OpenParameterMode(sim);
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet12);
    for (QLineEdit* box : {Ui().Edit20, Ui().Edit21, Ui().Edit22, Ui().Edit23})
        box->setText(QStringLiteral("8"));
    Ui().CheckBox2->setChecked(true);

    // 40 Chinese characters fit the box's 79 characters but make 80 bytes.
    Ui().Edit19->setText(QString(40, QChar(0x57DF)));
    const std::size_t commands = sim.Events("param-command", 100ms).size();
    QTest::mouseClick(Ui().Button24, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts().back(), "参数错误！");
    EXPECT_EQ(sim.Events("param-command", 200ms).size(), commands);

    m_boxes.boxes.clear();
    // The warning appears as soon as "http:" is typed, before any button is pressed.
    Type(Ui().Edit19, QStringLiteral("http:"));
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"参数错误！DNS域名中不可包含：http://"}));
    EXPECT_EQ(Ui().Edit19->text(), QStringLiteral("http:")); // the text stays as typed

    // This domain mixes two-byte characters with ASCII and stays within the byte limit, so it is
    // written and recorded unchanged.
    Ui().Edit19->setText(QStringLiteral("模块.example"));
    QTest::mouseClick(Ui().Button24, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts().back(), "操作成功！");
    const auto written = sim.Events("param-dns", 100ms);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["domain"], "模块.example");
    EXPECT_EQ(written[0]["server"], "8.8.8.8");

    Ui().Edit19->clear();
    Ui().CheckBox2->setChecked(false);
    // The read restores both the emptied domain box and the unticked checkbox from the module.
    QTest::mouseClick(Ui().Button20, Qt::LeftButton);
    EXPECT_EQ(Ui().Edit19->text(), QStringLiteral("模块.example"));
    EXPECT_TRUE(Ui().CheckBox2->isChecked());
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet14);
    QTest::mouseClick(Ui().Button21, Qt::LeftButton);
    EXPECT_EQ(QStringList({Ui().Edit39->text(), Ui().Edit40->text(), Ui().Edit41->text(), Ui().Edit42->text()}),
              (QStringList{"192", "168", "1", "16"}));
}

TEST_F(SerialCommands, ThePasswordNeverShowsAndTooLongCredentialsAreRefused)
{
    tSerialSim sim("param");
    OpenParameterMode(sim);
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet15);
    EXPECT_EQ(Ui().Edit25->echoMode(), QLineEdit::Password);
    Type(Ui().Edit24, QStringLiteral("admin"));
    // Eight characters in the box become 16 bytes when encoded, which is too long and is refused.
    Ui().Edit25->setText(QStringLiteral("密码密码密码密码")); // 8 characters, 16 bytes
    QTest::mouseClick(Ui().Button26, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts().back(), "参数错误！");

    Type(Ui().Edit25, QStringLiteral("s3cret"));
    QTest::mouseClick(Ui().Button26, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts().back(), "操作成功！");
    const QString sent = Ui().Memo13->toPlainText();
    // The shown frame carries "admin" as 61 64 6D 69 6E and a 00, then one "**" for each of the
    // six password bytes and another 00.
    EXPECT_TRUE(sent.startsWith(QStringLiteral("10 02 39 61 64 6D 69 6E 00 ** ** ** ** ** ** 00 ")))
        << sent.toStdString();
    const QString log = Ui().Memo2->toPlainText();
    EXPECT_NE(log.indexOf(QStringLiteral("Send: ") + sent), -1);
    // The plain bytes of the password must not appear anywhere in the log; only the masked frame
    // does.
    EXPECT_EQ(log.indexOf(QStringLiteral("73 33 63 72 65 74")), -1); // "s3cret"
    const auto changed = sim.Events("param-credentials", 100ms);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0]["user"], "admin");
    // The module received the real password, six bytes long, even though the page showed only
    // masks.
    EXPECT_EQ(changed[0]["password-length"], 6);
}

TEST_F(SerialCommands, ModuleInformationVersionSerialAndMac)
{
    tSerialSim sim("param");
    OpenParameterMode(sim);
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet9);
    Ui().Edit44->setText(QStringLiteral("old"));
    bool emptiedFirst = false;
    // Checks whether the read emptied the box before the box came up, so that the old value never
    // sits beside a new message.
    m_boxes.onMessage = [&](const std::string&) { emptiedFirst = Ui().Edit44->text().isEmpty(); };
    QTest::mouseClick(Ui().Button31, Qt::LeftButton);
    EXPECT_TRUE(emptiedFirst);
    // The read fills Edit44 with the simulator's value once the box is closed; the reads after it
    // each fill their own edit from one click.
    EXPECT_EQ(Ui().Edit44->text(), QStringLiteral("14292"));
    QTest::mouseClick(Ui().Button27, Qt::LeftButton);
    EXPECT_EQ(Ui().Edit26->text(), QStringLiteral("QELTA"));
    QTest::mouseClick(Ui().Button28, Qt::LeftButton);
    EXPECT_EQ(Ui().Edit43->text(), QStringLiteral("KX7L-520网络模块-1"));
    QTest::mouseClick(Ui().Button32, Qt::LeftButton);
    EXPECT_EQ(Ui().Edit45->text(), QStringLiteral("20 26 00 00 00 01 "));
    QTest::mouseClick(Ui().Button33, Qt::LeftButton);
    EXPECT_EQ(Ui().Edit46->text(), QStringLiteral("02 4B 37 4C 00 01 "));
}

TEST_F(SerialCommands, HeartbeatReadGoesToTheWorkingRecordTheEditorOpensOnItAndTheWriteSendsItsTarget)
{
    tSerialSim sim("param");
    ASSERT_TRUE(sim.IsReady());
    // The first byte is what the module later reports as "length-byte". The payload includes 0x10,
    // a byte the framing doubles.
    std::array<std::uint8_t, kSerialHeartbeatSize> packet{};
    packet[0] = 3;
    packet[1] = 0xAA;
    packet[2] = 0x10;
    packet[3] = 0x55;
    SendDirect(sim, WriteHeartbeatRequest(1, packet));
    TForm3 editor(Form().State());
    // The editor works on the form's shared state, and the page opens it through this pointer.
    Page().SetHeartbeatEditor(&editor);
    OpenParameterMode(sim);
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet18);

    QTest::mouseClick(Ui().Button35, Qt::LeftButton);
    // Port 1 on the page maps to sPort[0] in the working record, and the read stores the packet
    // there.
    const std::uint8_t* field = Form().State().g_sEditParameters.sRecord.sPort[0].ucUserHeartbeat;
    EXPECT_TRUE(std::equal(packet.begin(), packet.end(), field));

    QTest::mouseClick(Ui().Button36, Qt::LeftButton);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Port1心跳包修改"));
    EXPECT_EQ(Form().State().g_ucHeartbeatSlot, 2);
    // The editor is aimed at the record field itself, not at a copy, so edits made in it land in
    // the working record.
    EXPECT_EQ(Form().State().g_pHeartbeatTarget, field);
    EXPECT_TRUE(tForm3Controls(editor).RichEdit1->toPlainText().startsWith(QStringLiteral(" 03 AA 10 55")));

    // "设置心跳包" sends the target field as it is now.
    Form().State().g_sEditParameters.sRecord.sPort[0].ucUserHeartbeat[0] = 7;
    QTest::mouseClick(Ui().Button37, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts().back(), "操作成功！");
    const auto written = sim.Events("param-heartbeat", 100ms);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1]["port"], 1);
    EXPECT_EQ(written[1]["length-byte"], 7);
    editor.close();
}

TEST_F(SerialCommands, ConnectionStatesShowTheirTextAndOthersLeaveTheLastOne)
{
    // State 17 is one the page has text for; the simulator takes it from the command line.
    tSerialSim connected("param", {"--serial-state", "17"});
    OpenParameterMode(connected);
    Ui().PageControl2->setCurrentWidget(Ui().TabSheet13);
    QTest::mouseClick(Ui().Button34, Qt::LeftButton);
    EXPECT_EQ(Ui().Edit47->text(), QStringLiteral("端口已连接"));
    // The port is closed so the same window can open the second simulator; the mode radio stays on
    // parameter mode.
    QTest::mouseClick(Ui().Button2, Qt::LeftButton);

    tSerialSim odd("param", {"--serial-state", "4"});
    ASSERT_TRUE(odd.IsReady());
    // State 4 still gives a success box, but Edit47 keeps the text from the earlier simulator, so
    // neither the closing nor the read cleared it.
    OpenPort(odd.Path());
    QTest::mouseClick(Ui().Button34, Qt::LeftButton);
    EXPECT_EQ(m_boxes.Texts().back(), "操作成功！");
    EXPECT_EQ(Ui().Edit47->text(), QStringLiteral("端口已连接"));
    EXPECT_EQ(Ui().Memo21->toPlainText().toStdString(), FrameHexText(BuildDleFrame(tBytes{0x43, 0x01})));
}

} // namespace
} // namespace kx7l::test
