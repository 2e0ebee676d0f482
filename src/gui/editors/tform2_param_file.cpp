// TForm2: "读取文件" and "保存文件", the working record kept in and taken from a parameter file
// (Param.dat: the record's 512 bytes with a balanced check byte), and the last folder used.
#include "tform2.h"

#include "common/dialog_seam.h"
#include "model/parameter_file.h"
#include "qt_settings_store.h"
#include "ui_tform2.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr const char kParameterFolderKey[] = "Editor/ParameterFileFolder";
constexpr const char kParameterFileFilter[] = "参数文件 (*.dat)|*.dat|All files (*.*)|*.*";

// The folder the pickers start in: the last one used, else the home folder.
std::string StartFolder()
{
    const kx7l::tQtSettingsStore settings;
    const std::string folder = settings.ReadOr(kParameterFolderKey, "");
    if (!folder.empty() && QFileInfo(QString::fromStdString(folder)).isDir())
        return folder;
    return QDir::homePath().toStdString();
}

void RememberFolderOf(const std::string& path)
{
    kx7l::tQtSettingsStore settings;
    settings.Write(kParameterFolderKey, QFileInfo(QString::fromStdString(path)).absolutePath().toStdString());
}

} // namespace

void TForm2::Button4Click()
{
    // What is saved is the working record as it stands now, its check byte balanced: the editor's
    // 200 ms step may not have run since the last change.
    kx7l::tConfigParameters record = Edit();
    kx7l::BalanceRecordCrc(record);
    const std::string start = StartFolder() + "/" + kx7l::kParameterFileName;
    const auto path = kx7l::Dialogs().PickSaveFile("保存Param.dat文件", kParameterFileFilter, start);
    if (!path)
        return;
    RememberFolderOf(*path);
    const kx7l::tParameterFileResult result = kx7l::WriteParameterFile(*path, record);
    if (!result)
        kx7l::ShowSystemError(kx7l::ParameterFileErrorText(result, *path));
}

void TForm2::Button5Click()
{
    const auto path = kx7l::Dialogs().PickOpenFile("读取Param.dat文件", kParameterFileFilter, StartFolder());
    if (!path)
        return;
    RememberFolderOf(*path);
    kx7l::tConfigParameters record{};
    const kx7l::tParameterFileResult result = kx7l::ReadParameterFile(*path, record);
    if (!result)
    {
        // Nothing of the editor changes: the controls, the working record and its flags stay.
        kx7l::ShowSystemError(kx7l::ParameterFileErrorText(result, *path));
        return;
    }
    LoadRecordAsTyped(record);
}

void TForm2::LoadRecordAsTyped(const kx7l::tConfigParameters& record)
{
    const kx7l::tConfigParameters before = Edit();
    Edit() = record;
    LoadParametersToEditor(m_state->g_sEditParameters);
    // The UDP-setting box is not part of a load; a file is the user's own choice, so it shows what
    // the file holds (with the warning when that turns it on).
    if (m_ui->CheckBox5->isChecked() != kx7l::UdpSettingDisabled(record))
        SetUdpDisabledBox(kx7l::UdpSettingDisabled(record));
    // As after typing: the 200 ms step enables "修  改", balances the check byte and points the
    // record views at the first field that changed.
    if (const kx7l::tRecordField* field = kx7l::FirstDifferingField(before, Edit()))
        g_iChangedLine = ListingCaretLine(*field);
    m_state->g_bParametersChanged = true;
}
