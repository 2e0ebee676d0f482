// The desktop tool's side of keeping and comparing configurations, on a real main window offscreen
// against kx7l-sim on loopback: "写入后校验" after a TCP write, "导出全部…" and "导出所选…" of the module lists and
// the UDP page's "网卡：" choice with the loopback adapter. The only broadcast is the loopback net's
// own, to a port of the test's block.
#include "app/module_list_export.h"
#include "app/udp_adapter_choice.h"
#include "common/dotted_address.h"
#include "editors/tform2.h"
#include "model/factory_parameters.h"
#include "qt_settings_store.h"
#include "sim/sim_process.h"
#include "support/test_net.h"
#include "tcp/tcp_socket.h"
#include "tform1_fixture.h"
#include "tform2_controls.h"
#include "udp/udp_listener.h"

#include "common/wait_ms.h"

#include <QComboBox>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace kx7l::test {
namespace {

using namespace std::chrono_literals;

class tParamsGuiTest : public tForm1Test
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
        m_editor.reset();
        m_window.reset();
        SetWaitPump({});
        tForm1Test::TearDown();
    }
    TForm1& MakeWindow(const tUdpOptions& udp)
    {
        m_window = std::make_unique<TForm1>(udp);
        m_editor = std::make_unique<TForm2>(*m_window);
        m_window->SetParameterEditor(m_editor.get());
        m_window->show();
        QCoreApplication::processEvents();
        m_dialogs.shown.clear();
        return *m_window;
    }
    TForm1& MakeWindow() { return MakeWindow(TForm1::DefaultUdpOptions()); }
    // The windows' controls, reached by name as any code outside the windows reaches them.
    tForm1Controls Main() { return tForm1Controls(*m_window); }
    tForm2Controls Ed() { return tForm2Controls(*m_editor); }
    tAppState& State() { return m_window->State(); }

    // Lists the factory record at each address on the TCP page as a search would.
    void ListTcpModules(const std::vector<std::uint32_t>& addresses)
    {
        for (std::size_t i = 0; i < addresses.size(); ++i)
        {
            tModuleInfo& module = (*State().g_sTcpModules)[i];
            module.sParameters = g_sParametersFactory;
            module.sParameters.ulStaticIP.Set(addresses[i]);
            BalanceRecordCrc(module.sParameters);
            TForm1::AddModuleRow(Main().ListView2, (*State().g_sTcpModules)[i], i);
        }
        State().g_uiTcpModuleCount = static_cast<unsigned>(addresses.size());
    }

    std::unique_ptr<TForm1> m_window;
    std::unique_ptr<TForm2> m_editor;
};

TEST_F(tParamsGuiTest, VerifyAfterWriteCountsAModuleThatKeptAFieldAndListsWhatItHolds)
{
    const tTestNet net;
    tSimProcess sim({"--port", net.PortText(), "--tcp", net.Address(1), "--tcp", net.Address(2), "--fault",
                     net.Address(2) + "=ignore-write:ucModName"});
    ASSERT_TRUE(sim.IsReady());
    MakeWindow();
    m_window->TcpPage().usPort = net.Port();
    Main().PageControl1->setCurrentWidget(Main().TabSheet2);
    ListTcpModules({net.Value(1), net.Value(2)});
    Main().ListView2->topLevelItem(0)->setSelected(true);
    ASSERT_EQ(State().g_ucAccessMode, 2);
    Main().ListView2->topLevelItem(1)->setSelected(true);
    ASSERT_EQ(Main().ListView2->selectedItems().size(), 2);
    EXPECT_TRUE(Ed().CheckBox8->isEnabled());

    Ed().Edit34->setText(QStringLiteral("校验模块"));
    Ed().CheckBox8->setChecked(true);
    Main().Memo25->clear();
    Ed().Button2->setEnabled(true);
    Ed().Button2->click();

    const QString log = Main().Memo25->toPlainText();
    EXPECT_TRUE(log.contains(QString::fromStdString(net.Address(1) + "            写入后校验：一致")))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains(QString::fromStdString(net.Address(2) + "            写入后校验：不一致：ucModName（模块名称）")))
        << log.toStdString();
    // The module that kept its name is not counted as changed, and the box warns.
    ASSERT_EQ(m_dialogs.shown.size(), 1u);
    EXPECT_EQ(m_dialogs.shown[0].sText, "已修改 1个模块, 校验不一致1个（详见操作记录）");
    EXPECT_EQ(m_dialogs.shown[0].eIcon, tMessageIcon::Warning);
    // Each row shows what its module holds: the new name, and its own where it refused the new one.
    EXPECT_EQ(Main().ListView2->topLevelItem(0)->text(3), QStringLiteral("校验模块"));
    EXPECT_EQ(Main().ListView2->topLevelItem(1)->text(3), QStringLiteral("KX7L-520网络模块-2"));
    // The box keeps its state for the next start.
    EXPECT_EQ(tQtSettingsStore().ReadOr("Editor/VerifyAfterWrite", ""), "1");

    // Off: the write reads nothing back and counts what the modules answered, in a plain box.
    Ed().CheckBox8->setChecked(false);
    Main().Memo25->clear();
    m_dialogs.shown.clear();
    Ed().Button2->setEnabled(true);
    Ed().Button2->click();
    EXPECT_FALSE(Main().Memo25->toPlainText().contains(QStringLiteral("写入后校验")));
    ASSERT_EQ(m_dialogs.shown.size(), 1u);
    EXPECT_EQ(m_dialogs.shown[0].sText.find("校验"), std::string::npos) << m_dialogs.shown[0].sText;
    EXPECT_EQ(m_dialogs.shown[0].eIcon, tMessageIcon::None);
}

TEST_F(tParamsGuiTest, VerifyAfterWriteIsOffForTheUdpPageWhereNothingIsReadBack)
{
    MakeWindow();
    tModuleInfo udpModule;
    udpModule.sParameters = g_sParametersFactory;
    {
        std::lock_guard lock(State().g_mUdpTableLock);
        (*State().g_sUdpModules)[0] = udpModule;
        State().g_uiUdpModuleCount = 1;
    }
    TForm1::AddModuleRow(Main().ListView1, udpModule, 0);
    ListTcpModules({0x7F000001});

    // Whichever way the editor comes to serve a page: a row selected alone, or "全选".
    const struct
    {
        const char* pszHow;
        std::function<void()> select;
        bool bEnabled;
    } cases[] = {
        {"UDP row", [&] { Main().ListView1->topLevelItem(0)->setSelected(true); }, false},
        {"TCP row", [&] { Main().ListView2->topLevelItem(0)->setSelected(true); }, true},
        {"UDP 全选", [&] { Main().CheckBox1->setChecked(true); }, false},
        {"TCP 全选", [&] { Main().CheckBox4->setChecked(true); }, true},
    };
    Ed().CheckBox8->setChecked(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszHow);
        Main().CheckBox1->setChecked(false);
        Main().CheckBox4->setChecked(false);
        Main().ListView1->clearSelection();
        Main().ListView2->clearSelection();
        c.select();
        EXPECT_EQ(Ed().CheckBox8->isEnabled(), c.bEnabled);
        EXPECT_EQ(Ed().CheckBox8->toolTip().contains(QStringLiteral("无法校验")), !c.bEnabled)
            << Ed().CheckBox8->toolTip().toStdString();
    }
    // The tick itself is kept for the next TCP write.
    EXPECT_TRUE(Ed().CheckBox8->isChecked());
}

TEST_F(tParamsGuiTest, ExportOffersAllAndSelectedRowsAndWritesCsvWithAByteOrderMark)
{
    const tTestNet net;
    MakeWindow();
    ListTcpModules({net.Value(91), net.Value(92), net.Value(93)});
    QTreeWidget* list = Main().ListView2;
    EXPECT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);
    // A right click selects the row under it before the menu opens.
    list->topLevelItem(1)->setSelected(true);
    QMenu menu;
    FillModuleListMenu(menu, list);
    QStringList captions;
    for (const QAction* action : menu.actions())
    {
        if (action->isSeparator())
            continue;
        captions << action->text();
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
    ASSERT_EQ(captions,
              (QStringList{QStringLiteral("导出全部…"), QStringLiteral("导出所选…"), QStringLiteral("操作记录…")}));

    const auto readFile = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(file), {}};
    };
    const std::string a = net.Address(91), b = net.Address(92), c = net.Address(93);
    const struct
    {
        int iAction;
        const char* pszName;
        int iRows;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        // "导出全部…" writes every row although one is selected; CSV opens with the byte-order mark.
        {0, "all.csv", 3, {"," + a + ",", "," + b + ",", "," + c + ","}, {}},
        {1, "one.csv", 1, {"," + b + ","}, {a, c}},
        {0, "all.json", 3, {"\"IP\": \"" + a + "\"", "\"IP\": \"" + c + "\""}, {}},
        {1, "one.json", 1, {"\"IP\": \"" + b + "\""}, {a, c}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string path = m_dir.filePath(QString::fromLatin1(c.pszName)).toStdString();
        m_dialogs.picks.push_back(path);
        menu.actions()[c.iAction]->trigger();
        const std::string text = readFile(path);
        const bool csv = std::string_view(c.pszName).ends_with(".csv");
        if (csv)
        {
            ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
            EXPECT_EQ(text.substr(3, text.find("\r\n") - 3),
                      "Item,MAC Address,Serial Number,Name,IP Method,IP,Mask,Gate,Firmware Ver");
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + c.iRows) << text;
        }
        else
            EXPECT_EQ(text.front(), '[') << "no byte-order mark in JSON";
        for (const std::string& want : c.present)
            EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
        for (const std::string& unwanted : c.absent)
            EXPECT_EQ(text.find(unwanted), std::string::npos) << unwanted << "\n" << text;
        EXPECT_NE(m_dialogs.Texts().back().find("已导出 " + std::to_string(c.iRows) + "个模块"), std::string::npos);
    }

    // Nothing selected: only "导出全部…" can be chosen.
    list->clearSelection();
    QMenu none;
    FillModuleListMenu(none, list);
    EXPECT_TRUE(none.actions()[0]->isEnabled());
    EXPECT_FALSE(none.actions()[1]->isEnabled());
}

TEST_F(tParamsGuiTest, TheLoopbackAdapterFindsThreeModulesByABroadcast)
{
    const tTestNet net;
    std::vector<std::unique_ptr<tSimProcess>> sims;
    for (const int n : {94, 95, 96})
    {
        sims.push_back(std::make_unique<tSimProcess>(
            std::vector<std::string>{"--port", net.PortText(0), "--tcp", net.Address(n), "--udp-port", net.PortText(1),
                                     "--udp-bind", net.Address(n)}));
        ASSERT_TRUE(sims.back()->IsReady());
    }
    tUdpOptions options;
    options.sServer.sRemoteIP = "127.0.0.1"; // "全部网卡" here reaches none of the three
    options.sServer.iRemotePort = net.Port(1);
    options.sServer.iLocalPort = net.Port(2);
    options.sBindAddress = "127.0.0.1";
    options.uiSearchWindowMs = 800;
    TForm1& form = MakeWindow(options);
    Main().PageControl1->setCurrentWidget(Main().TabSheet1);
    QComboBox* box = form.UdpAdapterChoice().Box();
    ASSERT_EQ(box->itemText(0), QStringLiteral("全部网卡"));
    const int loopback = box->findText(QStringLiteral("本机回环（虚拟模块）"));
    ASSERT_GT(loopback, 0);

    box->setCurrentIndex(loopback);
    emit box->activated(loopback);
    EXPECT_EQ(State().g_sUdpServer.sRemoteIP, "127.255.255.255"); // test-net: allowed (lo's broadcast)
    EXPECT_EQ(form.UdpListener().BindAddress(), "127.0.0.1");
    EXPECT_EQ(tQtSettingsStore().ReadOr("UdpPage/NetworkAdapter", ""), "lo");

    QTest::mouseClick(Main().Button7, Qt::LeftButton);
    std::set<QString> ips;
    for (int i = 0; i < Main().ListView1->topLevelItemCount(); ++i)
        ips.insert(Main().ListView1->topLevelItem(i)->text(5));
    EXPECT_EQ(ips, (std::set<QString>{QString::fromStdString(net.Address(94)), QString::fromStdString(net.Address(95)),
                                      QString::fromStdString(net.Address(96))}));

    // "全部网卡" puts the window's own destination back.
    box->setCurrentIndex(0);
    emit box->activated(0);
    EXPECT_EQ(State().g_sUdpServer.sRemoteIP, "127.0.0.1");
    EXPECT_TRUE(form.UdpPage().Note().isEmpty());
}

TEST_F(tParamsGuiTest, TheAdapterListIsFilledEachTimeItOpensAndAGoneAdapterSaysSoInOneLine)
{
    const tTestNet net;
    tUdpOptions options = TForm1::DefaultUdpOptions();
    options.uiSearchWindowMs = 300;
    TForm1& form = MakeWindow(options);
    Main().PageControl1->setCurrentWidget(Main().TabSheet1);
    tUdpAdapterChoice& choice = form.UdpAdapterChoice();
    QComboBox* box = choice.Box();
    // The adapters the system has, as the test says: loopback at first.
    std::vector<tNetworkInterface> adapters{{"lo", 0x7F000001, 0x7FFFFFFF, true}};
    choice.SetInterfaceSource([&] { return adapters; });
    ASSERT_EQ(box->count(), 2);

    // An adapter that comes up while the tool runs is there the next time the list opens.
    const std::uint32_t address = *ParseDottedAddress(net.Address(1));
    adapters.push_back({"kx7ltest0", address, address | 0xFF, false});
    box->showPopup();
    box->hidePopup();
    const int index = box->findData(QStringLiteral("kx7ltest0"));
    ASSERT_GT(index, 0) << "the list was not filled anew when it opened";
    EXPECT_EQ(box->itemText(index), QString::fromStdString("kx7ltest0  " + net.Address(1)));
    box->setCurrentIndex(index);
    emit box->activated(index);
    EXPECT_EQ(form.UdpListener().BindAddress(), net.Address(1));
    EXPECT_EQ(State().g_sUdpServer.sRemoteIP, net.Segment() + ".255");

    // It goes away again: the choice stays, marked, and a search says so in one line and sends nothing.
    adapters.pop_back();
    box->showPopup();
    box->hidePopup();
    EXPECT_EQ(box->currentText(), QStringLiteral("kx7ltest0（已不可用）"));
    m_dialogs.shown.clear();
    QTest::mouseClick(Main().Button7, Qt::LeftButton);
    ASSERT_EQ(m_dialogs.shown.size(), 1u);
    const std::string line = m_dialogs.shown[0].sText;
    EXPECT_NE(line.find("kx7ltest0"), std::string::npos) << line;
    EXPECT_NE(line.find("已不可用"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find("防火墙"), std::string::npos) << line;
    EXPECT_EQ(form.UdpPage().Note().toStdString(), line);
    EXPECT_TRUE(Main().Button7->isEnabled());
}

} // namespace
} // namespace kx7l::test
