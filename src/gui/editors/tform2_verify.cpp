// TForm2: "写入后校验". After a TCP write each module that took the record is read back and the
// fields the scope wrote are compared with what it was sent; one line per module in Memo25.
#include "tform2.h"

#include "app/tform1.h"
#include "qt_settings_store.h"
#include "ui_tform2.h"

namespace {

constexpr const char kVerifyAfterWriteKey[] = "Editor/VerifyAfterWrite";

std::string VerifyLogLine(const std::string& address, const kx7l::tVerifyResult& result)
{
    std::string line = address + "            写入后校验：";
    if (!result.bRead)
        return line + "回读失败！";
    if (result.differs.empty())
        return line + "一致";
    line += "不一致：";
    for (std::size_t i = 0; i < result.differs.size(); ++i)
        line += (i == 0 ? "" : " ") + result.differs[i];
    return line;
}

} // namespace

void TForm2::SetUpVerifyBox()
{
    const kx7l::tQtSettingsStore settings;
    m_ui->CheckBox8->setChecked(settings.ReadOr(kVerifyAfterWriteKey, "0") == "1");
    connect(m_ui->CheckBox8, &QCheckBox::toggled, this, [](bool checked) {
        kx7l::tQtSettingsStore store;
        store.Write(kVerifyAfterWriteKey, checked ? "1" : "0");
    });
}

void TForm2::VerifyWrittenModules(const std::vector<kx7l::tWrittenModule>& written, int scope,
                                  const std::string& userName, const std::string& password)
{
    if (!m_main || written.empty())
        return;
    TForm1* main = m_main;
    kx7l::VerifyWrittenModules(main->TcpPage(), written, scope, userName, password,
                               [main, &written](std::size_t i, const kx7l::tVerifyResult& result) {
                                   main->AddTcpLog(VerifyLogLine(written[i].sAddress, result));
                               });
}
