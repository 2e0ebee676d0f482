#pragma once
// The page "串口 ISP工具" of the main window: the port and mode choice and the ISP operations of its
// upper half (tform1_serial_port.cpp, tform1_serial_isp.cpp) and the serial command pages of its
// lower half (tform1_serial_exchange.cpp, tform1_serial_reads.cpp, tform1_serial_writes.cpp).
// TForm1 owns one; the handlers keep their designer names and are connected to the window's
// controls by the page itself.
#include "serial/isp_operations.h"
#include "serial/serial_commands.h"
#include "serial/serial_exchange.h"

#include <QObject>
#include <QPalette>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TForm1;
class TForm3;

namespace Ui {
class TForm1;
}

class tSerialPage final : public QObject, public kx7l::tIspPage
{
    Q_OBJECT

public:
    tSerialPage(TForm1& form, Ui::TForm1& ui);
    ~tSerialPage() override;
    tSerialPage(const tSerialPage&) = delete;
    tSerialPage& operator=(const tSerialPage&) = delete;

    // The port-open flag and the handle ISP_COM_Open gave (0 at start, -1 after a failed open).
    bool PortOpen() const { return m_bPortOpen; }
    std::int32_t PortHandle() const override { return m_iPortHandle; }

    // Where "刷  新" finds the devices it tries; tests hand in pseudo-terminals.
    void SetPortCandidates(std::function<std::vector<std::string>()> source) { m_candidates = std::move(source); }
    // The heartbeat editor "编辑心跳包" opens; the program entry hands it over.
    void SetHeartbeatEditor(TForm3* editor) { m_heartbeatEditor = editor; }

    // What the page is doing now that waits with the window live ("串口下载", "串口指令"...);
    // nullptr when idle.
    const char* BusyOperation() const;
    // Whether an image is being downloaded: closing the window then cuts it off. The names are
    // compared as text: two uses of one literal need not share an address (the AddressSanitizer
    // build gives each file its own copy).
    bool Downloading() const { return m_pszIspBusy && std::string_view(m_pszIspBusy) == kDownloadName; }

    // The ISP group's view of the page (tIspPage).
    std::string ImagePath(kx7l::tIspImage image) const override;
    void SetImagePath(kx7l::tIspImage image, const std::string& path) override;
    void SetSerialNumberText(const std::string& text) override;
    void SetIspButtons(bool on) override;
    void SetGaugeMaximum(unsigned maximum) override;
    void SetGaugeProgress(unsigned progress) override;
    void SetGaugeColour(kx7l::tGaugeColour colour) override;

public slots:
    // The port and the mode (tform1_serial_port.cpp).
    void Button25Click();
    void Button2Click();
    void RadioButton8Click();
    void RadioButton9Click();
    void Panel2Click();

    // The ISP operations (tform1_serial_isp.cpp).
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Button9Click();
    void Button12Click();
    void Button13Click();
    void Button14Click();
    void Button15Click();

    // The command pages: the page changes, the port selector and the checks of the boxes
    // (tform1_serial_exchange.cpp).
    void TabSheet5Show();
    void TabSheet8Show();
    void TabSheet10Show();
    void RadioButton10Click();
    void ComboBox15Change();
    void Edit19Change();

    // The read buttons (tform1_serial_reads.cpp).
    void Button17Click();
    void Button18Click();
    void Button23Click();
    void Button20Click();
    void Button21Click();
    void Button34Click();
    void Button35Click();
    void Button27Click();
    void Button28Click();
    void Button31Click();
    void Button32Click();
    void Button33Click();

    // The write buttons and the heartbeat editor (tform1_serial_writes.cpp).
    void Button16Click();
    void Button19Click();
    void Button22Click();
    void Button24Click();
    void Button26Click();
    void Button36Click();
    void Button37Click();
    void Button29Click();
    void Button30Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectPortHandlers();
    void ConnectIspHandlers();
    // Enables or disables GroupBox6, ComboBox1, RadioButton8, RadioButton9 and Button25.
    void SetModeAndPortControls(bool enabled);
    void PickImage(kx7l::tIspImage image);

    // The command pages.
    void SetUpCommandPages();
    void ConnectCommandHandlers();
    // One command: `starter`'s caption and the frames to the log, the frames to the page's send
    // and receive displays, `locks` (and the port's close button) locked meanwhile. The reply's
    // length, or -1 (the user has seen why).
    int RunCommand(QPushButton* starter, QPlainTextEdit* sendDisplay, QPlainTextEdit* receiveDisplay,
                   std::initializer_list<QPushButton*> locks, std::span<const std::uint8_t> payload,
                   std::pair<std::size_t, std::size_t> masked = {0, 0});
    // A read of the module-information page into `field`.
    void ReadInfo(QPushButton* button, QLineEdit* field, std::uint8_t item);
    // "参数错误！" when a write's check fails.
    static void RefuseInput();

    TForm1& m_form;
    Ui::TForm1& m_ui;
    bool m_bPortOpen = false;
    std::int32_t m_iPortHandle = 0;
    std::function<std::vector<std::string>()> m_candidates;
    QPalette m_groupBox3Palette; // GroupBox3's own colours, to go back to after the flash
    QPalette m_gaugePalette;

    TForm3* m_heartbeatEditor = nullptr;
    kx7l::tSerialReplyBuffer m_reply;
    // Set while a command waits for its reply: the wait runs the event loop, and no second
    // command may start on the same line meanwhile.
    bool m_bCommandRunning = false;
    // The ISP operation running now; its waits run the event loop too.
    static constexpr const char* kDownloadName = "串口下载";
    const char* m_pszIspBusy = nullptr;
    template <typename tOperation>
    void RunIspOperation(const char* name, tOperation operation);
    // The last values read or written, one record per group.
    kx7l::tSerialSettings m_serialValues;
    kx7l::tPortSettings m_portValues;
    kx7l::tNetworkSettings m_networkValues;
    kx7l::tDnsSettings m_dnsValues;
};
