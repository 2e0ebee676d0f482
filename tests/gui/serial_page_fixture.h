#pragma once
// The serial page on a real main window offscreen, for tests against kx7l-sim on a pseudo-terminal:
// a dialog responder that notes what the window showed at the moment each box came up, and a
// fixture that opens the window on the serial page with WaitMs pumping its events.
#include "tform1_fixture.h"

#include "app/tform1_serial.h"
#include "common/wait_ms.h"
#include "sim/serial_sim.h"

#include <QTest>

#include <fstream>
#include <functional>

namespace kx7l::test {

using namespace std::chrono_literals;
using tBytes = std::vector<std::uint8_t>;

// What the window showed when a message box came up.
struct tBoxSeen
{
    std::string sText;
    tMessageIcon eIcon;
    bool bDownloadButtonsOn; // Button12
    bool bButton2On;
    bool bButton14On;
    int iGaugeValue;
    int iGaugeMax;
};

class tWindowDialogs final : public tDialogSeam
{
public:
    tWindowDialogs() { InstallDialogs(this); }
    ~tWindowDialogs() override { InstallDialogs(nullptr); }

    void ShowMessage(const std::string& caption, const std::string& text, tMessageIcon icon) override
    {
        EXPECT_EQ(caption, kSystemCaption);
        tBoxSeen seen{text, icon, false, false, false, 0, 0};
        if (ui)
            seen = {text,
                    icon,
                    ui->Button12->isEnabled(),
                    ui->Button2->isEnabled(),
                    ui->Button14->isEnabled(),
                    ui->Gauge1->value(),
                    ui->Gauge1->maximum()};
        boxes.push_back(seen);
        if (onMessage)
            onMessage(text);
    }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> PickOpenFile(const std::string&, const std::string& filter, const std::string&) override
    {
        filters.push_back(filter);
        if (picks.empty())
            return std::nullopt;
        auto pick = picks.front();
        picks.erase(picks.begin());
        return pick;
    }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    bool OpenUrl(const std::string&) override { return false; }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& b : boxes)
            out.push_back(b.sText);
        return out;
    }

    const tForm1Controls* ui = nullptr;
    // Called as each box comes up, for a look at the window at that moment.
    std::function<void(const std::string&)> onMessage;
    std::vector<tBoxSeen> boxes;
    std::vector<std::string> filters;
    std::vector<std::optional<std::string>> picks;
};

inline tBytes Pattern(std::size_t size, unsigned seed)
{
    tBytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed + (i >> 9));
    return bytes;
}

inline std::string Hex32(std::uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

class tSerialPageTest : public tForm1Test
{
protected:
    void SetUp() override
    {
        tForm1Test::SetUp();
        SetWaitPump([] { QCoreApplication::processEvents(); });
        m_boxes.ui = &Ui();
        ShownForm();
        Ui().PageControl1->setCurrentWidget(Ui().TabSheet3);
        QCoreApplication::processEvents();
        m_boxes.boxes.clear(); // the start-up's own boxes (the wiring picture) are not the page's
    }
    void TearDown() override
    {
        SetWaitPump({});
        tForm1Test::TearDown();
    }

    tSerialPage& Page() { return Form().SerialPage(); }

    std::string WriteFile(const std::string& name, const tBytes& bytes)
    {
        const std::string path = m_dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    void OpenPort(const std::string& path)
    {
        Ui().ComboBox1->setEditText(QString::fromStdString(path));
        QTest::mouseClick(Ui().Button2, Qt::LeftButton);
        ASSERT_TRUE(Page().PortOpen()) << (m_boxes.boxes.empty() ? "" : m_boxes.boxes.back().sText);
    }

    // The enabled state of the ISP buttons Button9, Button12, Button13, Button14, Button15.
    std::vector<bool> IspButtons()
    {
        return {Ui().Button9->isEnabled(), Ui().Button12->isEnabled(), Ui().Button13->isEnabled(),
                Ui().Button14->isEnabled(), Ui().Button15->isEnabled()};
    }
    std::vector<bool> ModeAndPortControls()
    {
        return {Ui().GroupBox6->isEnabled(), Ui().ComboBox1->isEnabled(), Ui().RadioButton8->isEnabled(),
                Ui().RadioButton9->isEnabled(), Ui().Button25->isEnabled()};
    }

    tWindowDialogs m_boxes;
};

} // namespace kx7l::test
