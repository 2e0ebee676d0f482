// The TCP page's search on a real window offscreen against kx7l-sim. The search only ever walks the
// typed segment of the test's own block (CheckBox11), and the PC's addresses it is given are
// loopback ones, so nothing leaves the machine.
#include "tform1_fixture.h"

#include "app/status_bar.h"
#include "common/wait_ms.h"
#include "editors/tform2.h"
#include "model/factory_parameters.h"
#include "sim/sim_process.h"
#include "sim_module.h"
#include "support/padded.h"
#include "support/test_net.h"
#include "tcp/parameter_write.h"
#include "tcp/subnet_search.h"
#include "tcp/tcp_channel.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace kx7l::test {
namespace {

constexpr std::uint32_t kLoopbackPc = 0x7F000001;

class tTcpPageTest : public tForm1Test
{
protected:
    void SetUp() override
    {
        tForm1Test::SetUp();
        SetWaitPump([] { QCoreApplication::processEvents(); });
        TForm1& form = ShownForm();
        form.SetParameterEditor(&m_editor);
        form.SetLocalAddressSource([] { return std::vector<std::uint32_t>{kLoopbackPc}; });
        m_dialogs.shown.clear(); // what the start-up showed is not this page's business
    }

    void TearDown() override
    {
        SetWaitPump({});
        tForm1Test::TearDown();
    }

    // The page as a user sets it for the test's segment and the virtual modules on its port.
    void TypeSegment()
    {
        Form().TcpPage().usPort = m_net.Port();
        const tForm1Controls& ui = Ui();
        const auto numbers = m_net.SegmentNumbers();
        QLineEdit* const boxes[] = {ui.Edit52, ui.Edit53, ui.Edit54};
        for (int i = 0; i < 3; ++i)
        {
            boxes[i]->clear();
            QTest::keyClicks(boxes[i], QString::fromStdString(numbers[static_cast<std::size_t>(i)]));
        }
        QTest::mouseClick(ui.CheckBox11, Qt::LeftButton);
        ASSERT_TRUE(ui.CheckBox11->isChecked());
        ASSERT_TRUE(m_dialogs.shown.empty());
    }

    QString Log() { return Ui().Memo25->toPlainText(); }

    // "<pass>. IP地址: " + host n's address padded to 22, as the search starts a line about a module.
    QString FoundLine(int n) const
    {
        return QString::fromStdString(Padded(std::to_string(n) + ". ", 5) + "IP地址: " + Padded(m_net.Address(n), 22) +
                                      "KX7L-520网络模块-" + std::to_string(n));
    }

    // Host n's address as the log pads it, followed by the search's " timeout".
    QString TimeoutLine(const std::string& address) const
    {
        return QString::fromStdString(Padded(address, 22) + " timeout");
    }

    QString Address(int n) const { return QString::fromStdString(m_net.Address(n)); }

    TForm2 m_editor;
    tTestNet m_net;
};

TEST_F(tTcpPageTest, TypedSegmentSearchListsExactlyTheVirtualModulesAndLocksTheOtherOperations)
{
    const int modules[] = {10, 12, 200};
    tSimProcess sim({"--port", m_net.PortText(), "--tcp", m_net.Address(10), "--tcp", m_net.Address(12), "--tcp",
                     m_net.Address(200)});
    ASSERT_TRUE(sim.IsReady());
    TypeSegment();
    const tForm1Controls& ui = Ui();
    // Rows of an earlier search go when the new one starts.
    ui.ListView2->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("old")}));

    // What the page looks like half-way, seen from the search's own waits.
    struct
    {
        bool bSeen = false;
        QString sCaption;
        bool bOperations = true;
        bool bEditButton = true;
        bool bEditor = true;
    } during;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (during.bSeen || ui.Edit55->text() != QStringLiteral("100"))
            return;
        during = {true, ui.Button1->text(), ui.GroupBox19->isEnabled(), ui.Button4->isEnabled(), m_editor.isEnabled()};
    });
    look.start();

    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(ui.Button1, Qt::LeftButton);
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("GUI search of %s with 3 virtual modules: %lld ms\n", m_net.Range().c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    ASSERT_TRUE(during.bSeen);
    EXPECT_EQ(during.sCaption, QStringLiteral("停止搜索"));
    EXPECT_FALSE(during.bOperations);
    EXPECT_FALSE(during.bEditButton);
    EXPECT_FALSE(during.bEditor);

    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"搜索到 3 个模块。"});
    EXPECT_EQ(m_dialogs.shown.back().eIcon, tMessageIcon::Information);
    EXPECT_EQ(ui.Button1->text(), QStringLiteral("搜  索"));
    EXPECT_TRUE(ui.GroupBox19->isEnabled());
    EXPECT_TRUE(m_editor.isEnabled());
    EXPECT_EQ(ui.Edit55->text(), QStringLiteral("255"));

    // Exactly the three modules, in address order, each row with the texts of the record its
    // virtual module served.
    ASSERT_EQ(Form().State().g_uiTcpModuleCount, 3u);
    ASSERT_EQ(ui.ListView2->topLevelItemCount(), 3);
    std::vector<tModuleInfo> served;
    for (std::size_t i = 0; i < 3; ++i)
    {
        served.push_back(sim::MakeSimModule(m_net.Value(modules[i]), i, kFactoryUserName, kFactoryPassword).sInfo);
        const auto cells = ModuleRowTexts(served[i], i).Cells();
        for (int column = 0; column < 9; ++column)
            EXPECT_EQ(ui.ListView2->topLevelItem(static_cast<int>(i))->text(column).toStdString(),
                      cells[static_cast<std::size_t>(column)])
                << "module " << modules[i] << " column " << column;
        EXPECT_TRUE(Log().contains(FoundLine(modules[i]))) << modules[i];
    }

    // The log was started afresh: the start notes are gone, the refused addresses are logged and
    // the search ends with its rule.
    EXPECT_FALSE(Log().contains(QStringLiteral("模块内建一个TCP Server")));
    EXPECT_TRUE(Log().startsWith(TimeoutLine(m_net.Segment() + ".0")));
    EXPECT_TRUE(Log().contains(TimeoutLine(m_net.Address(11))));
    EXPECT_TRUE(Log().endsWith(QStringLiteral("timeout\n\n-------- 搜索完成 --------\n")));

    // Selecting the found module .12 hands its served record to the editor's buffers,
    // followed by the table bytes of the next found module.
    const QRect row1 = ui.ListView2->visualItemRect(ui.ListView2->topLevelItem(1));
    QTest::mouseClick(ui.ListView2->viewport(), Qt::LeftButton, Qt::NoModifier, row1.center());
    const tAppState& state = Form().State();
    const auto selected = state.g_sSelectedParameters.Bytes();
    EXPECT_EQ(std::memcmp(selected.data(), &served[1].sParameters, kRecordSize), 0);
    EXPECT_EQ(std::memcmp(selected.data() + kRecordSize, &served[2], 20), 0);
    EXPECT_EQ(std::memcmp(state.g_sEditParameters.Bytes().data(), selected.data(), kRecordBufferSize), 0);
    EXPECT_EQ(state.g_ucAccessMode, 2);
    EXPECT_EQ(ui.Edit52->text() + "." + ui.Edit53->text() + "." + ui.Edit54->text() + "." + ui.Edit55->text(),
              Address(12));
    EXPECT_EQ(ui.StatusBar3->PanelText(10), QStringLiteral("已选中模块：第2个"));
    EXPECT_EQ(ui.StatusBar3->PanelText(11), QStringLiteral("当前参数为第2个"));
    EXPECT_TRUE(ui.Button4->isEnabled());
    EXPECT_EQ(m_editor.windowTitle(), QStringLiteral("修改参数 - TCP方式"));
}

TEST_F(tTcpPageTest, AStopClickEndsTheSearchAfterTheAddressBeingProbedAndNothingRestartsIt)
{
    tSimProcess sim({"--port", m_net.PortText(), "--tcp", m_net.Address(3)});
    ASSERT_TRUE(sim.IsReady());
    TypeSegment();
    const tForm1Controls& ui = Ui();

    // The user clicks while the fifth address (or, on a busy machine, a later one) is probed, and
    // again before the search has finished that address: the second click must not start a
    // search inside the ending one.
    bool clicked = false;
    int stopAt = -1;
    QString captionAfterStop;
    QTimer user;
    user.setInterval(1);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (clicked || ui.Edit55->text().toInt() < 5)
            return;
        clicked = true;
        stopAt = ui.Edit55->text().toInt();
        QTest::mouseClick(ui.Button1, Qt::LeftButton);
        captionAfterStop = ui.Button1->text();
        QTest::mouseClick(ui.Button1, Qt::LeftButton);
    });
    user.start();

    QTest::mouseClick(ui.Button1, Qt::LeftButton);
    user.stop();

    ASSERT_TRUE(clicked);
    EXPECT_EQ(captionAfterStop, QStringLiteral("搜  索"));
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"搜索到 1 个模块。"});
    EXPECT_EQ(ui.Button1->text(), QStringLiteral("搜  索"));
    EXPECT_FALSE(Form().State().g_bSearching);
    ASSERT_EQ(ui.ListView2->topLevelItemCount(), 1);
    EXPECT_EQ(ui.ListView2->topLevelItem(0)->text(5), Address(3));
    EXPECT_TRUE(Log().contains(FoundLine(3)));
    const std::string stopped = m_net.Address(stopAt);
    const std::string next = m_net.Address(stopAt + 1) + " ";
    EXPECT_TRUE(Log().contains(TimeoutLine(stopped)));
    EXPECT_FALSE(Log().contains(QString::fromStdString(next)));
    EXPECT_TRUE(Log().endsWith(QStringLiteral("\n-------- 搜索完成 --------\n")));
    EXPECT_EQ(ui.Edit55->text(), QString::number(stopAt));
    EXPECT_TRUE(ui.GroupBox19->isEnabled());
}

// Makes the virtual module at `address` store the static IP `stored`, as a module configured for
// another network does. Only the stored value changes: the module still answers at `address`.
void StoreStaticIp(std::uint16_t port, const std::string& address, std::uint32_t stored)
{
    tPlainTcpPage page;
    page.usPort = port;
    tTcpReply reply{};
    ASSERT_TRUE(TcpTransact(page, "", address,
                            MakePlainCommand(CMD_READ_PARAMETERS, kFactoryUserName, kFactoryPassword), &reply));
    tConfigParameters record = reply.sParameters;
    record.ulStaticIP.Set(stored);
    BalanceRecordCrc(record);
    ASSERT_TRUE(TcpTransact(
        page, "", address,
        MakeWriteParametersCommand(record, kWriteScopeNetwork, kSaveFactoryNo, kFactoryUserName, kFactoryPassword)));
}

// Every address the log says was probed: its "timeout" / "连接超时" lines and the lines that start
// with a pass prefix.
QStringList ProbedAddresses(const QString& log)
{
    static const QRegularExpression address(QStringLiteral("^(?:\\d+\\.\\s+IP地址: )?(\\d+\\.\\d+\\.\\d+\\.\\d+) "));
    QStringList probed;
    for (const QString& line : log.split(QLatin1Char('\n')))
        if (const auto match = address.match(line); match.hasMatch())
            probed << match.captured(1);
    return probed;
}

TEST_F(tTcpPageTest, ARowClickedMidSearchDoesNotMoveTheSearchToTheModulesStoredNetwork)
{
    // The clicked module stores an address of another block of the test's own: the click writes it
    // into the address boxes. Were the walk to follow it, it would still only probe loopback, and
    // the log would name those addresses.
    tTestNet elsewhere;
    struct tCase
    {
        const char* pName;
        bool bLocked;
        int iClickAfterRows; // the click comes once this many rows are listed
        int iStopAfterRows;  // and the stop click once this many
    };
    const tCase cases[] = {{"typed segment", false, 1, 3}, {"locked address", true, 2, 5}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.pName);
        tSimProcess sim({"--port", m_net.PortText(), "--count", "3", "--first", m_net.Address(40)});
        ASSERT_TRUE(sim.IsReady());
        const int stored = c.bLocked ? 41 : 40;
        StoreStaticIp(m_net.Port(), m_net.Address(stored), elsewhere.Value(stored));
        const tForm1Controls& ui = Ui();
        if (c.bLocked)
        {
            Form().TcpPage().usPort = m_net.Port();
            if (ui.CheckBox11->isChecked())
                QTest::mouseClick(ui.CheckBox11, Qt::LeftButton);
            const auto segment = m_net.SegmentNumbers();
            const std::string numbers[] = {segment[0], segment[1], segment[2], "41"};
            QLineEdit* const boxes[] = {ui.Edit52, ui.Edit53, ui.Edit54, ui.Edit55};
            for (int i = 0; i < 4; ++i)
                boxes[i]->setText(QString::fromStdString(numbers[i]));
            QTest::mouseClick(ui.CheckBox9, Qt::LeftButton);
            ASSERT_TRUE(ui.CheckBox9->isChecked());
        }
        else
        {
            if (ui.CheckBox9->isChecked())
                QTest::mouseClick(ui.CheckBox9, Qt::LeftButton);
            if (ui.CheckBox11->isChecked())
                QTest::mouseClick(ui.CheckBox11, Qt::LeftButton);
            TypeSegment();
        }
        m_dialogs.shown.clear();

        // The user clicks the first row as soon as the search lists it, then stops the search
        // (or a walk gone astray) a little later.
        bool clicked = false;
        QString boxesAfterClick;
        bool stopped = false;
        const auto start = std::chrono::steady_clock::now();
        QTimer user;
        user.setInterval(1);
        QObject::connect(&user, &QTimer::timeout, [&] {
            const int rows = ui.ListView2->topLevelItemCount();
            if (!clicked && rows >= c.iClickAfterRows)
            {
                clicked = true;
                const QRect row = ui.ListView2->visualItemRect(ui.ListView2->topLevelItem(0));
                QTest::mouseClick(ui.ListView2->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
                boxesAfterClick = ui.Edit52->text() + "." + ui.Edit53->text() + "." + ui.Edit54->text();
            }
            const bool astray = std::chrono::steady_clock::now() - start > std::chrono::seconds(5);
            if (!stopped && (rows >= c.iStopAfterRows || astray) && ui.Button1->text() == QStringLiteral("停止搜索"))
            {
                stopped = true;
                QTest::mouseClick(ui.Button1, Qt::LeftButton);
            }
        });
        user.start();
        QTest::mouseClick(ui.Button1, Qt::LeftButton);
        user.stop();

        ASSERT_TRUE(clicked);
        EXPECT_EQ(boxesAfterClick, QString::fromStdString(elsewhere.Segment()))
            << "the click fills the boxes as always";
        const QStringList probed = ProbedAddresses(Log());
        ASSERT_FALSE(probed.isEmpty());
        for (const QString& address : probed)
            EXPECT_TRUE(c.bLocked ? address == Address(41)
                                  : address.startsWith(QString::fromStdString(m_net.Segment() + ".")))
                << address.toStdString();
        const int found = ui.ListView2->topLevelItemCount();
        if (c.bLocked)
        {
            EXPECT_GE(found, c.iStopAfterRows);
            for (int i = 0; i < found; ++i)
                EXPECT_EQ(ui.ListView2->topLevelItem(i)->text(3), QStringLiteral("KX7L-520网络模块-41")) << i;
        }
        else
        {
            ASSERT_EQ(found, 3);
            EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"搜索到 3 个模块。"});
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(Log().contains(FoundLine(40 + i))) << 40 + i;
        }
        // The boxes show the address the search probed last.
        EXPECT_EQ(ui.Edit52->text() + "." + ui.Edit53->text() + "." + ui.Edit54->text(),
                  QString::fromStdString(m_net.Segment()));
    }
}

TEST_F(tTcpPageTest, AReplyTooShortForARecordIsLoggedAndItsModuleNotListed)
{
    tSimProcess sim({"--port", m_net.PortText(), "--count", "3", "--first", m_net.Address(1), "--fault",
                     m_net.Address(2) + "=length:8"});
    ASSERT_TRUE(sim.IsReady());
    TypeSegment();
    const tForm1Controls& ui = Ui();
    QTimer user;
    user.setInterval(1);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (ui.Edit55->text() == QStringLiteral("5") && ui.Button1->text() == QStringLiteral("停止搜索"))
            QTest::mouseClick(ui.Button1, Qt::LeftButton);
    });
    user.start();
    QTest::mouseClick(ui.Button1, Qt::LeftButton);
    user.stop();

    ASSERT_EQ(ui.ListView2->topLevelItemCount(), 2);
    EXPECT_EQ(ui.ListView2->topLevelItem(0)->text(5), Address(1));
    EXPECT_EQ(ui.ListView2->topLevelItem(1)->text(5), Address(3));
    EXPECT_TRUE(
        Log().contains(QString::fromStdString("2.   IP地址: " + Padded(m_net.Address(2), 22) + ShortReplyText(8, 544))))
        << Log().toStdString();
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"搜索到 2 个模块。"});
}

TEST_F(tTcpPageTest, LockedAddressAndTypedSegmentExcludeEachOther)
{
    const tForm1Controls& ui = Ui();
    QLineEdit* const boxes[] = {ui.Edit52, ui.Edit53, ui.Edit54, ui.Edit55};
    ASSERT_TRUE(ui.Label88->isHidden());

    // "搜索指定网段" with no segment typed asks for one, and takes over the last number.
    ui.Edit55->setText(QStringLiteral("7"));
    QTest::mouseClick(ui.CheckBox11, Qt::LeftButton);
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"请设置待搜索网段！"});
    EXPECT_EQ(ui.Edit55->text(), QStringLiteral("0"));
    EXPECT_FALSE(ui.Edit55->isEnabled());

    // "锁定" probes the address in the boxes as it stands: the boxes freeze and the typed
    // segment is given up, which gives the last box back.
    QTest::mouseClick(ui.CheckBox9, Qt::LeftButton);
    EXPECT_FALSE(ui.Label88->isHidden());
    EXPECT_FALSE(ui.CheckBox11->isChecked());
    EXPECT_TRUE(ui.Edit55->isEnabled());
    for (QLineEdit* box : boxes)
        EXPECT_TRUE(box->isReadOnly()) << box->objectName().toStdString();

    // Back to the typed segment, now with one typed: no question, and the lock is released.
    m_dialogs.shown.clear();
    const auto segment = m_net.SegmentNumbers();
    ui.Edit52->setText(QString::fromStdString(segment[0]));
    ui.Edit53->setText(QString::fromStdString(segment[1]));
    ui.Edit54->setText(QString::fromStdString(segment[2]));
    QTest::mouseClick(ui.CheckBox11, Qt::LeftButton);
    EXPECT_TRUE(m_dialogs.shown.empty());
    EXPECT_FALSE(ui.CheckBox9->isChecked());
    EXPECT_TRUE(ui.Label88->isHidden());
    for (QLineEdit* box : boxes)
        EXPECT_FALSE(box->isReadOnly()) << box->objectName().toStdString();

    QTest::mouseClick(ui.CheckBox11, Qt::LeftButton);
    EXPECT_TRUE(ui.Edit55->isEnabled());
}

TEST_F(tTcpPageTest, LogTextsWithLineBreaksBecomeSeveralLines)
{
    const tForm1Controls& ui = Ui();
    ui.Memo25->clear();
    Form().TcpPage().AddLog("first");
    Form().TcpPage().AddLog(kSearchDoneLog);
    Form().TcpPage().AddLog("after");
    EXPECT_EQ(ui.Memo25->toPlainText(), QStringLiteral("first\n\n-------- 搜索完成 --------\n\nafter"));
}

TEST_F(tTcpPageTest, CredentialBoxesKeepTheTokenWithinItsField)
{
    const tForm1Controls& ui = Ui();
    for (QLineEdit* box : {ui.Edit49, ui.Edit48})
    {
        box->clear();
        QTest::keyClicks(box, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
        EXPECT_EQ(box->text(), QStringLiteral("abcdefghijklmn")) << box->objectName().toStdString();
    }
    EXPECT_EQ(ui.Edit48->echoMode(), QLineEdit::Password);
}

} // namespace
} // namespace kx7l::test
