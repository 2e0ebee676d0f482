// The serial page: the port list, the mode choice, opening and closing the port, and the hint on
// the command pages while no port is open.
#include "tform1_serial.h"

#include "tform1.h"
#include "ui_tform1.h"

#include "common/dialog_seam.h"
#include "common/wait_ms.h"
#include "serial/isp.h"
#include "serial/port_list.h"

#include <QEvent>
#include <QFile>

namespace {

constexpr const char kNoPortChosen[] = "请选择串口";

void ShowPlain(const std::string& text)
{
    kx7l::Dialogs().ShowMessage(kx7l::kSystemCaption, text, kx7l::tMessageIcon::None);
}

} // namespace

tSerialPage::tSerialPage(TForm1& form, Ui::TForm1& ui)
    : QObject(&form), m_form(form), m_ui(ui), m_candidates(kx7l::SerialDeviceCandidates)
{
    m_groupBox3Palette = m_ui.GroupBox3->palette();
    m_gaugePalette = m_ui.Gauge1->palette();
    ConnectPortHandlers();
    ConnectIspHandlers();
    SetUpCommandPages();
    ConnectCommandHandlers();
}

tSerialPage::~tSerialPage()
{
    // The tool ends with the port open: give it back as it was found.
    if (m_bPortOpen && m_iPortHandle > 0)
        kx7l::ISP_COM_Close(m_iPortHandle);
}

void tSerialPage::ConnectPortHandlers()
{
    connect(m_ui.Button25, &QPushButton::clicked, this, &tSerialPage::Button25Click);
    connect(m_ui.Button2, &QPushButton::clicked, this, &tSerialPage::Button2Click);
    // A mode's handler runs whenever its button becomes checked, by a click or by the code.
    connect(m_ui.RadioButton8, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton8Click();
    });
    connect(m_ui.RadioButton9, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton9Click();
    });
    // Clicks on the disabled command pages reach the panel under them.
    m_ui.Panel2->installEventFilter(this);
}

bool tSerialPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui.Panel2 && event->type() == QEvent::MouseButtonRelease)
        Panel2Click();
    return QObject::eventFilter(watched, event);
}

void tSerialPage::SetModeAndPortControls(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_ui.GroupBox6, m_ui.ComboBox1, m_ui.RadioButton8,
                                                      m_ui.RadioButton9, m_ui.Button25})
        w->setEnabled(enabled);
}

void tSerialPage::Button25Click()
{
    m_ui.ComboBox1->clear();
    m_ui.ComboBox1->setEditText(QString::fromUtf8(kNoPortChosen));
    for (const std::string& name : kx7l::ListSerialPorts(m_candidates()))
        m_ui.ComboBox1->addItem(QFile::decodeName(QByteArray::fromStdString(name)));
    // Adding items must not pick one: the box still asks for a choice.
    m_ui.ComboBox1->setEditText(QString::fromUtf8(kNoPortChosen));
}

void tSerialPage::Button2Click()
{
    if (m_bCommandRunning)
        return; // the command waiting for its reply still uses the port
    if (!m_bPortOpen)
    {
        const QString name = m_ui.ComboBox1->currentText();
        const std::int32_t handle =
            kx7l::ISP_COM_Open(QFile::encodeName(name).constData(), m_ui.ComboBox2->currentText().toInt());
        if (handle < 1)
        {
            m_iPortHandle = -1;
            // A port that another program holds names that program: otherwise the user would look
            // for the fault in the wiring.
            if (name == QString::fromUtf8(kNoPortChosen))
                ShowPlain("未选择串口!");
            else if (const auto holder = kx7l::IspLastOpenHolder())
                ShowPlain("串口打开失败!\n" + name.toStdString() + " " + kx7l::PortHolderText(*holder));
            else
                ShowPlain("串口打开失败!");
            return;
        }
        m_iPortHandle = handle;
        m_bPortOpen = true;
        m_ui.Button2->setText(QStringLiteral("关闭串口"));
        SetModeAndPortControls(false);
        if (m_ui.RadioButton8->isChecked())
        {
            for (QWidget* w : std::initializer_list<QWidget*>{m_ui.Button9, m_ui.Button12, m_ui.Button13, m_ui.Button14,
                                                              m_ui.Button15})
                w->setEnabled(true);
        }
        else
            m_ui.PageControl2->setEnabled(true);
        return;
    }

    if (m_iPortHandle > 0)
        kx7l::ISP_COM_Close(m_iPortHandle);
    m_ui.Button2->setText(QStringLiteral("打开串口"));
    SetModeAndPortControls(true);
    m_ui.PageControl2->setEnabled(false);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_ui.Button9, m_ui.Button12, m_ui.Button13, m_ui.Button14, m_ui.Button15})
        w->setEnabled(false);
    m_bPortOpen = false;
}

void tSerialPage::RadioButton8Click()
{
    m_ui.ComboBox2->setEditText(QStringLiteral("115200"));
    m_ui.PageControl2->setEnabled(false);
    m_ui.GroupBox3->setEnabled(true);
    m_ui.Image1->show();
    m_ui.Image2->hide();

    // The ISP group lights up for a moment to show where the mode's controls are.
    QPalette white = m_groupBox3Palette;
    white.setColor(QPalette::Window, Qt::white);
    m_ui.GroupBox3->setAutoFillBackground(true);
    m_ui.GroupBox3->setPalette(white);
    kx7l::WaitMs(200);
    m_ui.GroupBox3->setPalette(m_groupBox3Palette);
    m_ui.GroupBox3->setAutoFillBackground(false);
}

void tSerialPage::RadioButton9Click()
{
    m_ui.ComboBox2->setEditText(QStringLiteral("9600"));
    m_ui.GroupBox3->setEnabled(false);
    m_ui.Image1->hide();
    m_ui.Image2->show();
}

void tSerialPage::Panel2Click()
{
    if (!m_bPortOpen)
        kx7l::ShowSystemInfo("请选中 串口参数设置，打开串口");
}
