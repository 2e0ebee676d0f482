// The desktop tool's side of keeping and comparing configurations, on a real main window offscreen
// against kx7l-sim on loopback: "写入后校验" after a TCP write, "导出列表…" of the module lists and
// the UDP page's "网卡：" choice with the loopback adapter. Ports 23581..23589 (TCP) and
// 23592..23599 (UDP) belong to this file; the only broadcast is the loopback net's 127.255.255.255.
#include "app/module_list_export.h"
#include "app/udp_adapter_choice.h"
#include "editors/tform2.h"
#include "model/factory_parameters.h"
#include "qt_settings_store.h"
#include "sim/sim_process.h"
#include "tform1_fixture.h"
#include "udp/udp_listener.h"
#include "ui_tform2.h"

#include "common/wait_ms.h"

#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include <fstream>
#include <set>
#include <string>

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
    Ui::TForm1& Main() { return *m_window->ui(); }
    Ui::TForm2& Ed() { return *m_editor->ui(); }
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
            TForm1::AddModuleRow(Main().ListView2, *State().g_sTcpModules, i);
        }
        State().g_uiTcpModuleCount = static_cast<unsigned>(addresses.size());
    }

    std::unique_ptr<TForm1> m_window;
    std::unique_ptr<TForm2> m_editor;
};

TEST_F(tParamsGuiTest, VerifyAfterWriteLogsEachModuleAndNamesTheFieldAModuleKept)
{
    tSimProcess sim({"--port", "23581", "--tcp", Loopback(91), "--tcp", Loopback(92), "--fault",
                     Loopback(92) + "=ignore-write:ucModName"});
    ASSERT_TRUE(sim.IsReady());
    MakeWindow();
    m_window->TcpPage().usPort = 23581;
    Main().PageControl1->setCurrentWidget(Main().TabSheet2);
    ListTcpModules({0x7F00005B, 0x7F00005C});
    Main().ListView2->topLevelItem(0)->setSelected(true);
    State().g_ucAccessMode = 2;
    State().g_sEditParameters = MakeParameterBuffer((*State().g_sTcpModules)[0].sParameters);
    m_editor->LoadParametersToEditor(State().g_sEditParameters);
    Main().ListView2->topLevelItem(1)->setSelected(true);
    ASSERT_EQ(Main().ListView2->selectedItems().size(), 2);

    Ed().Edit34->setText(QStringLiteral("校验模块"));
    Ed().CheckBox8->setChecked(true);
    Main().Memo25->clear();
    Ed().Button2->setEnabled(true);
    Ed().Button2->click();

    const QString log = Main().Memo25->toPlainText();
    EXPECT_TRUE(log.contains(QString::fromStdString(Loopback(91) + "            写入后校验：一致")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromStdString(Loopback(92) + "            写入后校验：不一致：ucModName")))
        << log.toStdString();
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"已修改 2个模块"});
    // The box keeps its state for the next start.
    EXPECT_EQ(tQtSettingsStore().ReadOr("Editor/VerifyAfterWrite", ""), "1");

    // Off: the write reads nothing back.
    Ed().CheckBox8->setChecked(false);
    Main().Memo25->clear();
    Ed().Button2->setEnabled(true);
    Ed().Button2->click();
    EXPECT_FALSE(Main().Memo25->toPlainText().contains(QStringLiteral("写入后校验"))) << log.toStdString();
}

TEST_F(tParamsGuiTest, ExportWritesTheSelectedRowsOrAllAsCsvOrJson)
{
    MakeWindow();
    ListTcpModules({0x7F00005B, 0x7F00005C, 0x7F00005D});
    QTreeWidget* list = Main().ListView2;
    EXPECT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);
    const std::string csvPath = m_dir.filePath(QStringLiteral("all.csv")).toStdString();
    m_dialogs.picks.push_back(csvPath);
    ExportModuleList(list);
    std::ifstream csv(csvPath, std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(csv), {}};
    EXPECT_EQ(all.substr(0, all.find("\r\n")),
              "Item,MAC Address,Serial Number,Name,IP Method,IP,Mask,Gate,Firmware Ver");
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4) << all;
    EXPECT_NE(all.find(",127.0.0.93,"), std::string::npos) << all;
    EXPECT_NE(m_dialogs.Texts().back().find("已导出 3个模块"), std::string::npos);

    list->topLevelItem(1)->setSelected(true);
    const std::string jsonPath = m_dir.filePath(QStringLiteral("one.json")).toStdString();
    m_dialogs.picks.push_back(jsonPath);
    ExportModuleList(list);
    std::ifstream json(jsonPath);
    const std::string one{std::istreambuf_iterator<char>(json), {}};
    EXPECT_EQ(one.front(), '[');
    EXPECT_NE(one.find("\"IP\": \"127.0.0.92\""), std::string::npos) << one;
    EXPECT_EQ(one.find("127.0.0.91"), std::string::npos) << one;
}

TEST_F(tParamsGuiTest, TheLoopbackAdapterFindsThreeModulesByABroadcast)
{
    std::vector<std::unique_ptr<tSimProcess>> sims;
    for (const int n : {94, 95, 96})
    {
        sims.push_back(std::make_unique<tSimProcess>(std::vector<std::string>{
            "--port", "23582", "--tcp", Loopback(n), "--udp-port", "23592", "--udp-bind", Loopback(n)}));
        ASSERT_TRUE(sims.back()->IsReady());
    }
    tUdpOptions options;
    options.sServer.sRemoteIP = "127.0.0.1"; // "全部网卡" here reaches none of the three
    options.sServer.iRemotePort = 23592;
    options.sServer.iLocalPort = 23593;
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
    EXPECT_EQ(State().g_sUdpServer.sRemoteIP, "127.255.255.255");
    EXPECT_EQ(form.UdpListener().BindAddress(), "127.0.0.1");
    EXPECT_EQ(tQtSettingsStore().ReadOr("UdpPage/NetworkAdapter", ""), "lo");

    QTest::mouseClick(Main().Button7, Qt::LeftButton);
    std::set<QString> ips;
    for (int i = 0; i < Main().ListView1->topLevelItemCount(); ++i)
        ips.insert(Main().ListView1->topLevelItem(i)->text(5));
    EXPECT_EQ(ips, (std::set<QString>{QStringLiteral("127.0.0.94"), QStringLiteral("127.0.0.95"),
                                      QStringLiteral("127.0.0.96")}));

    // "全部网卡" puts the window's own destination back.
    box->setCurrentIndex(0);
    emit box->activated(0);
    EXPECT_EQ(State().g_sUdpServer.sRemoteIP, "127.0.0.1");
    EXPECT_TRUE(form.UdpPage().Note().isEmpty());
}

} // namespace
} // namespace kx7l::test
