// TForm1: the module lists of the two network pages. ListView1 shows g_sUdpModules, ListView2
// g_sTcpModules, row i for record i. Selecting one row makes its record the one the parameter
// editor and the record views work on; selecting several prepares the editor for a write to all.
#include "common/dotted_address.h"
#include "tform1.h"

#include "app/record_view.h"
#include "app/status_bar.h"
#include "common/dialog_seam.h"
#include "editors/module_write.h"
#include "editors/tform2.h"
#include "model/parameter_texts.h"
#include "tform1_serial.h"
#include "ui_tform1.h"

#include <QTreeWidget>

#include <algorithm>
#include <cstring>

void TForm1::AddModuleRow(QTreeWidget* list, const kx7l::tModuleInfo& module, std::size_t index)
{
    QStringList cells;
    for (const std::string& cell : kx7l::ModuleRowTexts(module, index).DisplayCells())
        cells << QString::fromStdString(cell);
    list->addTopLevelItem(new QTreeWidgetItem(cells));
}

void TForm1::SetHeartbeatEditor(TForm3* editor) { m_serialPage->SetHeartbeatEditor(editor); }

kx7l::tModuleSelection TForm1::Selection(std::uint8_t accessMode)
{
    kx7l::tModuleSelection selection;
    if (accessMode != 1 && accessMode != 2)
        return selection;
    selection.ucAccessMode = accessMode;
    const tListPage page = accessMode == 1 ? UdpListPage() : TcpListPage();
    const int count = page.list->topLevelItemCount();
    // The UDP listener thread may be adding late replies behind the listed rows.
    std::unique_lock<std::mutex> lock;
    if (page.pTableLock)
        lock = std::unique_lock(*page.pTableLock);
    for (int row = 0; row < count && static_cast<std::size_t>(row) < page.pTable->size(); ++row)
    {
        const kx7l::tModuleInfo& module = (*page.pTable)[static_cast<std::size_t>(row)];
        kx7l::tListedModule listed;
        listed.uiIndex = static_cast<std::size_t>(row);
        listed.sIp = kx7l::DottedAddress(module.sParameters.ulStaticIP.Get());
        std::memcpy(listed.mac.data(), module.ucMAC, listed.mac.size());
        listed.bSelected = page.list->topLevelItem(row)->isSelected();
        selection.rows.push_back(std::move(listed));
    }
    return selection;
}

void TForm1::ShowWrittenRecord(std::uint8_t accessMode, std::size_t row, std::span<const std::uint8_t, 6> mac,
                               const kx7l::tConfigParameters& sent, int scope)
{
    UpdateListedRecord(accessMode, row, mac,
                       [&](kx7l::tConfigParameters& record) { kx7l::MergeWrittenRecord(record, sent, scope); });
}

void TForm1::ShowReadBackRecord(std::uint8_t accessMode, std::size_t row, std::span<const std::uint8_t, 6> mac,
                                const kx7l::tConfigParameters& readBack)
{
    UpdateListedRecord(accessMode, row, mac, [&](kx7l::tConfigParameters& record) { record = readBack; });
}

void TForm1::UpdateListedRecord(std::uint8_t accessMode, std::size_t row, std::span<const std::uint8_t, 6> mac,
                                const std::function<void(kx7l::tConfigParameters&)>& update)
{
    const tListPage page = accessMode == 1 ? UdpListPage() : TcpListPage();
    if (accessMode != page.ucAccessMode || row >= static_cast<std::size_t>(page.list->topLevelItemCount()))
        return;
    kx7l::tModuleRowTexts texts;
    {
        std::unique_lock<std::mutex> lock;
        if (page.pTableLock)
            lock = std::unique_lock(*page.pTableLock);
        const unsigned count = page.bTcp ? m_state.g_uiTcpModuleCount : m_state.g_uiUdpModuleCount;
        kx7l::tModuleInfo& module = (*page.pTable)[row];
        if (row >= count || !std::equal(mac.begin(), mac.end(), std::begin(module.ucMAC)))
            return;
        update(module.sParameters);
        texts = kx7l::ModuleRowTexts(module, row);
    }
    QTreeWidgetItem* item = page.list->topLevelItem(static_cast<int>(row));
    const auto cells = texts.DisplayCells();
    for (std::size_t column = 0; column < cells.size(); ++column)
        item->setText(static_cast<int>(column), QString::fromStdString(cells[column]));
}

TForm1::tListPage TForm1::UdpListPage()
{
    return {m_ui->ListView1,
            m_ui->CheckBox1,
            m_ui->Button8,
            m_ui->StatusBar2,
            6,
            7,
            1,
            "修改参数 - UDP方式",
            m_state.g_sUdpModules.get(),
            false,
            &m_state.g_mUdpTableLock};
}

TForm1::tListPage TForm1::TcpListPage()
{
    return {m_ui->ListView2,
            m_ui->CheckBox4,
            m_ui->Button4,
            m_ui->StatusBar3,
            10,
            11,
            2,
            "修改参数 - TCP方式",
            m_state.g_sTcpModules.get(),
            true,
            nullptr};
}

void TForm1::SetEditButtonEnabled(const tListPage& page, bool enabled)
{
    page.editButton->setEnabled(enabled && !(page.bTcp && (m_bSearchRunning || m_bBulkRunning)));
}

void TForm1::ListView1SelectItem() { ListSelectItem(UdpListPage()); }

void TForm1::ListView2SelectItem() { ListSelectItem(TcpListPage()); }

void TForm1::ListSelectItem(const tListPage& page)
{
    const QList<QTreeWidgetItem*> selected = page.list->selectedItems();
    if (selected.isEmpty() || page.selectAll->isChecked())
    {
        SetEditButtonEnabled(page, false);
        if (selected.isEmpty())
        {
            page.statusBar->SetPanelText(page.iStatePanel, QStringLiteral("未选中模块"));
            page.statusBar->SetPanelText(page.iRecordPanel, QStringLiteral("未选中模块"));
        }
        return;
    }

    SetEditButtonEnabled(page, true);
    if (selected.size() > 1)
    {
        // Several modules: the editor writes one record to all of them, optionally counting the
        // static IP up from module to module.
        m_state.g_bParametersChanged = true;
        if (m_editor)
        {
            m_editor->SetAutoIncrementEnabled(true);
            m_editor->SetWriteEnabled(true);
        }
    }
    else
    {
        // The one selected row, not the list's current item: a Ctrl-click that deselects leaves
        // the current item on the row just deselected.
        const int index = page.list->indexOfTopLevelItem(selected.front());
        m_state.g_ucAccessMode = page.ucAccessMode;
        if (m_editor)
            m_editor->FollowAccessMode();
        {
            std::unique_lock<std::mutex> lock;
            if (page.pTableLock)
                lock = std::unique_lock(*page.pTableLock);
            m_state.g_sSelectedParameters = kx7l::SelectedRecordBuffer(*page.pTable, static_cast<std::size_t>(index));
        }
        m_state.g_sEditParameters = m_state.g_sSelectedParameters;
        if (m_editor)
        {
            m_editor->setWindowTitle(QString::fromUtf8(page.pEditorCaption));
            if (m_editor->isVisible())
            {
                // An open editor follows the newly selected module; what was pending for the
                // previous selection is dropped.
                m_state.g_bParametersChanged = false;
                m_editor->LoadParametersToEditor(m_state.g_sEditParameters);
            }
        }
        page.statusBar->SetPanelText(page.iRecordPanel, QStringLiteral("当前参数为第%1个").arg(index + 1));
        m_recordView->ShowRecordView(m_state.g_sSelectedParameters);
        if (m_editor)
            m_editor->SetAutoIncrementEnabled(false);
        if (page.bTcp)
        {
            // The address boxes take the module's address, so "锁定" probes exactly this module.
            const std::uint32_t ip = m_state.g_sSelectedParameters.sRecord.ulStaticIP.Get();
            QLineEdit* const boxes[] = {m_ui->Edit52, m_ui->Edit53, m_ui->Edit54, m_ui->Edit55};
            for (int i = 0; i < 4; ++i)
                boxes[i]->setText(QString::number((ip >> (24 - 8 * i)) & 0xFF));
        }
    }
    RefreshSelectionStatus(page);
}

void TForm1::RefreshSelectionStatus(const tListPage& page)
{
    SetEditButtonEnabled(page, false);
    const QList<QTreeWidgetItem*> selected = page.list->selectedItems();
    if (selected.size() == 1)
    {
        const int index = page.list->indexOfTopLevelItem(selected.front());
        page.statusBar->SetPanelText(page.iStatePanel, QStringLiteral("已选中模块：第%1个").arg(index + 1));
        SetEditButtonEnabled(page, true);
    }
    else if (selected.isEmpty())
    {
        page.statusBar->SetPanelText(page.iStatePanel, QStringLiteral("未选中模块"));
        page.statusBar->SetPanelText(page.iRecordPanel, QStringLiteral(" "));
    }
    else
    {
        page.statusBar->SetPanelText(page.iStatePanel, QStringLiteral("已选中多个模块"));
        SetEditButtonEnabled(page, true);
    }
}

void TForm1::CheckBox1Click() { SelectAllClick(UdpListPage()); }

void TForm1::CheckBox4Click() { SelectAllClick(TcpListPage()); }

void TForm1::SelectAllClick(const tListPage& page)
{
    m_state.g_ucAccessMode = page.ucAccessMode;
    if (m_editor)
        m_editor->FollowAccessMode();
    const bool all = page.selectAll->isChecked();
    if (all)
    {
        // The list is locked so that a stray click cannot undo the selection behind the box.
        page.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        page.list->selectAll();
        page.list->setEnabled(false);
    }
    else
    {
        page.list->clearSelection();
        page.list->setEnabled(true);
    }
    if (m_editor)
    {
        m_editor->SetAutoIncrementEnabled(all);
        m_editor->SetWriteEnabled(true);
    }
    RefreshSelectionStatus(page);
}

void TForm1::ListView1DblClick()
{
    ListDblClick(UdpListPage(), m_ui->RadioButton4->isChecked(), m_ui->RadioButton5->isChecked());
}

void TForm1::ListView2DblClick()
{
    ListDblClick(TcpListPage(), m_ui->RadioButton14->isChecked(), m_ui->RadioButton15->isChecked());
}

void TForm1::ListDblClick(const tListPage& page, bool openWeb, bool editParameters)
{
    if (page.list->selectedItems().isEmpty())
        return;
    if (openWeb)
    {
        QTreeWidgetItem* current = page.list->currentItem();
        if (!current)
            current = page.list->selectedItems().front();
        const int index = page.list->indexOfTopLevelItem(current);
        if (index < 0 || static_cast<std::size_t>(index) >= page.pTable->size())
            return;
        // The module serves its own pages; the desktop's browser shows them.
        std::uint32_t ip = 0;
        {
            std::unique_lock<std::mutex> lock;
            if (page.pTableLock)
                lock = std::unique_lock(*page.pTableLock);
            ip = (*page.pTable)[static_cast<std::size_t>(index)].sParameters.ulStaticIP.Get();
        }
        kx7l::Dialogs().OpenUrl("http://" + kx7l::DottedAddress(ip));
    }
    else if (editParameters && m_editor && EditorMayOpen(page))
        m_editor->OpenByDoubleClick(page.ucAccessMode);
    // With neither choice made (as at start) a double-click does nothing.
}

void TForm1::Button8Click()
{
    if (!m_editor)
        return;
    // Button8 sits on the UDP page, Button4 on the TCP page: the one clicked is on the page shown.
    const bool tcp = sender() ? sender() == m_ui->Button4 : m_ui->PageControl1->currentWidget() == m_ui->TabSheet2;
    if (!EditorMayOpen(tcp ? TcpListPage() : UdpListPage()))
        return;
    // The editor's opening sequence returns once the editor is no longer the active window.
    m_editor->OpenFromMainWindow();
}

QString TForm1::RunningOperation() const
{
    if (m_bSearchRunning)
        return QStringLiteral("TCP搜索");
    if (m_bUdpSearchRunning)
        return QStringLiteral("UDP搜索");
    if (m_bBulkRunning)
        return QString::fromUtf8(m_pszBulkOperation);
    if (m_editor && m_editor->IsWriting())
        return QStringLiteral("写入参数");
    if (const char* serial = m_serialPage ? m_serialPage->BusyOperation() : nullptr)
        return QString::fromUtf8(serial);
    return {};
}

bool TForm1::EditorMayOpen(const tListPage& page)
{
    // The opener waits while the editor is the active window; opened from inside a running
    // operation's wait, that wait would hold the operation (and its module's exchange) until the
    // user clicks the main window again.
    const QString running = RunningOperation();
    if (running.isEmpty())
        return true;
    page.statusBar->SetPanelText(page.iRecordPanel, QStringLiteral("正在%1，结束后才能打开参数编辑窗口").arg(running));
    return false;
}
