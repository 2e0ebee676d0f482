// The UDP page's search on a real window offscreen against kx7l-sim. Every window here listens on
// 127.0.0.1 and sends to 127.0.0.1 only, with ports given before its listener binds; the collection
// window is shortened to 300 ms. The ports are the test's own: the modules' first, the window's
// listening port the second.
#include "common/dotted_address.h"
#include "tform1_fixture.h"

#include "app/status_bar.h"
#include "common/wait_ms.h"
#include "editors/tform2.h"
#include "model/factory_parameters.h"
#include "model/parameter_texts.h"
#include "sim/sim_process.h"
#include "support/test_net.h"
#include "udp/codec.h"
#include "udp/udp_listener.h"
#include "udp/udp_reply_store.h"
#include "udp/udp_search.h"
#include "udp_server.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace kx7l::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kWindowMs = 300;

// What the user would have seen, and on which thread it was asked for: a box shown from the
// listener thread would be a fault even when its text is right.
class tThreadRecordingDialogs final : public tDialogSeam
{
public:
    struct tShown
    {
        std::string sCaption;
        std::string sText;
        tMessageIcon eIcon;
        std::thread::id thread;
    };

    tThreadRecordingDialogs() { InstallDialogs(this); }
    ~tThreadRecordingDialogs() override { InstallDialogs(nullptr); }

    void ShowMessage(const std::string& caption, const std::string& text, tMessageIcon icon) override
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back({caption, text, icon, std::this_thread::get_id()});
    }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> PickOpenFile(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    bool OpenUrl(const std::string&) override { return true; }

    std::vector<tShown> Shown()
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_shown.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<tShown> m_shown;
};

// A UDP socket of the test's own on 127.0.0.1 (port 0: the system picks).
class tUdpSocket
{
public:
    explicit tUdpSocket(std::uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    ~tUdpSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    tUdpSocket(const tUdpSocket&) = delete;
    tUdpSocket& operator=(const tUdpSocket&) = delete;

    bool IsBound() const { return m_bound; }

    // Sends a datagram of `bytes` bytes that is no reply.
    bool SendNoise(std::uint16_t port, std::size_t bytes) { return Send(port, std::vector<std::uint8_t>(bytes, 0x5A)); }

    // Sends a module's search reply (the factory record unless told, MAC ending in `n`).
    bool SendReply(std::uint16_t port, std::uint8_t n, const tConfigParameters& record = g_sParametersFactory)
    {
        const std::array<std::uint8_t, 6> mac{0x02, 0x4B, 0x37, 0x4C, 0x00, n};
        const std::array<std::uint8_t, 12> serial{};
        std::vector<std::uint8_t> datagram(kUdpPacketBufferSize);
        datagram.resize(static_cast<std::size_t>(UdpMakeSearchReply(mac, serial, 100, record.Bytes(), datagram)));
        return Send(port, datagram);
    }

private:
    bool Send(std::uint16_t port, const std::vector<std::uint8_t>& datagram)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(datagram.size());
    }

    int m_fd = -1;
    bool m_bound = false;
};

tUdpOptions LoopbackOptions(const tTestNet& net)
{
    tUdpOptions options;
    options.sServer.sRemoteIP = "127.0.0.1";
    options.sServer.iRemotePort = net.Port(0);
    options.sServer.iLocalPort = net.Port(1);
    options.sBindAddress = "127.0.0.1";
    options.uiSearchWindowMs = kWindowMs;
    return options;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class tUdpPageTest : public tForm1Test
{
protected:
    void SetUp() override
    {
        tForm1Test::SetUp();
        SetWaitPump([] { QCoreApplication::processEvents(); });
    }

    void TearDown() override
    {
        m_controls.reset();
        m_editor.reset();
        m_window.reset();
        SetWaitPump({});
        tForm1Test::TearDown();
    }

    // The window the tool would show, made with `options`, on its UDP page.
    TForm1& MakeWindow(const tUdpOptions& options)
    {
        m_window = std::make_unique<TForm1>(options);
        // The editor works on the window's shared state, as the tool wires it.
        m_editor = std::make_unique<TForm2>(*m_window);
        m_window->SetParameterEditor(m_editor.get());
        m_window->show();
        m_controls = std::make_unique<tForm1Controls>(*m_window);
        m_controls->PageControl1->setCurrentWidget(m_controls->TabSheet1);
        QCoreApplication::processEvents();
        m_seen.Clear(); // the start-up's own boxes (the missing wiring picture) are not this page's
        return *m_window;
    }

    const tForm1Controls& Controls() { return *m_controls; }

    std::vector<std::vector<std::string>> Rows()
    {
        std::vector<std::vector<std::string>> rows;
        QTreeWidget* list = Controls().ListView1;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
        {
            std::vector<std::string> cells;
            for (int c = 0; c < list->columnCount(); ++c)
                cells.push_back(list->topLevelItem(r)->text(c).toStdString());
            rows.push_back(cells);
        }
        return rows;
    }

    tThreadRecordingDialogs m_seen;
    std::unique_ptr<TForm1> m_window;
    std::unique_ptr<TForm2> m_editor; // goes before the window it works on
    std::unique_ptr<tForm1Controls> m_controls;
    tTestNet m_net;
};

TEST_F(tUdpPageTest, SearchListsTheAnsweringModulesAndASelectedRowBecomesTheRecordOfTheUdpPage)
{
    // Three virtual modules on the UDP side; the third has its UDP setting disabled and stays silent.
    tSimProcess sim({"--udp-port", m_net.PortText(0), "--udp-count", "3", "--udp-off", "3"});
    ASSERT_TRUE(sim.IsReady());
    TForm1& form = MakeWindow(LoopbackOptions(m_net));
    ASSERT_TRUE(form.UdpListener().IsActive() || form.UdpListener().IsStarting());
    EXPECT_TRUE(form.UdpPage().Note().isEmpty());

    // While the window collects, "搜  索" and "修改参数" are off so the search cannot start twice.
    bool button7DuringWindow = true;
    bool button8DuringWindow = true;
    QTimer::singleShot(kWindowMs / 2, [&] {
        button7DuringWindow = Controls().Button7->isEnabled();
        button8DuringWindow = Controls().Button8->isEnabled();
    });
    QTest::mouseClick(Controls().Button7, Qt::LeftButton);
    EXPECT_FALSE(button7DuringWindow);
    EXPECT_FALSE(button8DuringWindow);
    EXPECT_TRUE(Controls().Button7->isEnabled());
    EXPECT_TRUE(m_seen.Shown().empty());

    // The rows are those of the modules that answered, in the nine columns of the list.
    std::map<std::string, tModuleRowTexts> expected;
    for (std::size_t i = 0; i < 2; ++i)
    {
        const tModuleInfo module = sim::MakeUdpOnlyModule(i, i, kFactoryUserName, kFactoryPassword).sInfo;
        const tModuleRowTexts texts = ModuleRowTexts(module, 0);
        expected[texts.sIp] = texts;
    }
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        ASSERT_EQ(rows[r].size(), 9u);
        const auto it = expected.find(rows[r][5]);
        ASSERT_NE(it, expected.end()) << rows[r][5];
        const auto cells = it->second.Cells();
        std::vector<std::string> want(cells.begin(), cells.end());
        want[0] = std::to_string(r + 1);
        EXPECT_EQ(rows[r], want);
        EXPECT_EQ(rows[r][6], "255.255.255.0");
        EXPECT_EQ(rows[r][4], "STATIC");
    }
    EXPECT_EQ(Controls().StatusBar2->PanelText(6), QStringLiteral("未选中模块"));
    // The request came from the window's listening port, and each reply got its 2-byte answer.
    const std::string from = R"("from":"127.0.0.1:)" + m_net.PortText(1) + "\"";
    EXPECT_TRUE(sim.WaitForLine(from + R"(,"mode":2,"replies":2,"silent":1)", 1s));
    EXPECT_TRUE(sim.WaitForLine(R"("event":"udp-ignored",)" + from + R"(,"bytes":2)", 1s));

    // Selecting the second row makes its record the one the editor and the record views work on.
    tAppState& state = form.State();
    state.g_ucAccessMode = 2;
    QTreeWidget* list = Controls().ListView1;
    const QRect second = list->visualItemRect(list->topLevelItem(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(state.g_ucAccessMode, 1);
    const tModuleInfo& stored = (*state.g_sUdpModules)[1];
    EXPECT_EQ(std::memcmp(state.g_sSelectedParameters.Bytes().data(), &stored.sParameters, kRecordSize), 0);
    EXPECT_EQ(std::memcmp(state.g_sEditParameters.Bytes().data(), &stored.sParameters, kRecordSize), 0);
    EXPECT_EQ(DottedAddress(state.g_sSelectedParameters.sRecord.ulStaticIP.Get()), rows[1][5]);
    EXPECT_EQ(Controls().StatusBar2->PanelText(7), QStringLiteral("当前参数为第2个"));
    EXPECT_EQ(Controls().StatusBar2->PanelText(6), QStringLiteral("已选中模块：第2个"));
    EXPECT_TRUE(Controls().Button8->isEnabled());
    EXPECT_EQ(m_editor->windowTitle(), QStringLiteral("修改参数 - UDP方式"));

    // A second search starts from nothing: the selection and the old rows go.
    QTest::mouseClick(Controls().Button7, Qt::LeftButton);
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_TRUE(m_seen.Shown().empty());
}

TEST_F(tUdpPageTest, NothingAnsweringShowsTheFirewallHintAndGarbageIsNoRowButALine)
{
    tSimProcess sim({"--udp-port", m_net.PortText(0), "--udp-count", "1", "--udp-off", "1"});
    ASSERT_TRUE(sim.IsReady());
    MakeWindow(LoopbackOptions(m_net));
    // Mid-window, twenty datagrams that are no reply reach the port.
    tUdpSocket stranger;
    QTimer::singleShot(kWindowMs / 3, [&] {
        for (std::size_t i = 0; i < 20; ++i)
            stranger.SendNoise(m_net.Port(1), 10 + i * 40);
    });
    QTest::mouseClick(Controls().Button7, Qt::LeftButton);

    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(m_window->UdpPage().Note().toStdString(), UdpDroppedText(20));
    EXPECT_TRUE(m_window->UdpPage().NoteLabel()->isVisible());
    const auto shown = m_seen.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].sCaption, "系统提示");
    EXPECT_EQ(shown[0].sText, kUdpNotFoundText);
    EXPECT_EQ(shown[0].eIcon, tMessageIcon::Information);
    EXPECT_TRUE(Controls().Button7->isEnabled());
    // The request did reach the module: the silence is the module's, not the window's.
    EXPECT_TRUE(
        sim.WaitForLine(R"("from":"127.0.0.1:)" + m_net.PortText(1) + R"(","mode":2,"replies":0,"silent":1)", 1s));

    // The next search starts without the old line, and a quiet one leaves none.
    QTest::mouseClick(Controls().Button7, Qt::LeftButton);
    EXPECT_TRUE(m_window->UdpPage().Note().isEmpty());
}

TEST_F(tUdpPageTest, AModuleNameWithControlCharactersShowsThemEscapedInItsRow)
{
    MakeWindow(LoopbackOptions(m_net));
    tConfigParameters record = g_sParametersFactory;
    const std::string name = "\x1B[2Jline\r\nforged\x07";
    std::fill(std::begin(record.ucModName), std::end(record.ucModName), 0);
    std::copy(name.begin(), name.end(), record.ucModName);
    tUdpSocket module;
    QTimer::singleShot(kWindowMs / 3, [&] { module.SendReply(m_net.Port(1), 5, record); });
    QTest::mouseClick(Controls().Button7, Qt::LeftButton);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0][3], "\\x1B[2Jline\\x0D\\x0Aforged\\x07");
    EXPECT_EQ(Rows()[0][1], "02-4B-37-4C-00-05");
}

TEST_F(tUdpPageTest, TableFullMessageIsShownOnTheUiThreadOncePerSearch)
{
    TForm1& form = MakeWindow(LoopbackOptions(m_net));
    ASSERT_TRUE(WaitUntil([&] { return form.UdpListener().IsActive(); }, 2s));
    tAppState& state = form.State();
    {
        std::lock_guard lock(state.g_mUdpTableLock);
        state.g_uiUdpModuleCount = kMaxModules;
    }

    tUdpSocket module;
    ASSERT_TRUE(module.IsBound());
    for (std::uint8_t i = 0; i < 3; ++i)
        ASSERT_TRUE(module.SendReply(m_net.Port(1), i));
    ASSERT_TRUE(WaitUntil([&] { return form.UdpListener().DatagramsHandled() == 3; }, 2s));
    // Until the UI thread runs its queue nothing is shown: the listener thread only hands over.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(m_seen.Shown().empty());

    QCoreApplication::processEvents();
    const auto shown = m_seen.Shown();
    ASSERT_EQ(shown.size(), 1u); // three replies dropped, one message
    for (const auto& box : shown)
    {
        EXPECT_EQ(box.sCaption, "系统提示");
        EXPECT_EQ(box.sText, "搜索模块数量超过最大支持数：1000");
        EXPECT_EQ(box.thread, std::this_thread::get_id());
    }
    std::lock_guard lock(state.g_mUdpTableLock);
    EXPECT_EQ(state.g_uiUdpModuleCount, kMaxModules);
    EXPECT_EQ((*state.g_sUdpModules)[kMaxModules].ucMAC[0], 0); // the spare record stays untouched
}

TEST_F(tUdpPageTest, AHandOverStillQueuedWhenTheWindowGoesIsDropped)
{
    TForm1& form = MakeWindow(LoopbackOptions(m_net));
    ASSERT_TRUE(WaitUntil([&] { return form.UdpListener().IsActive(); }, 2s));
    {
        std::lock_guard lock(form.State().g_mUdpTableLock);
        form.State().g_uiUdpModuleCount = kMaxModules;
    }
    tUdpSocket module;
    ASSERT_TRUE(module.SendReply(m_net.Port(1), 1));
    ASSERT_TRUE(module.SendReply(m_net.Port(1), 2));
    ASSERT_TRUE(WaitUntil([&] { return form.UdpListener().DatagramsHandled() == 2; }, 2s));

    m_editor.reset();
    m_window.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_seen.Shown().empty());
}

TEST_F(tUdpPageTest, ATakenPortLeavesTheToolRunningAndThePageSaysWhy)
{
    tUdpSocket otherProgram(m_net.Port(1));
    ASSERT_TRUE(otherProgram.IsBound());
    TForm1& form = MakeWindow(LoopbackOptions(m_net));

    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.UdpListener().IsActive());
    const QString note = form.UdpPage().Note();
    EXPECT_TRUE(note.startsWith(QStringLiteral("UDP端口已被其他程序占用，无法进行UDP广播搜索"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QString::fromStdString("127.0.0.1:" + m_net.PortText(1)))) << note.toStdString();
    EXPECT_TRUE(form.UdpPage().NoteLabel()->isVisible());
    EXPECT_EQ(Controls().Button7->toolTip(), note);
    // The note sits on the page beside the buttons, where the user looks when searching.
    const QRect noteArea = form.UdpPage().NoteLabel()->geometry();
    EXPECT_GT(noteArea.left(), Controls().Button8->geometry().right());
    EXPECT_EQ(noteArea.top(), Controls().Button8->y());
    EXPECT_GT(noteArea.width(), 100);

    // The click explains instead of pretending that nothing answered.
    QTest::mouseClick(Controls().Button7, Qt::LeftButton);
    const auto shown = m_seen.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(QString::fromStdString(shown[0].sText), note);
    EXPECT_EQ(shown[0].eIcon, tMessageIcon::Error);
    EXPECT_TRUE(Controls().Button7->isEnabled());
    EXPECT_TRUE(Rows().empty());

    // The other pages do not depend on the port.
    Controls().PageControl1->setCurrentWidget(Controls().TabSheet2);
    EXPECT_TRUE(Controls().Button1->isEnabled());
}

} // namespace
} // namespace kx7l::test
