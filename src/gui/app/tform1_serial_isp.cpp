// The serial page's ISP group: picking the image files, reading the serial number, the two
// downloads, factory reset and restart. The steps are the core's (serial/isp_operations); this
// file is the page they see.
#include "tform1_serial.h"

#include "ui_tform1.h"

#include "common/dialog_seam.h"
#include "common/stop_request.h"

#include <QColor>

#include <algorithm>

void tSerialPage::ConnectIspHandlers()
{
    connect(m_ui.SpeedButton2, &QToolButton::clicked, this, &tSerialPage::SpeedButton2Click);
    connect(m_ui.SpeedButton3, &QToolButton::clicked, this, &tSerialPage::SpeedButton3Click);
    connect(m_ui.Button9, &QPushButton::clicked, this, &tSerialPage::Button9Click);
    connect(m_ui.Button12, &QPushButton::clicked, this, &tSerialPage::Button12Click);
    connect(m_ui.Button13, &QPushButton::clicked, this, &tSerialPage::Button13Click);
    connect(m_ui.Button14, &QPushButton::clicked, this, &tSerialPage::Button14Click);
    connect(m_ui.Button15, &QPushButton::clicked, this, &tSerialPage::Button15Click);
}

std::string tSerialPage::ImagePath(kx7l::tIspImage image) const
{
    return (image == kx7l::tIspImage::Firmware ? m_ui.Edit11 : m_ui.Edit12)->text().toStdString();
}

void tSerialPage::SetImagePath(kx7l::tIspImage image, const std::string& path)
{
    (image == kx7l::tIspImage::Firmware ? m_ui.Edit11 : m_ui.Edit12)->setText(QString::fromStdString(path));
}

void tSerialPage::SetSerialNumberText(const std::string& text) { m_ui.Edit8->setText(QString::fromStdString(text)); }

void tSerialPage::SetIspButtons(bool on)
{
    // Button14 and Button15 go with the others: a factory reset in the middle of a download would
    // interleave its frames with the chunks'.
    for (QWidget* w : std::initializer_list<QWidget*>{m_ui.Button12, m_ui.Button13, m_ui.Button2, m_ui.Button9,
                                                      m_ui.Button14, m_ui.Button15})
        w->setEnabled(on);
    if (on)
        m_ui.Gauge1->setValue(0);
}

void tSerialPage::SetGaugeMaximum(unsigned maximum)
{
    // A bar with no range would run as a busy indicator; an empty image is one step long.
    m_ui.Gauge1->setRange(0, static_cast<int>(std::max(1u, maximum)));
}

void tSerialPage::SetGaugeProgress(unsigned progress)
{
    m_ui.Gauge1->setValue(std::min(static_cast<int>(progress), m_ui.Gauge1->maximum()));
}

void tSerialPage::SetGaugeColour(kx7l::tGaugeColour colour)
{
    QPalette palette = m_gaugePalette;
    if (colour == kx7l::tGaugeColour::Blue)
        palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
    else if (colour == kx7l::tGaugeColour::Lime)
        palette.setColor(QPalette::Highlight, QColor(0, 255, 0));
    m_ui.Gauge1->setPalette(palette);
}

void tSerialPage::PickImage(kx7l::tIspImage image)
{
    if (const auto path = kx7l::Dialogs().PickOpenFile("", kx7l::kBinFileFilter, ""))
        SetImagePath(image, *path);
}

void tSerialPage::SpeedButton2Click() { PickImage(kx7l::tIspImage::Firmware); }

void tSerialPage::SpeedButton3Click() { PickImage(kx7l::tIspImage::WebImage); }

const char* tSerialPage::BusyOperation() const
{
    if (m_pszIspBusy)
        return m_pszIspBusy;
    return m_bCommandRunning ? "串口指令" : nullptr;
}

template <typename tOperation>
void tSerialPage::RunIspOperation(const char* name, tOperation operation)
{
    if (m_pszIspBusy)
        return;
    m_pszIspBusy = name;
    struct tEnd
    {
        const char*& busy;
        ~tEnd() { busy = nullptr; }
    } end{m_pszIspBusy};
    operation();
}

void tSerialPage::Button9Click()
{
    RunIspOperation("读序列号", [this] { kx7l::ReadSerialNumber(*this); });
}

void tSerialPage::Button12Click()
{
    RunIspOperation(kDownloadName, [this] { kx7l::DownloadImage(*this, kx7l::tIspImage::Firmware); });
}

void tSerialPage::Button13Click()
{
    RunIspOperation(kDownloadName, [this] { kx7l::DownloadImage(*this, kx7l::tIspImage::WebImage); });
}

void tSerialPage::Button14Click()
{
    RunIspOperation("串口恢复工厂设置", [this] { kx7l::IspFactoryReset(*this); });
}

void tSerialPage::Button15Click()
{
    RunIspOperation("串口重启模块", [this] { kx7l::IspRestart(*this); });
}
