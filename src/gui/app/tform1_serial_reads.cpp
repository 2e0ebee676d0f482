// The read buttons of the serial command pages: each sends its page's fixed request and, when
// the reply is good, puts the decoded values into the page's boxes (after "操作成功！" is closed).
// A failed exchange leaves every box as it was.
#include "tform1_serial.h"

#include "tform1.h"
#include "ui_tform1.h"

#include "common/ansi_text.h"
#include "serial/command_pages.h"

#include <cstring>

namespace {

// Selects `item`, or shows "参数错误" when the value has none.
void SelectItem(QComboBox* box, std::optional<std::size_t> item)
{
    // An item past the end of the box is treated like no item: item 7 in a box of five entries
    // gives index -1 and the message.
    if (item && static_cast<int>(*item) < box->count())
    {
        box->setCurrentIndex(static_cast<int>(*item));
        return;
    }
    // Index -1 comes first, so the message in the edit line is no entry; the write buttons refuse
    // while the index stays -1.
    box->setCurrentIndex(-1);
    box->setEditText(QString::fromUtf8(kx7l::kNoSuchItemText));
}

// The entries are rebuilt from the core's table before a selection, so the item numbers SelectItem
// receives index that same table.
template <std::size_t N>
void ReplaceItems(QComboBox* box, const std::array<const char*, N>& items)
{
    box->clear();
    for (const char* item : items)
        box->addItem(QString::fromUtf8(item));
}

void ShowNumber(QLineEdit* box, unsigned value) { box->setText(QString::number(value)); }

void ShowAddress(std::initializer_list<QLineEdit*> boxes, std::uint32_t address)
{
    // The parts go to `boxes` in order; each caller here passes four boxes, one per part.
    const auto parts = kx7l::AddressParts(address);
    std::size_t i = 0;
    for (QLineEdit* box : boxes)
        ShowNumber(box, parts[i++]);
}

// The module's bytes are in the ANSI code page; they are turned into UTF-8 first, then into a
// QString.
QString AnsiText(std::span<const std::uint8_t> bytes) { return QString::fromStdString(kx7l::AnsiToUtf8(bytes)); }

} // namespace

void tSerialPage::Button17Click()
{
    const auto request = kx7l::SerialRequest(kx7l::SERIAL_CMD_READ_SERIAL);
    // Any result but a positive reply length, zero included, leaves the boxes and m_serialValues
    // as they were.
    if (RunCommand(m_ui.Button17, m_ui.Memo3, m_ui.Memo4, {m_ui.Button16, m_ui.Button17}, request) <= 0)
        return;
    // The record is kept for Button16Click, which writes the page's choices over its fields before
    // sending.
    m_serialValues = *kx7l::DecodeSerialSettings(m_reply.Data());
    SelectItem(m_ui.ComboBox7, kx7l::BaudRateItem(m_serialValues.ulBaudRate));
    SelectItem(m_ui.ComboBox3, kx7l::DataBitsItem(m_serialValues.ucDataBits));
    SelectItem(m_ui.ComboBox4, kx7l::ParityItem(m_serialValues.ucParity));
    SelectItem(m_ui.ComboBox5, kx7l::StopBitsItem(m_serialValues.ucStopBits));
    SelectItem(m_ui.ComboBox6, kx7l::FlowItem(m_serialValues.ucFlowControl));
}

void tSerialPage::Button18Click()
{
    // The port commands serve port 1.
    if (m_form.State().g_ucSerialPort != 1)
        return;
    const auto request = kx7l::SerialRequest(kx7l::SERIAL_CMD_READ_PORT);
    if (RunCommand(m_ui.Button18, m_ui.Memo7, m_ui.Memo8, {m_ui.Button18, m_ui.Button19}, request) <= 0)
        return;
    m_portValues = *kx7l::DecodePortSettings(m_reply.Data());
    // Clearing and refilling the box drops any earlier message text before the mode is chosen.
    ReplaceItems(m_ui.ComboBox8, kx7l::kPortModeItems);
    SelectItem(m_ui.ComboBox8, kx7l::PortModeItem(m_portValues.ucMode));
    ShowNumber(m_ui.Edit9, m_portValues.usLocalPort);
    ShowNumber(m_ui.Edit10, m_portValues.usRemotePort);
    ShowAddress({m_ui.Edit13, m_ui.Edit14, m_ui.Edit15, m_ui.Edit16}, m_portValues.ulRemoteIp);
    ShowNumber(m_ui.Edit17, m_portValues.usTimeout);
    ShowNumber(m_ui.Edit18, m_portValues.usHeartbeat);
}

void tSerialPage::Button23Click()
{
    const auto request = kx7l::SerialRequest(kx7l::SERIAL_CMD_READ_NETWORK);
    if (RunCommand(m_ui.Button23, m_ui.Memo11, m_ui.Memo12, {m_ui.Button23}, request) <= 0)
        return;
    m_networkValues = *kx7l::DecodeNetworkSettings(m_reply.Data());
    // Rebuilding ComboBox15 changes its index, which runs ComboBox15Change; SelectItem then sets
    // the final index, and with it whether the twelve address boxes are enabled.
    ReplaceItems(m_ui.ComboBox15, kx7l::kAddressModeItems);
    SelectItem(m_ui.ComboBox15, kx7l::AddressModeItem(m_networkValues.ucMode));
    ShowAddress({m_ui.Edit27, m_ui.Edit28, m_ui.Edit29, m_ui.Edit30}, m_networkValues.ulIp);
    ShowAddress({m_ui.Edit31, m_ui.Edit32, m_ui.Edit33, m_ui.Edit34}, m_networkValues.ulMask);
    ShowAddress({m_ui.Edit35, m_ui.Edit36, m_ui.Edit37, m_ui.Edit38}, m_networkValues.ulGateway);
}

void tSerialPage::Button20Click()
{
    const auto request = kx7l::SerialRequest(kx7l::SERIAL_CMD_READ_DNS);
    if (RunCommand(m_ui.Button20, m_ui.Memo5, m_ui.Memo6, {m_ui.Button20}, request) <= 0)
        return;
    m_dnsValues = *kx7l::DecodeDnsSettings(m_reply.Data());
    // Any nonzero flag checks the box.
    m_ui.CheckBox2->setChecked(m_dnsValues.ucFlag != 0);
    ShowAddress({m_ui.Edit20, m_ui.Edit21, m_ui.Edit22, m_ui.Edit23}, m_dnsValues.ulServer);
    // This setText raises Edit19Change, and with it the http warning when the read domain starts
    // that way.
    m_ui.Edit19->setText(AnsiText(m_dnsValues.domain));
}

void tSerialPage::Button21Click()
{
    const auto request = kx7l::SerialRequest(kx7l::SERIAL_CMD_READ_RESOLVED_IP);
    if (RunCommand(m_ui.Button21, m_ui.Memo9, m_ui.Memo10, {m_ui.Button21}, request) <= 0)
        return;
    ShowAddress({m_ui.Edit39, m_ui.Edit40, m_ui.Edit41, m_ui.Edit42}, *kx7l::DecodeAddress(m_reply.Data()));
}

void tSerialPage::Button34Click()
{
    // The request carries the port number chosen on the page.
    const auto request = kx7l::SerialRequest(kx7l::SERIAL_CMD_READ_STATE, m_form.State().g_ucSerialPort);
    if (RunCommand(m_ui.Button34, m_ui.Memo21, m_ui.Memo22, {m_ui.Button34}, request) <= 0)
        return;
    // A state without a text of its own leaves the last one standing.
    if (const auto text = kx7l::ConnectionStateText(*kx7l::DecodeState(m_reply.Data())))
        m_ui.Edit47->setText(QString::fromStdString(*text));
}

void tSerialPage::Button35Click()
{
    // The port is read once, so the request and the record slot below always use the same number.
    const std::uint8_t port = m_form.State().g_ucSerialPort;
    const auto request = kx7l::SerialRequest(kx7l::SERIAL_CMD_READ_HEARTBEAT, port);
    if (RunCommand(m_ui.Button35, m_ui.Memo23, m_ui.Memo24, {m_ui.Button35, m_ui.Button36, m_ui.Button37}, request) <=
        0)
        return;
    // The record holds two ports; the selector offers no other.
    if (port < 1 || port > 2)
        return;
    // Port 1 goes to sPort[0] and port 2 to sPort[1]; Button37Click sends sPort[0]'s packet until
    // the heartbeat editor has been opened on a field.
    const auto heartbeat = *kx7l::DecodeHeartbeat(m_reply.Data());
    std::memcpy(m_form.State().g_sEditParameters.sRecord.sPort[port - 1].ucUserHeartbeat, heartbeat.data(),
                heartbeat.size());
}

void tSerialPage::ReadInfo(QPushButton* button, QLineEdit* field, std::uint8_t item)
{
    // The field is cleared before the exchange, so unlike the other reads, a failed info read
    // leaves it empty.
    field->clear();
    const auto request = kx7l::SerialRequest(kx7l::SERIAL_CMD_READ_INFO, item);
    // Every info item shares the Memo19 and Memo20 displays.
    if (RunCommand(button, m_ui.Memo19, m_ui.Memo20, {button}, request) <= 0)
        return;
    const std::span<const std::uint8_t> data = m_reply.Data();
    switch (item)
    {
    // The version is shown as a number, the serial number and the MAC as six-byte text, and every
    // other item, such as the company and the name, as ANSI text.
    case kx7l::SERIAL_INFO_VERSION:
        field->setText(QString::number(*kx7l::DecodeVersion(data)));
        return;
    case kx7l::SERIAL_INFO_SERIAL:
    case kx7l::SERIAL_INFO_MAC:
        field->setText(QString::fromStdString(kx7l::SixBytesText(*kx7l::DecodeSixBytes(data))));
        return;
    default:
        field->setText(AnsiText(kx7l::DecodeText(data)));
        return;
    }
}

void tSerialPage::Button27Click() { ReadInfo(m_ui.Button27, m_ui.Edit26, kx7l::SERIAL_INFO_COMPANY); }

void tSerialPage::Button28Click() { ReadInfo(m_ui.Button28, m_ui.Edit43, kx7l::SERIAL_INFO_NAME); }

void tSerialPage::Button31Click() { ReadInfo(m_ui.Button31, m_ui.Edit44, kx7l::SERIAL_INFO_VERSION); }

void tSerialPage::Button32Click() { ReadInfo(m_ui.Button32, m_ui.Edit45, kx7l::SERIAL_INFO_SERIAL); }

void tSerialPage::Button33Click() { ReadInfo(m_ui.Button33, m_ui.Edit46, kx7l::SERIAL_INFO_MAC); }
