// TForm1: the TCP page's search. The walk over the addresses lives in the core
// (kx7l::SubnetSearchClick, and kx7l::RunParallelSearch while "快速搜索" is ticked); here are the
// button that starts and stops it, the mode boxes, and the page's log.
#include "tform1.h"

#include "common/dialog_seam.h"
#include "common/wait_ms.h"
#include "editors/tform2.h"
#include "qt_settings_store.h"
#include "settings/fast_search.h"
#include "tcp/tcp_parallel_search.h"
#include "ui_tform1.h"

#include <QLineEdit>

void TForm1::AddTcpLog(const std::string& text)
{
    // The log texts end lines with CR LF as the module's documents do; every line of the text
    // becomes a line of the memo, so a text ending in CR LF leaves an empty line after it.
    QString lines = QString::fromStdString(text);
    lines.remove(QLatin1Char('\r'));
    m_ui->Memo25->appendPlainText(lines);
}

void TForm1::LockTcpOperations(bool locked)
{
    // The search fills g_sTcpRequest and receives into g_sTcpReply while its waits let the window
    // run; the uploads, resets and the editor's write use the same frame, so none of them may
    // start until the search has ended.
    if (locked)
    {
        m_bGroupBox19WasEnabled = m_ui->GroupBox19->isEnabled();
        m_ui->GroupBox19->setEnabled(false);
        m_ui->Button4->setEnabled(false);
        if (m_editor)
        {
            m_bEditorWasEnabled = m_editor->isEnabled();
            m_editor->setEnabled(false);
        }
        return;
    }
    m_ui->GroupBox19->setEnabled(m_bGroupBox19WasEnabled);
    if (m_editor)
        m_editor->setEnabled(m_bEditorWasEnabled);
    RefreshTcpSelectionStatus();
}

void TForm1::Button1Click()
{
    if (m_bSearchRunning)
    {
        // The stop click. After it the running search still finishes the address it is on;
        // clicks until then must not start a second search inside the first.
        if (m_state.g_bSearching)
            kx7l::SubnetSearchClick(m_state, m_tcpPage, m_localAddresses);
        return;
    }

    struct tRunning
    {
        TForm1& form;
        explicit tRunning(TForm1& f) : form(f)
        {
            form.m_bSearchRunning = true;
            form.LockTcpOperations(true);
        }
        ~tRunning()
        {
            form.m_bSearchRunning = false;
            form.LockTcpOperations(false);
        }
    } running(*this);
    kx7l::tSubnetSearchOptions options;
    if (m_ui->CheckBoxFastSearch->isChecked())
    {
        options.iInFlight = kx7l::kDefaultInFlight;
        // A module that always drops the connection is given up after as many tries as the CLI
        // gives it, and every module shows the moment it answers.
        options.iMaxRetries = kx7l::kSearchRetryLimit;
        options.bListAsAnswered = true;
    }
    kx7l::SubnetSearchClick(m_state, m_tcpPage, m_localAddresses, options);
}

void TForm1::CheckBox9Click()
{
    const bool locked = m_ui->CheckBox9->isChecked();
    m_ui->Label88->setVisible(locked);
    for (QLineEdit* box : {m_ui->Edit52, m_ui->Edit53, m_ui->Edit54, m_ui->Edit55})
        box->setReadOnly(locked);
    // The locked test probes one address in turn whatever "快速搜索" says; Label88 takes its place.
    m_ui->CheckBoxFastSearch->setVisible(!locked);
    if (locked)
        m_ui->CheckBox11->setChecked(false);
}

void TForm1::SetUpFastSearch()
{
    m_ui->CheckBoxFastSearch->setChecked(kx7l::LoadFastSearch(*m_settings));
    connect(m_ui->CheckBoxFastSearch, &QCheckBox::toggled, this,
            [this](bool on) { kx7l::SaveFastSearch(*m_settings, on); });
}

void TForm1::CheckBox11Click()
{
    if (!m_ui->CheckBox11->isChecked())
    {
        m_ui->Edit55->setEnabled(true);
        return;
    }
    // The search sets the last number itself, pass by pass.
    m_ui->Edit55->setText(QStringLiteral("0"));
    m_ui->Edit55->setEnabled(false);
    m_ui->CheckBox9->setChecked(false);
    kx7l::WaitMs(2);
    if (m_ui->Edit52->text().isEmpty() || m_ui->Edit53->text().isEmpty() || m_ui->Edit54->text().isEmpty())
        kx7l::Dialogs().ShowMessage(kx7l::kSystemCaption, "请设置待搜索网段！", kx7l::tMessageIcon::None);
}
