// TForm2: "修  改", writing the working record to the selected modules.
#include "tform2.h"

#include "app/record_view.h"
#include "app/tform1.h"
#include "common/dialog_seam.h"
#include "model/module_info.h"
#include "tcp/tcp_write.h"
#include "udp/udp_listener.h"
#include "udp/udp_write.h"
#include "ui_tform1.h"
#include "ui_tform2.h"

#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

// The column of the module lists whose text is the address a TCP write goes to.
constexpr int IpColumn()
{
    for (std::size_t i = 0; i < kx7l::kModuleListColumns.size(); ++i)
        if (std::string_view(kx7l::kModuleListColumns[i].pCaption) == "IP")
            return static_cast<int>(i);
    return -1;
}
constexpr int kIpColumn = IpColumn();
static_assert(kIpColumn >= 0);

// Results are told in a box without an icon.
void ShowPlain(const std::string& text)
{
    kx7l::Dialogs().ShowMessage(kx7l::kSystemCaption, text, kx7l::tMessageIcon::None);
}

std::array<std::uint8_t, 6> MacOf(const kx7l::tModuleTable& table, int row)
{
    std::array<std::uint8_t, 6> mac{};
    if (row >= 0 && static_cast<std::size_t>(row) < table.size())
        std::memcpy(mac.data(), table[static_cast<std::size_t>(row)].ucMAC, mac.size());
    return mac;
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

    if (state.g_ucAccessMode == 1)
    {
        QTreeWidget* list = m_main->ui()->ListView1;
        std::vector<kx7l::tUdpWriteRow> rows(static_cast<std::size_t>(list->topLevelItemCount()));
        {
            // The listener thread may be adding late replies behind the listed rows.
            std::lock_guard lock(state.g_mUdpTableLock);
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                rows[static_cast<std::size_t>(i)] = {MacOf(*state.g_sUdpModules, i),
                                                     list->topLevelItem(i)->isSelected()};
        }
        kx7l::tUdpWriteOptions options;
        options.iScope = scope;
        options.iSaveFactory = saveFactory;
        options.bAutoIncrement = autoIncrement;
        options.sInserts = state.g_sHeartbeatInsert;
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
    else if (state.g_ucAccessMode == 2)
    {
        QTreeWidget* list = m_main->ui()->ListView2;
        std::vector<kx7l::tTcpWriteRow> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
        {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows.push_back({item->text(kIpColumn).toStdString(), MacOf(*state.g_sTcpModules, i), item->isSelected()});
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
        // Whether to read back is also taken at the click.
        const bool verify = ui.CheckBox8->isChecked();
        std::vector<kx7l::tWrittenModule> written;
        options.onWritten = [this, &rows, &written, scope](std::size_t row, const kx7l::tConfigParameters& sent) {
            m_main->ShowWrittenRecord(2, row, rows[row].mac, sent, scope);
            written.push_back({rows[row].sIpText, sent});
        };
        const kx7l::tTcpWriteCounts counts = kx7l::TcpWriteSelectedRows(page, record, rows, options);
        KeepLastBuiltRecord(selectedAtClick, record);
        if (verify)
            VerifyWrittenModules(written, scope, options.sUserName, options.sPassword);
        ShowPlain(kx7l::TcpWriteDoneMessage(counts));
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
