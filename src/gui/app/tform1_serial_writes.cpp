// The write buttons of the serial command pages: each checks its inputs ("参数错误！" and nothing
// sent at the first that fails), builds its request from the boxes and sends it. A write leaves
// the boxes as they are. Also "编辑心跳包", which opens the heartbeat editor on the port's packet.
#include "tform1_serial.h"

#include "tform1.h"
#include "ui_tform1.h"

#include "common/ansi_text.h"
#include "editors/tform3.h"
#include "serial/command_pages.h"

namespace {

bool AllFilled(std::initializer_list<const QLineEdit*> boxes)
{
    for (const QLineEdit* box : boxes)
        if (box->text().isEmpty())
            return false;
    return true;
}

unsigned Number(const QLineEdit* box) { return box->text().toUInt(); }

std::uint32_t Address(std::initializer_list<const QLineEdit*> boxes)
{
    std::array<unsigned, 4> parts{};
    std::size_t i = 0;
    for (const QLineEdit* box : boxes)
        parts[i++] = Number(box);
    return kx7l::AddressFromParts(parts);
}

std::vector<std::uint8_t> Ansi(const QLineEdit* box) { return kx7l::Utf8ToAnsi(box->text().toStdString()); }

} // namespace

void tSerialPage::Button16Click()
{
    for (const QComboBox* box : {m_ui.ComboBox7, m_ui.ComboBox3, m_ui.ComboBox4, m_ui.ComboBox5, m_ui.ComboBox6})
        if (box->currentIndex() < 0)
            return RefuseInput();
    m_serialValues.ulBaudRate = m_ui.ComboBox7->currentText().toUInt();
    m_serialValues.ucDataBits = static_cast<std::uint8_t>(m_ui.ComboBox3->currentText().toUInt());
    m_serialValues.ucParity = kx7l::ParityCode(static_cast<std::size_t>(m_ui.ComboBox4->currentIndex()));
    m_serialValues.ucStopBits = kx7l::StopBitsCode(static_cast<std::size_t>(m_ui.ComboBox5->currentIndex()));
    m_serialValues.ucFlowControl = kx7l::FlowCode(static_cast<std::size_t>(m_ui.ComboBox6->currentIndex()));
    RunCommand(m_ui.Button16, m_ui.Memo3, m_ui.Memo4, {m_ui.Button16, m_ui.Button17},
               kx7l::WriteSerialRequest(m_serialValues));
}

void tSerialPage::Button19Click()
{
    if (m_ui.ComboBox8->currentIndex() < 0 || !AllFilled({m_ui.Edit9, m_ui.Edit10, m_ui.Edit13, m_ui.Edit14,
                                                          m_ui.Edit15, m_ui.Edit16, m_ui.Edit17, m_ui.Edit18}))
        return RefuseInput();
    m_portValues.ucMode = static_cast<std::uint8_t>(m_ui.ComboBox8->currentIndex());
    m_portValues.usLocalPort = static_cast<std::uint16_t>(Number(m_ui.Edit9));
    m_portValues.usRemotePort = static_cast<std::uint16_t>(Number(m_ui.Edit10));
    m_portValues.ulRemoteIp = Address({m_ui.Edit13, m_ui.Edit14, m_ui.Edit15, m_ui.Edit16});
    m_portValues.usTimeout = static_cast<std::uint16_t>(Number(m_ui.Edit17));
    m_portValues.usHeartbeat = static_cast<std::uint16_t>(Number(m_ui.Edit18));
    RunCommand(m_ui.Button19, m_ui.Memo7, m_ui.Memo8, {m_ui.Button18, m_ui.Button19},
               kx7l::WritePortRequest(m_portValues));
}

void tSerialPage::Button22Click()
{
    // Disabled address boxes (DHCP, automatic) still count and are still sent.
    if (m_ui.ComboBox15->currentIndex() < 0 ||
        !AllFilled({m_ui.Edit27, m_ui.Edit28, m_ui.Edit29, m_ui.Edit30, m_ui.Edit31, m_ui.Edit32, m_ui.Edit33,
                    m_ui.Edit34, m_ui.Edit35, m_ui.Edit36, m_ui.Edit37, m_ui.Edit38}))
        return RefuseInput();
    m_networkValues.ucMode = kx7l::AddressModeCode(static_cast<std::size_t>(m_ui.ComboBox15->currentIndex()));
    m_networkValues.ulIp = Address({m_ui.Edit27, m_ui.Edit28, m_ui.Edit29, m_ui.Edit30});
    m_networkValues.ulMask = Address({m_ui.Edit31, m_ui.Edit32, m_ui.Edit33, m_ui.Edit34});
    m_networkValues.ulGateway = Address({m_ui.Edit35, m_ui.Edit36, m_ui.Edit37, m_ui.Edit38});
    RunCommand(m_ui.Button22, m_ui.Memo11, m_ui.Memo12, {m_ui.Button22, m_ui.Button23},
               kx7l::WriteNetworkRequest(m_networkValues));
}

void tSerialPage::Button24Click()
{
    if (!AllFilled({m_ui.Edit20, m_ui.Edit21, m_ui.Edit22, m_ui.Edit23}))
        return RefuseInput();
    kx7l::tDnsSettings values;
    values.ucFlag = m_ui.CheckBox2->isChecked() ? 1 : 0;
    values.ulServer = Address({m_ui.Edit20, m_ui.Edit21, m_ui.Edit22, m_ui.Edit23});
    values.domain = Ansi(m_ui.Edit19);
    // 79 characters fit the box, but not always the command: a character outside ASCII takes two
    // bytes. A domain that does not fit is refused rather than cut.
    const auto request = kx7l::WriteDnsRequest(values);
    if (!request)
        return RefuseInput();
    m_dnsValues = values;
    RunCommand(m_ui.Button24, m_ui.Memo5, m_ui.Memo6, {m_ui.Button20, m_ui.Button24}, *request);
}

void tSerialPage::Button26Click()
{
    if (!AllFilled({m_ui.Edit24, m_ui.Edit25}))
        return RefuseInput();
    std::pair<std::size_t, std::size_t> passwordAt;
    const auto request = kx7l::CredentialsRequest(Ansi(m_ui.Edit24), Ansi(m_ui.Edit25), &passwordAt);
    if (!request)
        return RefuseInput(); // more than 14 bytes in the ANSI code page
    RunCommand(m_ui.Button26, m_ui.Memo13, m_ui.Memo14, {m_ui.Button26}, *request, passwordAt);
}

void tSerialPage::Button36Click()
{
    if (!m_heartbeatEditor)
        return;
    // The record holds two ports; for another, nothing opens.
    const std::uint8_t port = m_form.State().g_ucSerialPort;
    m_heartbeatEditor->OpenOnPort(port, static_cast<std::uint8_t>(port + 1),
                                  QStringLiteral("Port") + QString::number(port) + QStringLiteral("心跳包修改"));
}

void tSerialPage::Button37Click()
{
    kx7l::tAppState& state = m_form.State();
    // The field the editor was last opened on: port 1's of the working record until then.
    const std::uint8_t* target =
        state.g_pHeartbeatTarget ? state.g_pHeartbeatTarget : state.g_sEditParameters.sRecord.sPort[0].ucUserHeartbeat;
    const std::span<const std::uint8_t, kx7l::kSerialHeartbeatSize> heartbeat(target, kx7l::kSerialHeartbeatSize);
    RunCommand(m_ui.Button37, m_ui.Memo23, m_ui.Memo24, {m_ui.Button35, m_ui.Button36, m_ui.Button37},
               kx7l::WriteHeartbeatRequest(state.g_ucSerialPort, heartbeat));
}

void tSerialPage::Button29Click()
{
    RunCommand(m_ui.Button29, m_ui.Memo15, m_ui.Memo16, {m_ui.Button29},
               kx7l::SerialRequest(kx7l::SERIAL_CMD_FACTORY_RESET));
}

void tSerialPage::Button30Click()
{
    RunCommand(m_ui.Button30, m_ui.Memo17, m_ui.Memo18, {m_ui.Button30}, kx7l::SerialRequest(kx7l::SERIAL_CMD_RESET));
}
