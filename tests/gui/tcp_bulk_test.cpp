// The TCP page's operations group on a real window offscreen against kx7l-sim on the test's own
// loopback block: the uploads, resets and the one-key batch started by their buttons, what the user
// sees while they run and after.
#include "tform1_fixture.h"

#include "app/status_bar.h"
#include "common/crc.h"
#include "common/wait_ms.h"
#include "editors/tform2.h"
#include "model/factory_parameters.h"
#include "sim/sim_process.h"
#include "support/child_process.h"
#include "support/test_net.h"
#include "tcp/upload_image.h"

#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace kx7l::test {
namespace {

using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// Builds `length` bytes computed from each index alone, so every call with the same length yields
// the same content. The expected CRC can then be taken from the same vector that is written to
// disk.
std::vector<std::uint8_t> Pattern(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 13) ^ (i >> 9));
    return bytes;
}

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty vector, which
// callers catch with their size checks.
std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The accepted images the virtual modules reported, as "address kind length crc".
std::vector<std::string> Images(tSimProcess& sim, const std::string& kind)
{
    std::vector<std::string> images;
    for (const std::string& line : sim.Lines(200ms))
    {
        // Parses with exceptions off, so a line that is not JSON comes back discarded and is
        // skipped instead of aborting the scan.
        const auto e = nlohmann::json::parse(line, nullptr, false);
        if (!e.is_discarded() && e.value("event", "") == "image" && e["kind"] == kind)
            images.push_back(e["address"].get<std::string>() + " " + kind + " " +
                             std::to_string(e["length"].get<unsigned>()) + " " +
                             std::to_string(e["crc"].get<unsigned>()));
    }
    return images;
}

std::size_t CountEvents(tSimProcess& sim, const std::string& event)
{
    std::size_t n = 0;
    // Counts by substring on the compact `"event":"name"` form, so a line written with a space
    // after the colon would not be counted.
    for (const std::string& line : sim.Lines(200ms))
        n += line.find("\"event\":\"" + event + "\"") != std::string::npos;
    return n;
}

class tTcpBulkTest : public tForm1Test
{
protected:
    // The wait pump runs processEvents in every wait of the code under test. This lets the tests'
    // timers fire while a click handler is still running.
    void SetUp() override
    {
        tForm1Test::SetUp();
        ProvideWiringPicture();
        SetWaitPump([] { QCoreApplication::processEvents(); });
        TForm1& form = ShownForm();
        form.SetParameterEditor(&m_editor);
        // Brings the TCP page to the front so its widgets are visible and can take clicks.
        Ui().PageControl1->setCurrentWidget(Ui().TabSheet2);
        QCoreApplication::processEvents();
        // Drops what start-up showed, so each test's dialog checks see only its own dialogs.
        m_dialogs.shown.clear();
        // WriteFile and the web image need this directory to exist.
        ASSERT_TRUE(m_files.isValid());
    }

    void TearDown() override
    {
        SetWaitPump({});
        tForm1Test::TearDown();
    }

    // Lists modules at hosts `last` of the test's block on the TCP page as a search would, for
    // virtual modules on its port.
    void ListModules(const std::vector<int>& last)
    {
        tAppState& state = Form().State();
        for (std::size_t i = 0; i < last.size(); ++i)
        {
            // Each module gets its own copy of the factory record, changed only in its static IP.
            tConfigParameters record = g_sParametersFactory;
            record.ulStaticIP.Set(m_net.Value(last[i]));
            // Re-balances the record's CRC after the IP change, so the stored record stays
            // consistent with its new address.
            BalanceRecordCrc(record);
            (*state.g_sTcpModules)[i].sParameters = record;
            TForm1::AddModuleRow(Ui().ListView2, (*state.g_sTcpModules)[i], i);
        }
        // The count follows the list: {90, 91, 92} fills slots and rows 0 to 2 and sets the count
        // to 3.
        state.g_uiTcpModuleCount = static_cast<unsigned>(last.size());
        Form().TcpPage().usPort = m_net.Port();
    }

    void SelectRows(const std::vector<int>& rows)
    {
        QTreeWidget* list = Ui().ListView2;
        for (int row : rows)
        {
            const QRect rect = list->visualItemRect(list->topLevelItem(row));
            // Control-clicking adds each row to the selection instead of replacing it. Rows {0, 1,
            // 2} therefore end with three rows selected.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rect.center());
        }
    }

    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        // Files go into the fixture's temporary directory, and the full path is returned so a test
        // can type it into an edit box.
        const std::string path = m_files.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    QString Panel(int index) { return Ui().StatusBar3->PanelText(index); }
    QProgressBar* Progress() { return Form().findChild<QProgressBar*>(QStringLiteral("BulkProgressBar")); }
    QString Log() { return Ui().Memo25->toPlainText(); }

    // Handed to the form in SetUp as its parameter editor.
    TForm2 m_editor;
    QTemporaryDir m_files;
    tTestNet m_net;
};

// What the window looked like while an operation ran, sampled by a timer as the user would see it.
struct tSeenDuringRun
{
    // Counts sampler ticks. More than a few ticks show the run lasted long enough for the flags
    // below to mean anything.
    int iSamples = 0;
    bool bProgressShown = false;
    // The locked flags start true and are and-ed on every sample, so one sample with the control
    // enabled turns them false. bProgressShown starts false and is or-ed, so one visible sample is
    // enough.
    bool bGroupLocked = true;
    bool bSearchLocked = true;
    bool bEditButtonLocked = true;
    int iProgressMax = 0;
    QString sProgressText;
    // The largest interval between two sampler ticks, which is how long the event loop stood
    // still.
    tClock::duration longestGap{};
};

TEST_F(tTcpBulkTest, FirmwareAndWebImageReachThreeModulesWhileTheWindowStaysLive)
{
    // Three virtual modules on consecutive hosts starting at 90, matching the rows ListModules
    // lists below.
    tSimProcess sim({"--port", m_net.PortText(), "--count", "3", "--first", m_net.Address(90)});
    ASSERT_TRUE(sim.IsReady());
    ListModules({90, 91, 92});
    SelectRows({0, 1, 2});
    ASSERT_EQ(Ui().ListView2->selectedItems().size(), 3);
    ASSERT_TRUE(Ui().Button4->isEnabled());

    // The 3 * 42 progress maximum expected below implies 2048-byte blocks, since 42 × 2048 =
    // 86016.
    const std::vector<std::uint8_t> firmware = Pattern(86016);
    Ui().Edit50->setText(QString::fromStdString(WriteFile("fw.bin", firmware)));
    m_dialogs.answers = {true}; // the factory-settings question of a firmware this long

    tSeenDuringRun seen;
    // Set just before the sampler starts, so the first gap is measured from here and not from
    // fixture setup.
    tClock::time_point lastTick = tClock::now();
    QTimer sampler;
    // A 5 ms tick. The freeze check later allows 50 ms plus one tick.
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const auto now = tClock::now();
        seen.longestGap = std::max(seen.longestGap, now - lastTick);
        lastTick = now;
        ++seen.iSamples;
        seen.bProgressShown |= Progress()->isVisible();
        seen.bGroupLocked &= !Ui().GroupBox19->isEnabled();
        seen.bSearchLocked &= !Ui().Button1->isEnabled();
        seen.bEditButtonLocked &= !Ui().Button4->isEnabled();
        // Maximum and format are recorded only while the bar is visible, because it is hidden
        // before and after the run.
        if (Progress()->isVisible())
        {
            seen.iProgressMax = Progress()->maximum();
            seen.sProgressText = Progress()->format();
        }
        // A click that reaches the handler mid-run (the button is disabled) must start nothing.
        if (seen.iSamples == 3)
            Form().Button39Click();
    });
    sampler.start();
    // The click returns only once the whole upload is done. The sampler fires meanwhile through
    // the wait pump.
    QTest::mouseClick(Ui().Button39, Qt::LeftButton);
    sampler.stop();

    // One CRC serves all three modules because each receives the same file.
    const auto crcText = std::to_string(Crc32(firmware));
    EXPECT_EQ(Images(sim, "firmware"), (std::vector<std::string>{m_net.Address(90) + " firmware 86016 " + crcText,
                                                                 m_net.Address(91) + " firmware 86016 " + crcText,
                                                                 m_net.Address(92) + " firmware 86016 " + crcText}));
    EXPECT_EQ(m_dialogs.Texts("question").size(), 1u);
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"已更新 3个模块 （注意：模块需要重启后方能真正完成更新！）"});
    EXPECT_EQ(Panel(0), "操作成功：");
    EXPECT_EQ(Panel(1), "3");
    EXPECT_EQ(Panel(5), "操作失败：");
    EXPECT_EQ(Panel(6), "0");
    EXPECT_GT(seen.iSamples, 5);
    EXPECT_TRUE(seen.bProgressShown);
    // 126 is three modules times 42 blocks: the bar's range covers the whole run, not one module.
    EXPECT_EQ(seen.iProgressMax, 3 * 42) << "three modules of 42 blocks";
    EXPECT_TRUE(seen.sProgressText.startsWith(QStringLiteral("更新固件  模块 "))) << seen.sProgressText.toStdString();
    EXPECT_TRUE(seen.bGroupLocked);
    EXPECT_TRUE(seen.bSearchLocked);
    EXPECT_TRUE(seen.bEditButtonLocked);
    // 55 ms is the 50 ms limit plus one sampler interval.
    EXPECT_LT(seen.longestGap, 50ms + 5ms) << "the window must not freeze";
    EXPECT_FALSE(Progress()->isVisible()) << "gone at the end";
    EXPECT_TRUE(Ui().GroupBox19->isEnabled());
    EXPECT_TRUE(Ui().Button1->isEnabled());
    EXPECT_TRUE(Ui().Button4->isEnabled());
    // One upload-begin per module. A fourth would mean the direct handler call at sample 3 started
    // a run.
    EXPECT_EQ(CountEvents(sim, "upload-begin"), 3u) << "the click mid-run started nothing";
    // Panel 10 still shows the selection text set by the three-row selection, so the upload did
    // not overwrite it.
    EXPECT_EQ(Panel(10), "已选中多个模块") << "the selection panels keep their texts";

    // The web image the generator makes from a folder, through the real CLI.
    const std::string site = m_files.filePath(QStringLiteral("site")).toStdString();
    std::filesystem::create_directories(site);
    std::ofstream(site + "/index.html") << "<html>KX7L</html>";
    std::ofstream(site + "/404.html") << "<html>404</html>";
    // Ten blocks or so per module, so the run lasts long enough for the sampler to see it on a
    // busy machine.
    std::ofstream(site + "/page.html") << std::string(20000, 'k'); // test-net: allowed (a length)
    const std::string image = m_files.filePath(QStringLiteral("web.bin")).toStdString();
    // The web image comes from the real CLI, so its length and CRC are read back from the file,
    // not predicted.
    const tProcessResult made = RunProcess({BinaryPath("kx7l-cli"), "webimage", site, image});
    ASSERT_EQ(made.iExitCode, 0) << made.sErr;
    const std::vector<std::uint8_t> web = ReadFile(image);
    ASSERT_GT(web.size(), 0u);
    Ui().Edit51->setText(QString::fromStdString(image));
    // Clears the firmware run's dialog so the web run's message is checked alone.
    m_dialogs.shown.clear();

    // During the web upload the group is locked too: a batch box cleared mid-run would otherwise
    // enable its button.
    seen = {};
    lastTick = tClock::now();
    sampler.start();
    QTest::mouseClick(Ui().Button38, Qt::LeftButton);
    sampler.stop();
    EXPECT_TRUE(seen.bProgressShown);
    EXPECT_TRUE(seen.bGroupLocked);
    // The count spans both runs: three firmware begins plus three web begins.
    EXPECT_EQ(CountEvents(sim, "upload-begin"), 6u);

    const std::string webTail = " web-files " + std::to_string(web.size()) + " " + std::to_string(Crc32(web));
    EXPECT_EQ(Images(sim, "web-files"),
              (std::vector<std::string>{m_net.Address(90) + webTail, m_net.Address(91) + webTail,
                                        m_net.Address(92) + webTail}));
    // The web run reports its successes in panel 2 and blanks the firmware count left in panel 1.
    EXPECT_EQ(Panel(1), "") << "the counters were reset for this run";
    EXPECT_EQ(Panel(2), "3");
    EXPECT_EQ(Panel(7), "0");
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"已更新 3个模块"});
    EXPECT_TRUE(Log().contains(QStringLiteral("======== 已更新 3个模块（Web Files）")));
}

TEST_F(tTcpBulkTest, BatchBoxesEnableTheirButtonsAndAnEmptyBatchOnlyClearsAndLogs)
{
    const tForm1Controls& ui = Ui();
    // With no batch box ticked the batch button starts disabled.
    EXPECT_FALSE(ui.Button42->isEnabled());
    QTest::mouseClick(ui.CheckBox5, Qt::LeftButton);
    // Ticking a box hands its operation to the batch: its own button is disabled and Button42 is
    // enabled.
    EXPECT_FALSE(ui.Button39->isEnabled());
    EXPECT_TRUE(ui.Button42->isEnabled());
    QTest::mouseClick(ui.CheckBox5, Qt::LeftButton);
    EXPECT_TRUE(ui.Button39->isEnabled());
    EXPECT_FALSE(ui.Button42->isEnabled());

    // Ticking CheckBox10 ticks all four boxes at once, disabling all four buttons.
    QTest::mouseClick(ui.CheckBox10, Qt::LeftButton);
    for (QCheckBox* box : {ui.CheckBox5, ui.CheckBox6, ui.CheckBox7, ui.CheckBox8})
        EXPECT_TRUE(box->isChecked());
    for (QPushButton* button : {ui.Button38, ui.Button39, ui.Button40, ui.Button41})
        EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(ui.Button42->isEnabled());

    // All four cleared again one by one: "全选" is still checked, so the batch stays enabled.
    const std::pair<QCheckBox*, QPushButton*> pairs[] = {{ui.CheckBox5, ui.Button39},
                                                         {ui.CheckBox6, ui.Button38},
                                                         {ui.CheckBox7, ui.Button40},
                                                         {ui.CheckBox8, ui.Button41}};
    for (const auto& [box, button] : pairs)
    {
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_TRUE(ui.Button42->isEnabled());
    }

    ListModules({90}); // nothing listens: the batch must not contact it anyway
    SelectRows({0});
    // Seeds panels 1 and 9 with counts, so the test can show that the empty batch blanks them.
    ui.StatusBar3->SetPanelText(1, QStringLiteral("7"));
    ui.StatusBar3->SetPanelText(9, QStringLiteral("2"));
    const QString before = Log();
    // No operation box is ticked, so the batch runs nothing and shows no dialog.
    QTest::mouseClick(ui.Button42, Qt::LeftButton);

    EXPECT_TRUE(m_dialogs.shown.empty());
    EXPECT_EQ(Panel(1), "");
    EXPECT_EQ(Panel(9), "");
    EXPECT_EQ(Panel(0), "操作成功：");
    // The log gains exactly one separated completion line and nothing else.
    EXPECT_EQ(Log(), before + "\n======== 所有操作已全部完成 ========\n\n");

    // Clearing "全选" clears the four, enables their buttons and disables the batch.
    QTest::mouseClick(ui.CheckBox5, Qt::LeftButton);
    // CheckBox5 was ticked again just before, so clearing CheckBox10 has a ticked box to clear.
    QTest::mouseClick(ui.CheckBox10, Qt::LeftButton);
    EXPECT_FALSE(ui.CheckBox5->isChecked());
    for (QPushButton* button : {ui.Button38, ui.Button39, ui.Button40, ui.Button41})
        EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(ui.Button42->isEnabled());
}

TEST_F(tTcpBulkTest, FilePickersAndRetryBoxes)
{
    const tForm1Controls& ui = Ui();
    // Before its speed button ran, the web dialog has no filter; cancelling it leaves no file.
    ListModules({90});
    SelectRows({0});
    // With no file typed, Button38 opens the picker itself. The recorded empty filter and the
    // failure message follow from the cancelled pick.
    QTest::mouseClick(ui.Button38, Qt::LeftButton);
    ASSERT_EQ(m_dialogs.Texts("open-file"), std::vector<std::string>{""});
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"文件打开失败！"});
    EXPECT_TRUE(ui.GroupBox19->isEnabled());
    EXPECT_FALSE(Progress()->isVisible());

    m_dialogs.shown.clear();
    // Picks are consumed in order: the first dialog is cancelled and the second returns the path.
    m_dialogs.picks = {std::nullopt, std::string("/tmp/chosen.bin")};
    QTest::mouseClick(ui.SpeedButton4, Qt::LeftButton); // cancelled
    EXPECT_EQ(ui.Edit50->text(), "");
    QTest::mouseClick(ui.SpeedButton5, Qt::LeftButton);
    EXPECT_EQ(ui.Edit51->text(), "/tmp/chosen.bin");
    // After its speed button, each picker opens with the upload filter.
    EXPECT_EQ(m_dialogs.Texts("open-file"), (std::vector<std::string>{kUploadFileFilter, kUploadFileFilter}));

    // Digits only, at most three.
    for (QLineEdit* box : {ui.Edit60, ui.Edit61})
    {
        box->clear();
        // Letters are dropped and only three digits fit, so "a1b2c34" leaves "123".
        QTest::keyClicks(box, QStringLiteral("a1b2c34"));
        EXPECT_EQ(box->text(), "123");
    }
}

TEST_F(tTcpBulkTest, ResetWithLockHandlesTheFirstSelectedModuleAndReloadsTheEditor)
{
    // Modules restart 100 ms after a reset.
    tSimProcess sim({"--port", m_net.PortText(), "--count", "3", "--first", m_net.Address(90), "--restart-ms", "100"});
    ASSERT_TRUE(sim.IsReady());
    ListModules({90, 91, 92});
    // Rows 1 and 2 are selected, but only the first selected module, host 91, is expected to
    // restart.
    SelectRows({1, 2});
    // Set beforehand to show the editor reload clears it.
    Form().State().g_bParametersChanged = true;
    QTest::mouseClick(Ui().CheckBox9, Qt::LeftButton);
    ASSERT_TRUE(Ui().CheckBox9->isChecked());

    QTest::mouseClick(Ui().Button41, Qt::LeftButton);

    std::vector<std::string> restarted;
    for (const std::string& line : sim.Lines(200ms))
        if (line.find("\"event\":\"restart\"") != std::string::npos)
            restarted.push_back(nlohmann::json::parse(line)["address"]);
    // Exactly one restart, at host 91. Host 92, also selected, is left alone.
    EXPECT_EQ(restarted, std::vector<std::string>{m_net.Address(91)});
    EXPECT_EQ(Panel(4), "1");
    EXPECT_EQ(Panel(9), "0");
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"已复位 1个模块"});
    EXPECT_FALSE(Form().State().g_bParametersChanged);
    // The log numbers items from one, so row 1 appears as item 2.
    EXPECT_TRUE(Log().contains(QString::fromStdString("Item 2   IP: " + m_net.Address(91))));
}

} // namespace
} // namespace kx7l::test
