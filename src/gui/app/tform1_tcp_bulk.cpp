// TForm1: the TCP page's operations group GroupBox19 ("操作项"): firmware and web-file uploads,
// factory reset, reset, the one-key batch and its check boxes. The operations themselves live in
// the core (tcp/tcp_upload.h, tcp/tcp_resets.h, tcp/tcp_batch.h); here they are started with what
// the page shows at the click, and the rest of the window is kept from sending meanwhile.
#include "tform1.h"

#include "common/dialog_seam.h"
#include "editors/tform2.h"
#include "model/module_info.h"
#include "tcp/bulk_counters.h"
#include "tcp/tcp_batch.h"
#include "tcp/tcp_resets.h"
#include "tcp/tcp_upload.h"
#include "ui_tform1.h"

#include <QTreeWidget>

using kx7l::tBulkSettings;
using kx7l::tUploadKind;

void TForm1::ConnectBulkHandlers()
{
    Ui::TForm1& ui = *m_ui;
    connect(ui.Button38, &QPushButton::clicked, this, &TForm1::Button38Click);
    connect(ui.Button39, &QPushButton::clicked, this, &TForm1::Button39Click);
    connect(ui.Button40, &QPushButton::clicked, this, &TForm1::Button40Click);
    connect(ui.Button41, &QPushButton::clicked, this, &TForm1::Button41Click);
    connect(ui.Button42, &QPushButton::clicked, this, &TForm1::Button42Click);
    connect(ui.SpeedButton4, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(ui.SpeedButton5, &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
    // As with the other boxes, a rule runs whenever its box changes, also when "全选" changes it.
    connect(ui.CheckBox5, &QCheckBox::toggled, this, &TForm1::CheckBox5Click);
    connect(ui.CheckBox6, &QCheckBox::toggled, this, &TForm1::CheckBox6Click);
    connect(ui.CheckBox7, &QCheckBox::toggled, this, &TForm1::CheckBox7Click);
    connect(ui.CheckBox8, &QCheckBox::toggled, this, &TForm1::CheckBox8Click);
    connect(ui.CheckBox10, &QCheckBox::toggled, this, &TForm1::CheckBox10Click);
}

tBulkSettings TForm1::BulkSettingsNow()
{
    const Ui::TForm1& ui = *m_ui;
    tBulkSettings settings;
    for (kx7l::tListedModule& row : Selection(2).rows)
        settings.rows.push_back({std::move(row.sIp), row.bSelected, row.mac});
    settings.sUserName = ui.Edit49->text().toStdString();
    settings.sPassword = ui.Edit48->text().toStdString();
    settings.iRetries = kx7l::RetriesFromBox(ui.Edit60->text().toStdString());
    settings.iConnectAttempts = kx7l::RetriesFromBox(ui.Edit61->text().toStdString());
    settings.bFirstOnly = ui.CheckBox9->isChecked();
    settings.sFirmwarePath = ui.Edit50->text().toStdString();
    settings.sWebFilesPath = ui.Edit51->text().toStdString();
    return settings;
}

void TForm1::ReloadEditorFromWorkingRecord()
{
    if (m_editor)
        m_editor->LoadParametersToEditor(m_state.g_sEditParameters);
    m_state.g_sSelectedParameters = m_state.g_sEditParameters;
}

template <typename tOperation>
void TForm1::RunBulkOperation(const char* name, tOperation operation)
{
    // Every wait of an operation lets clicks through; a second operation inside the first would
    // interleave its frames with the first one's on the same modules.
    if (m_bBulkRunning || m_bSearchRunning)
        return;
    struct tRunning
    {
        TForm1& form;
        bool bSearchWasEnabled;
        bool bEditorWasEnabled;
        tRunning(TForm1& f, const char* name)
            : form(f), bSearchWasEnabled(f.m_ui->Button1->isEnabled()),
              bEditorWasEnabled(f.m_editor && f.m_editor->isEnabled())
        {
            form.m_bBulkRunning = true;
            form.m_pszBulkOperation = name;
            form.m_ui->Button1->setEnabled(false);
            form.m_ui->Button4->setEnabled(false);
            if (form.m_editor)
                form.m_editor->setEnabled(false);
        }
        ~tRunning()
        {
            form.m_bBulkRunning = false;
            form.m_bulkPage.HideProgress();
            form.m_ui->Button1->setEnabled(bSearchWasEnabled);
            if (form.m_editor)
                form.m_editor->setEnabled(bEditorWasEnabled);
            form.RefreshTcpSelectionStatus();
        }
    } running(*this, name);
    operation(BulkSettingsNow());
}

void TForm1::Button39Click()
{
    RunBulkOperation("更新固件", [this](const tBulkSettings& settings) {
        m_ui->GroupBox19->setEnabled(false);
        ResetOperationCounters();
        kx7l::TcpUpdateFirmware(m_bulkPage, settings, true);
        m_ui->GroupBox19->setEnabled(true);
    });
}

void TForm1::Button38Click()
{
    RunBulkOperation("下载WEB文件", [this](const tBulkSettings& settings) {
        ResetOperationCounters();
        // Like the firmware update, the whole group is locked: with it enabled, clearing a batch
        // box would enable that box's button in the middle of the upload.
        m_ui->GroupBox19->setEnabled(false);
        kx7l::TcpUpdateWebFiles(m_bulkPage, settings, true);
        m_ui->GroupBox19->setEnabled(true);
    });
}

void TForm1::Button40Click()
{
    RunBulkOperation("恢复工厂设置", [this](const tBulkSettings& settings) {
        ResetOperationCounters();
        m_ui->GroupBox19->setEnabled(false);
        kx7l::TcpRestoreFactorySettings(m_bulkPage, settings, true);
        m_ui->GroupBox19->setEnabled(true);
    });
}

void TForm1::Button41Click()
{
    RunBulkOperation("复位模块", [this](const tBulkSettings& settings) {
        ResetOperationCounters();
        m_ui->GroupBox19->setEnabled(false);
        kx7l::TcpResetModules(m_bulkPage, settings, true);
        m_ui->GroupBox19->setEnabled(true);
    });
}

void TForm1::Button42Click()
{
    const Ui::TForm1& ui = *m_ui;
    const kx7l::tBatchChoice choice{ui.CheckBox5->isChecked(), ui.CheckBox6->isChecked(), ui.CheckBox7->isChecked(),
                                    ui.CheckBox8->isChecked()};
    RunBulkOperation("一键操作", [this, choice](const tBulkSettings& settings) {
        kx7l::RunOneKeyBatch(m_bulkPage, settings, choice);
    });
}

namespace {

// A speed button sets its dialog's filter (the dialog keeps it) and puts a chosen file into the
// path box; cancelling changes nothing.
void PickUploadFile(tGuiBulkPage& page, tUploadKind kind, QLineEdit* pathBox)
{
    page.SetUploadDialogFilter(kind, kx7l::kUploadFileFilter);
    if (const auto path = kx7l::Dialogs().PickOpenFile("", kx7l::kUploadFileFilter, ""))
        pathBox->setText(QString::fromStdString(*path));
}

} // namespace

void TForm1::SpeedButton4Click() { PickUploadFile(m_bulkPage, tUploadKind::Firmware, m_ui->Edit50); }

void TForm1::SpeedButton5Click() { PickUploadFile(m_bulkPage, tUploadKind::WebFiles, m_ui->Edit51); }

void TForm1::OperationCheckBoxClick(QCheckBox* box, QPushButton* button)
{
    Ui::TForm1& ui = *m_ui;
    button->setEnabled(!box->isChecked());
    bool any = false;
    for (const QCheckBox* batchBox : {ui.CheckBox5, ui.CheckBox6, ui.CheckBox7, ui.CheckBox8, ui.CheckBox10})
        any = any || batchBox->isChecked();
    ui.Button42->setEnabled(any);
}

void TForm1::CheckBox5Click() { OperationCheckBoxClick(m_ui->CheckBox5, m_ui->Button39); }

void TForm1::CheckBox6Click() { OperationCheckBoxClick(m_ui->CheckBox6, m_ui->Button38); }

void TForm1::CheckBox7Click() { OperationCheckBoxClick(m_ui->CheckBox7, m_ui->Button40); }

void TForm1::CheckBox8Click() { OperationCheckBoxClick(m_ui->CheckBox8, m_ui->Button41); }

void TForm1::CheckBox10Click()
{
    Ui::TForm1& ui = *m_ui;
    const bool all = ui.CheckBox10->isChecked();
    for (QCheckBox* box : {ui.CheckBox5, ui.CheckBox6, ui.CheckBox7, ui.CheckBox8})
        box->setChecked(all);
    for (QPushButton* button : {ui.Button38, ui.Button39, ui.Button40, ui.Button41})
        button->setEnabled(!all);
    ui.Button42->setEnabled(all);
}
