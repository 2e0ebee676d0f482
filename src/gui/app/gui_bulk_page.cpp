/*
 * Maps what the bulk-operation page needs onto TForm1's widgets: the counter panels of StatusBar3,
 * the operation buttons and their group, the two upload path edits, and a progress bar made on
 * request. ReportProgress turns each bulk event into the bar's range, value and text. It also
 * records which upload, if any, is running.
 */
#include "gui_bulk_page.h"

#include "tform1.h"
#include "ui_tform1.h"

#include <QProgressBar>

#include <algorithm>

using kx7l::tBulkEvent;
using kx7l::tBulkEventKind;
using kx7l::tBulkOperation;
using kx7l::tUploadKind;

namespace {

// The operation's name on the bar: the caption of its button.
QString OperationName(tBulkOperation operation)
{
    switch (operation)
    {
    case tBulkOperation::Firmware:
        return QStringLiteral("更新固件");
    case tBulkOperation::WebFiles:
        return QStringLiteral("下载WEB文件");
    case tBulkOperation::FactoryReset:
        return QStringLiteral("恢复工厂设置");
    case tBulkOperation::Reset:
        return QStringLiteral("复位模块");
    }
    // Reached only by a value outside the four cases; the bar then shows no operation name.
    return {};
}

} // namespace

kx7l::tTcpChannelPage& tGuiBulkPage::Channel() { return m_form.TcpPage(); }

void tGuiBulkPage::SetCounterPanel(int panel, const std::string& text)
{
    m_form.ui()->StatusBar3->SetPanelText(panel, QString::fromStdString(text));
}

void tGuiBulkPage::SetOperationButtonsEnabled(bool enabled)
{
    Ui::TForm1& ui = *m_form.ui();
    // These five buttons are switched together; a new operation button must be added to this list
    // to follow them.
    for (QPushButton* button : {ui.Button38, ui.Button39, ui.Button40, ui.Button41, ui.Button42})
        button->setEnabled(enabled);
}

void tGuiBulkPage::SetOperationGroupEnabled(bool enabled) { m_form.ui()->GroupBox19->setEnabled(enabled); }

void tGuiBulkPage::SetUploadPath(tUploadKind kind, const std::string& path)
{
    Ui::TForm1& ui = *m_form.ui();
    (kind == tUploadKind::Firmware ? ui.Edit50 : ui.Edit51)->setText(QString::fromStdString(path));
}

void tGuiBulkPage::ReloadEditorFromWorkingRecord() { m_form.ReloadEditorFromWorkingRecord(); }

void tGuiBulkPage::ClearParametersChanged() { m_form.State().g_bParametersChanged = false; }

// Until this runs m_progress is null, so HideProgress and ReportProgress leave the bar alone and
// ProgressText returns empty text. TabSheet2, as the Qt parent, deletes the bar with itself.
void tGuiBulkPage::CreateProgressBar()
{
    // On the row of "操作记录：", above the log it belongs to, where it covers none of StatusBar3's
    // panels; the page's layout places it.
    m_progress = new QProgressBar(m_form.ui()->TabSheet2);
    m_progress->setObjectName(QStringLiteral("BulkProgressBar"));
    m_progress->setTextVisible(true);
    // Stays hidden until an OperationStarted event shows it.
    m_progress->hide();
}

void tGuiBulkPage::HideProgress()
{
    if (m_progress)
        m_progress->hide();
}

QString tGuiBulkPage::ProgressText() const { return m_progress ? m_progress->format() : QString(); }

void tGuiBulkPage::ReportProgress(const tBulkEvent& event)
{
    const bool upload = event.eOperation == tBulkOperation::Firmware || event.eOperation == tBulkOperation::WebFiles;
    // m_uploading is set only when a firmware or web-file operation starts, and it is cleared when
    // any operation ends. This happens even before the bar exists.
    if (event.eKind == tBulkEventKind::OperationStarted && upload)
        m_uploading = event.eOperation;
    else if (event.eKind == tBulkEventKind::OperationEnded)
        m_uploading.reset();
    if (!m_progress)
        return;
    // Modules done of the modules to handle; inside an upload, each module counts as its blocks.
    const int perModule = static_cast<int>(std::max<std::uint32_t>(1, event.uiBlockCount));
    // With 3 modules of 10 blocks, total is 30. A BlockDone event with one module done and 4
    // blocks of the next gives 1*10+4 = 14. With no blocks, perModule is 1 and the bar counts
    // modules. A total of 0 modules still gives a range of 1.
    const int total = static_cast<int>(std::max<std::size_t>(1, event.uiModulesTotal)) * perModule;
    // Only BlockDone adds the blocks of the module in progress; every other event counts whole
    // modules only.
    const bool inModule = event.eKind == tBulkEventKind::BlockDone;
    const int value =
        static_cast<int>(event.uiModulesDone) * perModule + (inModule ? static_cast<int>(event.uiBlocksDone) : 0);
    QString text = OperationName(event.eOperation) +
                   QStringLiteral("  模块 %1/%2").arg(event.uiModulesDone).arg(event.uiModulesTotal);
    // The block part is left off for operations without blocks and once the operation has ended.
    if (event.uiBlockCount > 0 && event.eKind != tBulkEventKind::OperationEnded)
        text += QStringLiteral("  数据块 %1/%2").arg(inModule ? event.uiBlocksDone : 0).arg(event.uiBlockCount);
    m_progress->setRange(0, total);
    // Clamped so that a done count above the total cannot push the value past the range.
    m_progress->setValue(std::min(value, total));
    m_progress->setFormat(text);
    // The end event does not hide the bar; it keeps its final text until HideProgress.
    if (event.eKind == tBulkEventKind::OperationStarted)
        m_progress->show();
}
