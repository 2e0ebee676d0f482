// "修  改" of the parameter editor on a real main window offscreen, against kx7l-sim on the test's own
// loopback block: the modules are found through the window's own searches, the records written are
// read back with the real kx7l-cli, and the UDP packets are seen through the virtual modules' event
// lines.
#include "common/dotted_address.h"
#include "tform2_fixture.h"

#include "app/journal_window.h"
#include "common/ansi_text.h"
#include "editors/text_rules.h"
#include "journal/journal_read.h"
#include "model/factory_parameters.h"
#include "model/parameter_texts.h"
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_net.h"
#include "tcp/tcp_socket.h"
#include "udp/udp_listener.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace kx7l::test {
namespace {

using namespace std::chrono_literals;

// A success and a failure line of the TCP log, as the user reads them in Memo25.
QString WriteLog(const std::string& ip, bool ok)
{
    return QString::fromStdString(ip + (ok ? "            修改模块参数成功！" : "            修改模块参数失败！"));
}

int CountLines(const QString& log, const QString& line)
{
    return static_cast<int>(log.split(QLatin1Char('\n')).count(line));
}

// The virtual modules' event lines of one kind, parsed, from line `from` on.
std::vector<nlohmann::json> Events(tSimProcess& sim, const std::string& kind, std::size_t from = 0,
                                   std::chrono::milliseconds wait = 0ms)
{
    std::vector<nlohmann::json> events;
    const std::vector<std::string> lines = sim.Lines(wait);
    for (std::size_t i = from; i < lines.size(); ++i)
    {
        const auto event = nlohmann::json::parse(lines[i], nullptr, false);
        if (!event.is_discarded() && event.value("event", "") == kind)
            events.push_back(event);
    }
    return events;
}

// A window of the tool with its editor, wired as the program entry wires them. Windows made
// without UDP options listen on loopback at a port the system picks (gui_test_main.cpp).
class tForm2WriteTest : public tForm1Test
{
protected:
    void SetUp() override
    {
        tForm1Test::SetUp();
        ProvideWiringPicture();
        SetWaitPump([] { QCoreApplication::processEvents(); });
    }

    void TearDown() override
    {
        m_mainControls.reset();
        m_editorControls.reset();
        m_editor.reset();
        m_window.reset();
        SetWaitPump({});
        tForm1Test::TearDown();
    }

    // On the UDP page when given UDP options, else on the TCP page.
    TForm1& MakeWindow(const tUdpOptions* udp = nullptr)
    {
        m_window = udp ? std::make_unique<TForm1>(*udp) : std::make_unique<TForm1>();
        m_editor = std::make_unique<TForm2>(*m_window);
        m_window->SetParameterEditor(m_editor.get());
        m_window->SetLocalAddressSource([] { return std::vector<std::uint32_t>{0x7F000001}; });
        m_window->show();
        m_mainControls = std::make_unique<tForm1Controls>(*m_window);
        m_editorControls = std::make_unique<tForm2Controls>(*m_editor);
        Main().PageControl1->setCurrentWidget(udp ? Main().TabSheet1 : Main().TabSheet2);
        QCoreApplication::processEvents();
        m_dialogs.shown.clear(); // the start-up's boxes are not the editor's
        return *m_window;
    }

    const tForm1Controls& Main() { return *m_mainControls; }
    const tForm2Controls& Ed() { return *m_editorControls; }
    tAppState& State() { return m_window->State(); }

    void ClickRow(QTreeWidget* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    // The factory record at `address`, listed alone on the TCP page as a search lists it, and its
    // row selected; writes go to the virtual modules on `port`.
    tConfigParameters ListOneTcpModule(std::uint32_t address, std::uint16_t port)
    {
        tConfigParameters module = g_sParametersFactory;
        module.ulStaticIP.Set(address);
        BalanceRecordCrc(module);
        (*State().g_sTcpModules)[0].sParameters = module;
        State().g_uiTcpModuleCount = 1;
        TForm1::AddModuleRow(Main().ListView2, (*State().g_sTcpModules)[0], 0);
        m_window->TcpPage().usPort = port;
        ClickRow(Main().ListView2, 0);
        return module;
    }

    // "修改参数" of the page, returning to the main window the way a user does once the editor is up.
    void OpenEditor(QPushButton* editButton)
    {
        ASSERT_TRUE(editButton->isEnabled());
        QTimer::singleShot(150, m_window.get(), [this] { m_window->activateWindow(); });
        QTest::mouseClick(editButton, Qt::LeftButton);
        ASSERT_TRUE(m_editor->isVisible());
    }

    void ActivateEditor()
    {
        m_editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_editor.get()));
    }

    // Types into a box as a user does: its old text removed, the new one keyed in character by
    // character (key events carrying the text, so Chinese characters type as they would from an
    // input method).
    static void Retype(QLineEdit* box, const QString& text)
    {
        box->clear();
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        ASSERT_EQ(box->text(), text);
    }

    // The static address `dotted` typed into its four boxes.
    void TypeStaticIp(const std::string& dotted)
    {
        const QStringList numbers = QString::fromStdString(dotted).split(QLatin1Char('.'));
        ASSERT_EQ(numbers.size(), 4);
        const tForm2Controls& ui = Ed();
        QLineEdit* const boxes[] = {ui.Edit17, ui.Edit18, ui.Edit19, ui.Edit20};
        for (int i = 0; i < 4; ++i)
            Retype(boxes[i], numbers[i]);
    }

    // The editor's 200 ms step has taken the edits in (check byte balanced, record views told).
    void WaitForEditorStep()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !State().g_bParametersChanged; }, 2000));
    }

    std::unique_ptr<TForm1> m_window;
    std::unique_ptr<TForm2> m_editor; // goes before the window it works on
    std::unique_ptr<tForm1Controls> m_mainControls;
    std::unique_ptr<tForm2Controls> m_editorControls;
};

// ---- TCP ------------------------------------------------------------------------------------

TEST_F(tForm2WriteTest, TwoModulesFoundOverTcpGetTheNewNameAndConsecutiveAddresses)
{
    // Two neighbouring segments: the modules in the first, the addresses they are given running
    // from its .255 into the second.
    const tTestNet net(2);
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(61), "--tcp", net.Address(62)});
    ASSERT_TRUE(sim.IsReady());
    MakeWindow();
    const tForm1Controls& main = Main();

    // The search of the typed segment lists the two virtual modules.
    m_window->TcpPage().usPort = net.Port();
    const auto segment = net.SegmentNumbers();
    Retype(main.Edit52, QString::fromStdString(segment[0]));
    Retype(main.Edit53, QString::fromStdString(segment[1]));
    Retype(main.Edit54, QString::fromStdString(segment[2]));
    QTest::mouseClick(main.CheckBox11, Qt::LeftButton);
    QTest::mouseClick(main.Button1, Qt::LeftButton);
    ASSERT_EQ(m_dialogs.Texts(), std::vector<std::string>{"搜索到 2 个模块。"});
    QTreeWidget* list = main.ListView2;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    m_dialogs.shown.clear();

    // The first module opened in the editor, then both selected.
    ClickRow(list, 0);
    OpenEditor(main.Button4);
    ClickRow(list, 1, Qt::ControlModifier);
    ASSERT_EQ(list->selectedItems().size(), 2);
    ASSERT_TRUE(Ed().CheckBox3->isEnabled());
    ASSERT_TRUE(Ed().Button2->isEnabled());

    // The user names the modules and numbers them from the first segment's .255 on, across the octet.
    const std::string last = net.Segment(0) + ".255", next = net.Segment(1) + ".0";
    ActivateEditor();
    Retype(Ed().Edit34, QStringLiteral("水泵站A"));
    TypeStaticIp(last);
    QTest::mouseClick(Ed().CheckBox3, Qt::LeftButton);
    ASSERT_TRUE(Ed().CheckBox3->isChecked());
    ASSERT_TRUE(Ed().RadioButton3->isChecked()); // both kinds of setting change
    WaitForEditorStep();
    const tParameterBuffer working = State().g_sEditParameters;
    main.Memo25->clear();

    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(Ed().Button2, Qt::LeftButton);
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("GUI write of 2 virtual modules over TCP: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"已修改 2个模块"});
    EXPECT_EQ(m_dialogs.shown[0].sCaption, "系统提示");
    EXPECT_EQ(main.Memo25->toPlainText(),
              WriteLog(net.Address(61), true) + QLatin1Char('\n') + WriteLog(net.Address(62), true));
    // The end step, and the working record as the user left it; what was sent last stays in the
    // selected record for "取  消".
    EXPECT_FALSE(Ed().Button2->isEnabled());
    EXPECT_FALSE(State().g_bParametersChanged);
    EXPECT_TRUE(std::memcmp(&working, &State().g_sEditParameters, sizeof working) == 0);
    EXPECT_EQ(DottedAddress(State().g_sSelectedParameters.sRecord.ulStaticIP.Get()), next);
    EXPECT_EQ(list->selectedItems().size(), 2);

    // What the modules now hold, read back by the command-line tool.
    const std::pair<std::string, std::string> expected[] = {{net.Address(61), last}, {net.Address(62), next}};
    for (const auto& [module, ip] : expected)
    {
        SCOPED_TRACE(module);
        const tProcessResult read =
            RunProcess({BinaryPath("kx7l-cli"), "read", "--ip", module, "--port", net.PortText(), "--json"});
        ASSERT_EQ(read.iExitCode, 0) << read.sErr;
        const auto record = nlohmann::json::parse(read.sOut);
        EXPECT_EQ(record["name"], "水泵站A");
        EXPECT_EQ(record["ip"], ip);
    }
    const auto writes = Events(sim, "write");
    ASSERT_EQ(writes.size(), 2u);
    for (const auto& write : writes)
    {
        EXPECT_EQ(write["select"], 3);
        EXPECT_EQ(write["factory"], 1);
        // The second module's record has an address of its own, and its check byte follows it.
        EXPECT_EQ(write["balanced"], true);
    }

    // The list shows what the modules now hold, and a double-click on a row opens the editor on
    // that: a write from there does not quietly put the old values back.
    for (int row = 0; row < 2; ++row)
    {
        SCOPED_TRACE(row);
        EXPECT_EQ(list->topLevelItem(row)->text(3), QStringLiteral("水泵站A"));
        EXPECT_EQ(list->topLevelItem(row)->text(5).toStdString(), expected[row].second);
        EXPECT_EQ(AnsiToUtf8((*State().g_sTcpModules)[static_cast<std::size_t>(row)].sParameters.ucModName), "水泵站A");
    }
    QTest::mouseClick(main.RadioButton15, Qt::LeftButton); // "双击修改参数"
    ASSERT_TRUE(main.RadioButton15->isChecked());
    const QPoint at = list->visualItemRect(list->topLevelItem(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTimer::singleShot(150, m_window.get(), [this] { m_window->activateWindow(); });
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(Ed().Edit34->text(), QStringLiteral("水泵站A"));
    EXPECT_EQ(Ed().Edit19->text(), QString::fromStdString(net.Segment(1).substr(net.Segment(1).rfind('.') + 1)));
    EXPECT_EQ(Ed().Edit20->text(), QStringLiteral("0"));
}

TEST_F(tForm2WriteTest, ARowClickedWhileTheWriteWaitsChangesNothingThatIsSent)
{
    // The first module answers late: the write waits there with events running.
    const tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(65), "--tcp", net.Address(66), "--fault",
                     net.Address(65) + "=late:300"});
    ASSERT_TRUE(sim.IsReady());
    MakeWindow();
    const tForm1Controls& main = Main();
    QTreeWidget* list = main.ListView2;
    const char* names[] = {"一号站", "二号站"};
    for (std::size_t i = 0; i < 2; ++i)
    {
        tModuleInfo& module = (*State().g_sTcpModules)[i];
        module.sParameters = g_sParametersFactory;
        module.sParameters.ulStaticIP.Set(net.Value(65 + static_cast<int>(i)));
        SetModuleName(module.sParameters, names[i]);
        BalanceRecordCrc(module.sParameters);
        module.ucMAC[5] = static_cast<std::uint8_t>(i + 1);
        TForm1::AddModuleRow(list, (*State().g_sTcpModules)[i], i);
    }
    State().g_uiTcpModuleCount = 2;
    m_window->TcpPage().usPort = net.Port();

    // The first module opened in the editor and renamed, both rows selected.
    ClickRow(list, 0);
    OpenEditor(main.Button4);
    ClickRow(list, 1, Qt::ControlModifier);
    ASSERT_EQ(list->selectedItems().size(), 2);
    ActivateEditor();
    Retype(Ed().Edit34, QStringLiteral("新站名"));
    WaitForEditorStep();
    ASSERT_TRUE(Ed().Button2->isEnabled());

    // While the first module keeps the write waiting, the user clicks the second row alone, which
    // makes its old record the selected one and reloads the open editor from it.
    bool clickedBetweenModules = false;
    QTimer::singleShot(100, m_window.get(), [&] {
        const auto writes = Events(sim, "write");
        clickedBetweenModules =
            m_dialogs.Texts().empty() && writes.size() == 1 && writes[0]["address"] == net.Address(65);
        ClickRow(list, 1);
    });
    QTest::mouseClick(Ed().Button2, Qt::LeftButton);
    ASSERT_TRUE(clickedBetweenModules);
    ASSERT_EQ(list->selectedItems().size(), 1);

    // Both modules received the record as it was at the click on "修  改".
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"已修改 2个模块"});
    const auto writes = Events(sim, "write", 0, 100ms);
    ASSERT_EQ(writes.size(), 2u);
    for (const auto& write : writes)
        EXPECT_EQ(write["name"], "新站名") << write.dump();
    // The row clicked stays the selected one, with what its module holds now.
    EXPECT_EQ(AnsiToUtf8(State().g_sSelectedParameters.sRecord.ucModName), "新站名");
    EXPECT_EQ(Ed().Edit34->text(), QStringLiteral("新站名"));
    EXPECT_EQ(list->topLevelItem(1)->text(3), QStringLiteral("新站名"));
}

TEST_F(tForm2WriteTest, AWriteGoesIntoTheJournalWithWhatTheListHeldAndShowsInItsWindow)
{
    tTestNet net;
    tTempFolder folder("kx7l-gui-journal");
    const std::string journal = folder.Path("journal.jsonl");
    const char* const before = std::getenv("KX7L_JOURNAL_FILE");
    const std::string journalBefore = before ? before : "";
    ::setenv("KX7L_JOURNAL_FILE", journal.c_str(), 1);
    tSimProcess sim({"--port", net.PortText(0), "--tcp", net.Address(10)});
    ASSERT_TRUE(sim.IsReady());
    MakeWindow();
    ListOneTcpModule(*ParseDottedAddress(net.Address(10)), net.Port(0));
    OpenEditor(Main().Button4);
    ActivateEditor();
    Retype(Ed().Edit34, QStringLiteral("泵站B"));
    WaitForEditorStep();
    QTest::mouseClick(Ed().Button2, Qt::LeftButton);
    ASSERT_EQ(m_dialogs.Texts(), std::vector<std::string>{"已修改 1个模块"});

    const tJournalRead read = ReadJournal(journal);
    ASSERT_EQ(read.entries.size(), 1u);
    const tJournalEntry& entry = read.entries[0];
    EXPECT_EQ(entry.sOperation, "write");
    EXPECT_EQ(entry.sChannel, "tcp");
    EXPECT_EQ(entry.sAddress, net.Address(10));
    EXPECT_EQ(entry.sOutcome, "ok");
    // The old value is the one the list showed; nothing else of the record changed.
    EXPECT_EQ(JournalChangesText(entry), "ucModName: KX7L-520网络模块 → 泵站B");

    // "操作记录…" shows the same line, newest first, and says what it could not read.
    folder.File("journal.jsonl", ReadFileText(journal) + "not an entry\n");
    tJournalWindow* window = ShowJournalWindow();
    ASSERT_NE(window, nullptr);
    QTreeWidget* rows = window->List();
    ASSERT_EQ(rows->topLevelItemCount(), 1);
    EXPECT_EQ(rows->topLevelItem(0)->text(5).toStdString(), net.Address(10));
    EXPECT_EQ(rows->topLevelItem(0)->text(6), QStringLiteral("ok"));
    EXPECT_EQ(rows->topLevelItem(0)->text(7), QStringLiteral("ucModName: KX7L-520网络模块 → 泵站B"));
    EXPECT_TRUE(
        window->findChild<QLabel*>(QStringLiteral("JournalNote"))->text().contains(QStringLiteral("1 行无法识别")));
    window->findChild<QLineEdit*>(QStringLiteral("JournalFilter"))->setText(QStringLiteral("10.9.9.9"));
    EXPECT_TRUE(rows->topLevelItem(0)->isHidden());
    window->close();
    if (journalBefore.empty())
        ::unsetenv("KX7L_JOURNAL_FILE");
    else
        ::setenv("KX7L_JOURNAL_FILE", journalBefore.c_str(), 1);
}

TEST_F(tForm2WriteTest, AtStartTheEditorOpenedFromTheTcpPageSaysNothingIsSelected)
{
    // No row has been selected on either page yet.
    MakeWindow();
    ASSERT_EQ(State().g_ucAccessMode, 0);
    OpenEditor(Main().Button4);
    ActivateEditor();
    ASSERT_TRUE(Ed().Button2->isEnabled());
    const QString log = Main().Memo25->toPlainText();
    QTest::mouseClick(Ed().Button2, Qt::LeftButton);
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"未选中模块"});
    EXPECT_EQ(Main().Memo25->toPlainText(), log);
}

TEST_F(tForm2WriteTest, AFailedWriteToTheOnlySelectedModuleIsCountedAndASecondClickMeanwhileIsIgnored)
{
    const tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(63)});
    ASSERT_TRUE(sim.IsReady());
    MakeWindow();
    ListOneTcpModule(net.Value(63), net.Port());
    Main().Edit48->setText(QStringLiteral("wrong")); // the module refuses the token
    Main().Memo25->clear();
    Ed().Button2->setEnabled(true);

    // The write waits for the module with events running; a click on "修  改" meanwhile.
    bool clickedDuringWrite = false;
    QTimer::singleShot(20, m_editor.get(), [&] {
        clickedDuringWrite = m_dialogs.Texts().empty();
        QTest::mouseClick(Ed().Button2, Qt::LeftButton);
    });
    QTest::mouseClick(Ed().Button2, Qt::LeftButton);
    QTest::qWait(50);
    ASSERT_TRUE(clickedDuringWrite);

    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"已修改 0个模块, 失败1个"});
    const QString log = Main().Memo25->toPlainText();
    EXPECT_EQ(CountLines(log, WriteLog(net.Address(63), false)), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("成功")));
    EXPECT_TRUE(log.endsWith(WriteLog(net.Address(63), false)));
    EXPECT_FALSE(Ed().Button2->isEnabled());
    const auto requests = Events(sim, "request", 0, 100ms);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["command"], 0x20);
    EXPECT_EQ(requests[0]["authorized"], false);
}

TEST_F(tForm2WriteTest, AClickRightAfterAnEditSendsTheCheckByteBalanced)
{
    // The click comes before the editor's 200 ms step has balanced the check byte for the edit.
    const tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(64)});
    ASSERT_TRUE(sim.IsReady());
    MakeWindow();
    const tConfigParameters module = ListOneTcpModule(net.Value(64), net.Port());
    State().g_sEditParameters = MakeParameterBuffer(module);
    m_editor->LoadParametersToEditor(State().g_sEditParameters);
    m_editor->show();
    ActivateEditor();
    WaitForEditorStep();
    // From here on the step must not run before the click: the editor stays out of focus.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));

    Retype(Ed().Edit34, QStringLiteral("pump-7"));
    ASSERT_TRUE(State().g_bParametersChanged);
    Ed().Button2->setEnabled(true);
    QTest::mouseClick(Ed().Button2, Qt::LeftButton);

    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"已修改 1个模块"});
    const auto writes = Events(sim, "write", 0, 100ms);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["name"], "pump-7");
    EXPECT_EQ(writes[0]["balanced"], true);
}

TEST_F(tForm2WriteTest, NothingSelectedSaysSoAndLeavesTheButtonAsItWas)
{
    MakeWindow();
    for (std::size_t i = 0; i < 2; ++i)
    {
        TForm1::AddModuleRow(Main().ListView1, (*State().g_sUdpModules)[i], i);
        TForm1::AddModuleRow(Main().ListView2, (*State().g_sTcpModules)[i], i);
    }
    const struct
    {
        std::uint8_t ucMode;
        bool bButtonBefore;
    } cases[] = {{0, true}, {0, false}, {1, true}, {1, false}, {2, true}, {2, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.ucMode) << ", button " << c.bButtonBefore);
        State().g_ucAccessMode = c.ucMode;
        Ed().Button2->setEnabled(c.bButtonBefore);
        Main().Memo25->clear();
        m_dialogs.shown.clear();
        m_editor->Button2Click();
        EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"未选中模块"});
        EXPECT_EQ(Ed().Button2->isEnabled(), c.bButtonBefore);
        EXPECT_TRUE(Main().Memo25->toPlainText().isEmpty());
    }

    // An editor of its own (no main window) has no modules to write to.
    m_dialogs.shown.clear();
    TForm2 alone;
    alone.Button2Click();
    EXPECT_TRUE(m_dialogs.shown.empty());
}

// ---- UDP ------------------------------------------------------------------------------------

TEST_F(tForm2WriteTest, UdpWritesOnePacketForAllOrOnePerSelectedModuleWithItsMacAndAddress)
{
    // The ports, and the addresses written into the records: from the first segment's .254 on,
    // into the second. Nothing listens at those; they are values the modules store.
    const tTestNet net(2);
    const std::string first = net.Segment(0) + ".254", second = net.Segment(0) + ".255", third = net.Segment(1) + ".0";
    tSimProcess sim({"--udp-port", net.PortText(0), "--udp-count", "3"});
    ASSERT_TRUE(sim.IsReady());
    tUdpOptions udp;
    udp.sServer.sRemoteIP = "127.0.0.1";
    udp.sServer.iRemotePort = net.Port(0);
    udp.sServer.iLocalPort = net.Port(1);
    udp.sBindAddress = "127.0.0.1";
    udp.uiSearchWindowMs = 300;

    struct tCase
    {
        const char* pName;
        bool bSelectAllBox; // "全选" on the page, else Ctrl-clicks on `rows`
        std::vector<int> rows;
        bool bAutoIncrement;
        bool bFactory;
        // Expected: one packet for every module, or one per row in `rows` with these addresses.
        bool bOnePacket;
        std::vector<std::string> addresses;
    };
    const tCase cases[] = {
        {"all by the box", true, {0, 1, 2}, false, false, true, {}},
        {"all, counting up", false, {0, 1, 2}, true, false, false, {first, second, third}},
        {"two of three, factory", false, {0, 2}, false, true, false, {first, first}},
        {"two of three, counting up", false, {2, 0}, true, false, false, {first, second}},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n)
    {
        const tCase& c = cases[n];
        SCOPED_TRACE(c.pName);
        // A fresh window and fresh modules' search for every case, as a user would start.
        m_mainControls.reset();
        m_editorControls.reset();
        m_editor.reset();
        m_window.reset();
        MakeWindow(&udp);
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->UdpListener().IsActive(); }, 2000));
        QTreeWidget* list = Main().ListView1;
        QTest::mouseClick(Main().Button7, Qt::LeftButton);
        ASSERT_EQ(list->topLevelItemCount(), 3);

        ClickRow(list, 0);
        ASSERT_EQ(State().g_ucAccessMode, 1);
        OpenEditor(Main().Button8);
        if (c.bSelectAllBox)
            QTest::mouseClick(Main().CheckBox1, Qt::LeftButton);
        else
        {
            ClickRow(list, c.rows[0]);
            for (std::size_t i = 1; i < c.rows.size(); ++i)
                ClickRow(list, c.rows[i], Qt::ControlModifier);
        }
        ASSERT_EQ(list->selectedItems().size(), static_cast<qsizetype>(c.rows.size()));

        ActivateEditor();
        // A name of its own for every case, so modules left out keep an earlier one.
        Retype(Ed().Edit34, QStringLiteral("泵站%1").arg(n + 1));
        TypeStaticIp(first);
        if (c.bAutoIncrement)
            QTest::mouseClick(Ed().CheckBox3, Qt::LeftButton);
        if (c.bFactory)
            QTest::mouseClick(Ed().CheckBox4, Qt::LeftButton);
        ASSERT_EQ(Ed().CheckBox3->isChecked(), c.bAutoIncrement);
        WaitForEditorStep();
        const QString name = Ed().Edit34->text();

        // The MAC texts of the rows, as the list shows them.
        std::vector<std::string> macs;
        for (int row = 0; row < 3; ++row)
            macs.push_back(list->topLevelItem(row)->text(1).toStdString());
        const std::size_t before = sim.Lines().size();
        m_dialogs.shown.clear();
        QTest::mouseClick(Ed().Button2, Qt::LeftButton);
        EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"已修改 " + std::to_string(c.rows.size()) + "个模块"});
        EXPECT_FALSE(Ed().Button2->isEnabled());

        // What the modules received: nothing more arrives after a quiet 300 ms.
        const std::size_t packets = c.bOnePacket ? 1 : c.rows.size();
        std::vector<nlohmann::json> writes;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (writes = Events(sim, "udp-write", before)).size() >= packets; }, 2000));
        writes = Events(sim, "udp-write", before, 300ms);
        ASSERT_EQ(writes.size(), packets);
        for (std::size_t i = 0; i < packets; ++i)
        {
            const auto& w = writes[i];
            EXPECT_EQ(w["from"], "127.0.0.1:" + net.PortText(1));
            EXPECT_EQ(w["select"], 3);
            EXPECT_EQ(w["factory"], c.bFactory ? 2 : 1);
            EXPECT_EQ(w["applied"], true);
            EXPECT_EQ(w["balanced"], true);
            if (c.bOnePacket)
            {
                EXPECT_EQ(w["mode"], 2);
                EXPECT_EQ(w["mac"], "00-00-00-00-00-00");
                EXPECT_EQ(w["modules"], 3);
            }
            else
            {
                // Packets go out in list order, whatever order the rows were clicked in.
                std::vector<int> order = c.rows;
                std::sort(order.begin(), order.end());
                EXPECT_EQ(w["mode"], 1);
                EXPECT_EQ(w["mac"], macs[static_cast<std::size_t>(order[i])]);
                EXPECT_EQ(w["modules"], 1);
            }
        }

        // The list already shows what was sent, before any new search.
        std::vector<int> sentTo = c.rows;
        std::sort(sentTo.begin(), sentTo.end());
        for (int row = 0; row < 3; ++row)
        {
            SCOPED_TRACE(testing::Message() << "row " << row << " before a new search");
            const auto written = std::find(sentTo.begin(), sentTo.end(), row);
            EXPECT_EQ(list->topLevelItem(row)->text(3) == name, written != sentTo.end());
            if (written != sentTo.end())
            {
                EXPECT_EQ(list->topLevelItem(row)->text(5).toStdString(),
                          c.bOnePacket ? first : c.addresses[static_cast<std::size_t>(written - sentTo.begin())]);
            }
        }

        // A new search shows what each module holds now: the written ones with the name and their
        // address, the others as they were.
        m_dialogs.shown.clear();
        if (Main().CheckBox1->isChecked())
            QTest::mouseClick(Main().CheckBox1, Qt::LeftButton);
        QTest::mouseClick(Main().Button7, Qt::LeftButton);
        ASSERT_EQ(list->topLevelItemCount(), 3);
        std::vector<int> order = c.rows;
        std::sort(order.begin(), order.end());
        for (int row = 0; row < 3; ++row)
        {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            const auto mac = std::find(macs.begin(), macs.end(), item->text(1).toStdString());
            ASSERT_NE(mac, macs.end());
            const int was = static_cast<int>(mac - macs.begin());
            const auto written = std::find(order.begin(), order.end(), was);
            SCOPED_TRACE(testing::Message() << "module of row " << was);
            if (written == order.end())
            {
                EXPECT_NE(item->text(3), name);
                continue;
            }
            EXPECT_EQ(item->text(3), name);
            if (!c.bOnePacket)
                EXPECT_EQ(item->text(5).toStdString(), c.addresses[static_cast<std::size_t>(written - order.begin())]);
            else
                EXPECT_EQ(item->text(5).toStdString(), first);
        }
    }
}

} // namespace
} // namespace kx7l::test
