// TForm2: "读取文件" and "保存文件", the working record kept in and taken from a parameter file
// (Param.dat: the record's 512 bytes with a balanced check byte), and the last folder used.
#include "tform2.h"

#include "common/dialog_seam.h"
#include "model/field_map.h"
#include "model/parameter_file.h"
#include "qt_settings_store.h"
#include "ui_tform2.h"

#include <QDir>
#include <QFileInfo>

#include <cstddef>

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

// The listing line (from 0) of the first field where `a` and `b` differ, the check byte aside (it
// follows every change); -1 when nothing else differs. Brace lines span whole groups of fields, so
// the narrowest line holding the byte is the field's own.
int FirstChangedLine(const kx7l::tConfigParameters& a, const kx7l::tConfigParameters& b)
{
    const auto left = a.Bytes();
    const auto right = b.Bytes();
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        if (left[i] == right[i] || i == offsetof(kx7l::tConfigParameters, ucCRC))
            continue;
        int best = -1;
        for (int row = 1; row < kx7l::kFieldMapRows; ++row)
        {
            const kx7l::tFieldMap& line = kx7l::g_asFieldMap[static_cast<std::size_t>(row)];
            const bool holds = line.iLength > 0 && static_cast<std::size_t>(line.iOffset) <= i &&
                               i < static_cast<std::size_t>(line.iOffset + line.iLength);
            if (holds && (best < 0 || line.iLength < kx7l::g_asFieldMap[static_cast<std::size_t>(best)].iLength))
                best = row;
        }
        return best < 0 ? -1 : best - 1;
    }
    return -1;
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
    if (const int line = FirstChangedLine(before, Edit()); line >= 0)
        g_iChangedLine = line;
    m_state->g_bParametersChanged = true;
}
