// TForm2: "修  改", writing the working record to the selected modules.
#include "tform2.h"

#include "app/record_view.h"
#include "app/tform1.h"
#include "app/udp_adapter_choice.h"
#include "common/dialog_seam.h"
#include "model/module_info.h"
#include "tcp/tcp_write.h"
#include "udp/udp_listener.h"
#include "udp/udp_write.h"
#include "ui_tform2.h"

#include <algorithm>
#include <cstring>

namespace {

// Results are told in a box without an icon.
void ShowPlain(const std::string& text)
{
    kx7l::Dialogs().ShowMessage(kx7l::kSystemCaption, text, kx7l::tMessageIcon::None);
}

} // namespace

void TForm2::Button2Click()
{
    if (!m_main || m_bWriting)
        return;
    m_bWriting = true;
    struct tEndOfWrite
    {
        bool& bWriting;
        ~tEndOfWrite() { bWriting = false; }
    } endOfWrite{m_bWriting};

    Ui::TForm2& ui = *m_ui;
    kx7l::tAppState& state = *m_state;

    // What is sent is a copy of the working record; the per-module address and heartbeat bytes go
    // into that copy only, so the editor keeps showing what the user set.
    LoadParametersToEditor(state.g_sEditParameters);
    // The editor's 200 ms step balances the check byte after each edit; a click can come sooner
    // (right after typing, or after "确  定" of the heartbeat editor), and the record must not go
    // out with the check byte of the edit before.
    kx7l::BalanceRecordCrc(state.g_sEditParameters.sRecord);
    state.g_sSelectedParameters = state.g_sEditParameters;
    m_main->RecordView().ShowRecordView(state.g_sSelectedParameters);

    // Everything the write works from is taken now, at the click: the record, the rows with their
    // selection, the options and the credentials. The TCP write keeps events running while each
    // module answers, and a click on a list row meanwhile makes another module's record the
    // selected one; the modules still to be written must not receive that.
    const kx7l::tParameterBuffer selectedAtClick = state.g_sSelectedParameters;
    kx7l::tConfigParameters record = selectedAtClick.sRecord;

    const std::uint8_t saveFactory = ui.CheckBox4->isChecked() ? 2 : 1;
    const std::uint8_t scope = ui.RadioButton1->isChecked() ? 1 : ui.RadioButton2->isChecked() ? 2 : 3;
    // A box the selection disabled still counts as it is shown.
    const bool autoIncrement = ui.CheckBox3->isChecked();

    const kx7l::tModuleSelection selection = m_main->CurrentSelection();
    if (selection.ucAccessMode == 1)
    {
        // The broadcast leaves by the page's chosen adapter; one that has gone sends nothing.
        if (!m_main->UdpAdapterChoice().ChosenAdapterUsable())
            return;
        std::vector<kx7l::tUdpWriteRow> rows;
        for (const kx7l::tListedModule& listed : selection.rows)
            rows.push_back({listed.mac, listed.bSelected});
        // What each module held, as the list has it at the click: the journal's old values.
        std::vector<kx7l::tModuleInfo> held;
        {
            const std::lock_guard lock(state.g_mUdpTableLock);
            for (const kx7l::tListedModule& listed : selection.rows)
                held.push_back((*state.g_sUdpModules)[listed.uiIndex]);
        }
        kx7l::tUdpWriteOptions options;
        options.iScope = scope;
        options.iSaveFactory = saveFactory;
        options.bAutoIncrement = autoIncrement;
        options.sInserts = state.g_sHeartbeatInsert;
        options.before = [&held](std::size_t row) { return std::optional<kx7l::tModuleInfo>(held[row]); };
        // Nothing comes back from a UDP write: the list shows what was sent.
        options.onSent = [this, &rows, scope](std::size_t row, const kx7l::tConfigParameters& sent) {
            m_main->ShowWrittenRecord(1, row, rows[row].mac, sent, scope);
        };
        kx7l::tUdpListener& listener = m_main->UdpListener();
        const kx7l::tUdpSend send = [&listener](std::span<const std::uint8_t> packet) { listener.Send(packet); };
        const unsigned written = kx7l::UdpWriteSelectedRows(send, record, rows, options);
        if (written == 0)
        {
            ShowPlain(kx7l::kNoModuleSelected);
            return;
        }
        KeepLastBuiltRecord(selectedAtClick, record);
        ShowPlain("已修改 " + std::to_string(written) + "个模块");
    }
    else if (selection.ucAccessMode == 2)
    {
        std::vector<kx7l::tTcpWriteRow> rows;
        std::vector<kx7l::tModuleInfo> held; // the journal's old values, as the list has them at the click
        for (const kx7l::tListedModule& listed : selection.rows)
        {
            rows.push_back({listed.sIp, listed.mac, listed.bSelected});
            held.push_back((*state.g_sTcpModules)[listed.uiIndex]);
        }
        if (std::none_of(rows.begin(), rows.end(), [](const kx7l::tTcpWriteRow& row) { return row.bSelected; }))
        {
            ShowPlain(kx7l::kNoModuleSelected);
            return;
        }
        kx7l::tSubnetSearchPage& page = m_main->TcpPage();
        kx7l::tTcpWriteOptions options;
        options.ucScope = scope;
        options.ucSaveFactory = saveFactory;
        options.bAutoIncrement = autoIncrement;
        options.sInserts = state.g_sHeartbeatInsert;
        options.sUserName = page.BoxText(kx7l::tTcpBox::Edit49);
        options.sPassword = page.BoxText(kx7l::tTcpBox::Edit48);
        options.before = [&held](std::size_t row) { return std::optional<kx7l::tModuleInfo>(held[row]); };
        // Whether to read back is also taken at the click.
        const bool verify = ui.CheckBox8->isChecked();
        std::vector<kx7l::tWrittenModule> written;
        std::vector<tWrittenRow> writtenRows;
        options.onWritten = [this, &rows, &written, &writtenRows, scope](std::size_t row,
                                                                         const kx7l::tConfigParameters& sent) {
            m_main->ShowWrittenRecord(2, row, rows[row].mac, sent, scope);
            written.push_back({rows[row].sIpText, sent});
            writtenRows.push_back({row, rows[row].mac});
        };
        const kx7l::tTcpWriteCounts counts = kx7l::TcpWriteSelectedRows(page, record, rows, options);
        KeepLastBuiltRecord(selectedAtClick, record);
        if (!verify)
        {
            ShowPlain(kx7l::TcpWriteDoneMessage(counts));
        }
        else
        {
            // A module that reported success but does not hold what it was sent is not done.
            const kx7l::tVerifyCounts checked = kx7l::CountVerifyResults(
                VerifyWrittenModules(written, writtenRows, scope, options.sUserName, options.sPassword));
            kx7l::Dialogs().ShowMessage(kx7l::kSystemCaption, kx7l::VerifiedWriteDoneMessage(counts, checked),
                                        checked.AllVerified() ? kx7l::tMessageIcon::None : kx7l::tMessageIcon::Warning);
        }
    }
    else
    {
        // No row has been selected on either page since the start: there is nothing to write to.
        ShowPlain(kx7l::kNoModuleSelected);
        return;
    }

    ui.Button2->setEnabled(false);
    state.g_bParametersChanged = false;
}

void TForm2::KeepLastBuiltRecord(const kx7l::tParameterBuffer& selectedAtClick, const kx7l::tConfigParameters& built)
{
    // "取  消" then loads what was sent last.
    kx7l::tParameterBuffer& selected = m_state->g_sSelectedParameters;
    if (std::memcmp(&selected, &selectedAtClick, sizeof selected) == 0)
    {
        selected.sRecord = built;
        return;
    }
    // A row selected alone while the write waited made that module's record the selected one, and
    // the user's choice stands; but the write may have reached that module after the click, so its
    // selection is taken again from what the list now holds, as a click now would take it.
    if (m_state->g_ucAccessMode == 1)
        m_main->ListView1SelectItem();
    else if (m_state->g_ucAccessMode == 2)
        m_main->ListView2SelectItem();
}
