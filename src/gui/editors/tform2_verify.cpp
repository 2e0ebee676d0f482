// TForm2: "写入后校验". After a TCP write each module that took the record is read back and the
// fields the scope wrote are compared with what it was sent: one line per module in Memo25, and
// the module's row shows what it holds. A UDP write reads nothing back, so there the box is off.
#include "tform2.h"

#include "app/tform1.h"
#include "qt_settings_store.h"
#include "ui_tform2.h"

namespace {

constexpr const char kVerifyAfterWriteKey[] = "Editor/VerifyAfterWrite";
constexpr const char kVerifyTip[] = "TCP方式写入后，逐个回读模块参数，与所写参数比较，不一致的模块在结果中单独计数";
constexpr const char kVerifyUdpTip[] = "UDP广播方式写入时模块不回送参数，无法校验；需要校验请在TCP方式页写入";

} // namespace

void TForm2::SetUpVerifyBox()
{
    const kx7l::tQtSettingsStore settings;
    m_ui->CheckBox8->setChecked(settings.ReadOr(kVerifyAfterWriteKey, "0") == "1");
    connect(m_ui->CheckBox8, &QCheckBox::toggled, this, [](bool checked) {
        kx7l::tQtSettingsStore store;
        store.Write(kVerifyAfterWriteKey, checked ? "1" : "0");
    });
    FollowAccessMode();
}

void TForm2::FollowAccessMode()
{
    // The box keeps its tick for the next TCP write; it only cannot act on a UDP one.
    const bool udp = m_state->g_ucAccessMode == 1;
    m_ui->CheckBox8->setEnabled(!udp);
    m_ui->CheckBox8->setToolTip(QString::fromUtf8(udp ? kVerifyUdpTip : kVerifyTip));
}

std::vector<kx7l::tVerifyResult> TForm2::VerifyWrittenModules(const std::vector<kx7l::tWrittenModule>& written,
                                                              const std::vector<tWrittenRow>& rows, int scope,
                                                              const std::string& userName, const std::string& password)
{
    if (!m_main || written.empty())
        return {};
    TForm1* main = m_main;
    return kx7l::VerifyWrittenModules(main->TcpPage(), written, scope, userName, password,
                                      [main, &written, &rows](std::size_t i, const kx7l::tVerifyResult& result) {
                                          main->AddTcpLog(written[i].sAddress + "            写入后校验：" +
                                                          kx7l::VerifyResultLogText(result));
                                          // The list shows what the module holds, not what it was sent.
                                          if (result.bRead)
                                              main->ShowReadBackRecord(2, rows[i].uiRow, rows[i].mac, result.sReadBack);
                                      });
}
