/*
 * Adds an adapter list box and its label to the UDP page and ties the tool's UDP listener to the
 * chosen adapter. Each entry's data is the adapter name, and an empty name means "全部网卡". Apply
 * rebinds the socket to the adapter's address and points the broadcast destination at its
 * broadcast address. The box is refilled each time it opens, and an adapter that has vanished
 * stays selected with a marker. ChosenAdapterUsable checks the choice before anything is sent, and
 * the event filter keeps the box placed and enabled with Button7.
 */
#include "udp_adapter_choice.h"

#include "common/dialog_seam.h"
#include "common/dotted_address.h"
#include "model/parameter_texts.h"
#include "tform1.h"
#include "udp/network_interfaces.h"
#include "udp/udp_listener.h"
#include "ui_tform1.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>

#include <algorithm>

namespace {

// A list box that asks for its entries anew each time it opens.
class tRefillingBox final : public QComboBox
{
public:
    tRefillingBox(QWidget* parent, std::function<void()> refill) : QComboBox(parent), m_refill(std::move(refill)) {}
    // Refills before opening, so the popup lists adapters that came or went since the last fill.
    void showPopup() override
    {
        m_refill();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_refill;
};

} // namespace

tUdpAdapterChoice::tUdpAdapterChoice(TForm1& form, kx7l::tSettingsStore& settings)
    : QObject(&form), m_form(form), m_settings(settings)
{
    Ui::TForm1& ui = *form.ui();
    m_label = new QLabel(QStringLiteral("网卡："), ui.Panel3);
    m_label->setObjectName(QStringLiteral("UdpAdapterLabel"));
    m_box = new tRefillingBox(ui.Panel3, [this] { Refill(); });
    m_box->setObjectName(QStringLiteral("UdpAdapterBox"));
    m_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Fill();
    const std::string remembered = m_settings.ReadOr(kUdpAdapterKey, "");
    const int index = m_box->findData(QString::fromStdString(remembered));
    // A remembered name not in the list gives -1, which max turns into entry 0, "全部网卡". Unlike
    // Refill, no "gone" entry is added here.
    m_box->setCurrentIndex(std::max(index, 0));
    m_box->setToolTip(QStringLiteral("UDP广播搜索和广播写入参数所用的网卡"));
    connect(m_box, &QComboBox::activated, this, &tUdpAdapterChoice::Chosen);
    for (QWidget* w :
         {static_cast<QWidget*>(ui.Button7), static_cast<QWidget*>(ui.Button8), static_cast<QWidget*>(ui.RadioButton4)})
        w->installEventFilter(this);
    // Starts in Button7's state; later changes arrive through eventFilter.
    m_box->setEnabled(ui.Button7->isEnabled());
    Place();
    if (!ChosenAdapter().empty())
        Apply();
}

void tUdpAdapterChoice::Fill()
{
    m_box->clear();
    // Its empty data is what ChosenAdapter returns as the empty name.
    m_box->addItem(QString::fromUtf8(kAllAdaptersText), QString());
    for (const kx7l::tNetworkInterface& adapter : m_source())
    {
        const QString name = QString::fromStdString(adapter.sName);
        // An adapter with two addresses is listed once, by its first.
        if (m_box->findData(name) >= 0)
            continue;
        const QString address = QString::fromStdString(kx7l::DottedAddress(adapter.uiAddress));
        const QString text =
            adapter.bLoopback ? QString::fromUtf8(kLoopbackAdapterText) : QStringLiteral("%1  %2").arg(name, address);
        m_box->addItem(text, name);
        m_box->setItemData(m_box->count() - 1, QStringLiteral("%1  %2").arg(name, address), Qt::ToolTipRole);
    }
}

void tUdpAdapterChoice::SetInterfaceSource(tNetworkInterfaceSource source)
{
    m_source = std::move(source);
    Refill();
}

void tUdpAdapterChoice::Refill()
{
    // Read before Fill clears the box, which would lose the selection.
    const QString chosen = m_box->currentData().toString();
    Fill();
    int index = m_box->findData(chosen);
    if (index < 0)
    {
        // The chosen adapter has gone: it stays chosen, marked, rather than the packets silently
        // going out of another one.
        m_box->addItem(chosen + QString::fromUtf8(kAdapterGoneTail), chosen);
        index = m_box->count() - 1;
    }
    m_box->setCurrentIndex(index);
}

std::optional<kx7l::tNetworkInterface> tUdpAdapterChoice::FindAdapter(const std::string& name) const
{
    // Asks the source anew on every lookup, so the address and broadcast are current. The first
    // adapter with the name wins.
    for (const kx7l::tNetworkInterface& adapter : m_source())
        if (adapter.sName == name)
            return adapter;
    return std::nullopt;
}

std::string tUdpAdapterChoice::GoneText(const std::string& name) const
{
    return "网卡" + name + "已不可用（已断开、停用或移除），未发送任何数据，请在“网卡：”中重新选择";
}

bool tUdpAdapterChoice::ChosenAdapterUsable()
{
    const std::string name = ChosenAdapter();
    if (name.empty())
        return true;
    const auto adapter = FindAdapter(name);
    if (!adapter)
    {
        const std::string line = GoneText(name);
        m_form.UdpPage().SetNote(line);
        kx7l::ShowSystemError(line);
        return false;
    }
    // Back with another address (a new lease): the socket follows it.
    if (m_form.UdpListener().BindAddress() != kx7l::DottedAddress(adapter->uiAddress))
        Apply();
    return true;
}

std::string tUdpAdapterChoice::ChosenAdapter() const { return m_box->currentData().toString().toStdString(); }

void tUdpAdapterChoice::Chosen(int)
{
    // Runs only on the user's activation, so selections made by Refill or the constructor are not
    // saved.
    m_settings.Write(kUdpAdapterKey, ChosenAdapter());
    Apply();
}

void tUdpAdapterChoice::Apply()
{
    // Starts from the tool's own options each time, so switching back to "全部网卡" restores both the
    // bind address and the destination.
    const tUdpOptions& base = m_form.UdpOptions();
    kx7l::tUDP_Server& server = m_form.State().g_sUdpServer;
    std::string bindAddress = base.sBindAddress;
    server.sRemoteIP = base.sServer.sRemoteIP;
    const std::string name = ChosenAdapter();
    if (!name.empty())
    {
        const auto adapter = FindAdapter(name);
        if (!adapter)
        {
            m_form.UdpPage().SetNote(GoneText(name));
            // Returns before Stop, so the current socket keeps running.
            return;
        }
        bindAddress = kx7l::DottedAddress(adapter->uiAddress);
        server.sRemoteIP = kx7l::DottedAddress(adapter->uiBroadcast);
    }
    kx7l::tUdpListener& listener = m_form.UdpListener();
    listener.Stop();
    listener.SetBindAddress(bindAddress);
    const auto error = listener.Start();
    // On success the note is cleared.
    m_form.UdpPage().SetNote(error ? kx7l::UdpListenerErrorText(*error) : std::string());
}

void tUdpAdapterChoice::Place()
{
    const Ui::TForm1& ui = *m_form.ui();
    // Worked example: RadioButton4 at x=400 gives right=388. A 140-wide box spans 248 to 388, and
    // the label ends 4 pixels before the box. The box is centred vertically on Button7's row.
    const int right = ui.RadioButton4->x() - 12;
    const int boxWidth = std::max(m_box->sizeHint().width(), 140);
    const int labelWidth = m_label->sizeHint().width();
    const int top = ui.Button7->y() + (ui.Button7->height() - m_box->sizeHint().height()) / 2;
    m_box->setGeometry(right - boxWidth, top, boxWidth, m_box->sizeHint().height());
    m_label->setGeometry(right - boxWidth - labelWidth - 4, ui.Button7->y(), labelWidth, ui.Button7->height());
}

bool tUdpAdapterChoice::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        Place();
    // No new socket while a search collects replies on the old one.
    if (event->type() == QEvent::EnabledChange && watched == m_form.ui()->Button7)
        m_box->setEnabled(m_form.ui()->Button7->isEnabled());
    // Never consumes an event; the watched widgets still get every event.
    return QObject::eventFilter(watched, event);
}
