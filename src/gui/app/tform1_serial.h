#pragma once
// The page "串口 ISP工具" of the main window: the port and mode choice and the ISP operations of its
// upper half (tform1_serial_port.cpp, tform1_serial_isp.cpp). TForm1 owns one; the handlers keep
// their designer names and are connected to the window's controls by the page itself.
#include "serial/isp_operations.h"

#include <QObject>
#include <QPalette>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TForm1;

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectPortHandlers();
    void ConnectIspHandlers();
    // Enables or disables GroupBox6, ComboBox1, RadioButton8, RadioButton9 and Button25.
    void SetModeAndPortControls(bool enabled);
    void PickImage(kx7l::tIspImage image);

    TForm1& m_form;
    Ui::TForm1& m_ui;
    bool m_bPortOpen = false;
    std::int32_t m_iPortHandle = 0;
    std::function<std::vector<std::string>()> m_candidates;
    QPalette m_groupBox3Palette; // GroupBox3's own colours, to go back to after the flash
    QPalette m_gaugePalette;
};
