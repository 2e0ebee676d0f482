/*
 * Holds the bulk settings queries and text helpers, a plain page that records the events it is
 * given, and tBulkProgress. tBulkProgress keeps one tBulkEvent, updates its fields on each call
 * and reports the event to the page. ModuleDone reports also go into the module journal, with the
 * MAC taken from the rows given to JournalWith.
 */
#include "bulk_page.h"

#include "common/dialog_seam.h"
#include "journal/module_journal.h"
#include "tcp_channel.h"

#include <algorithm>

namespace kx7l {

bool tBulkSettings::AnySelected() const
{
    return std::ranges::any_of(rows, [](const tBulkRow& row) { return row.bSelected; });
}

std::size_t tBulkSettings::ModulesToHandle() const
{
    const auto selected = static_cast<std::size_t>(std::ranges::count_if(rows, &tBulkRow::bSelected));
    // With bFirstOnly, three selected rows count as 1 and none counts as 0.
    return bFirstOnly ? std::min<std::size_t>(selected, 1) : selected;
}

// A negative box value becomes 0 retries.
int RetriesFromBox(const std::string& text) { return std::max(0, BoxNumber(text)); }

std::string ModulePrefix(std::size_t row, const std::string& ipText)
{
    // Row 0 shows as "Item 1" padded to 9 characters, then "IP: " and the address padded to 20, so
    // lines for several modules line up.
    return PadRight("Item " + std::to_string(row + 1), 9) + "IP: " + PadRight(ipText, 20);
}

void ShowBulkMessage(const std::string& text) { Dialogs().ShowMessage(kSystemCaption, text, tMessageIcon::None); }

void tPlainBulkPage::SetCounterPanel(int panel, const std::string& text)
{
    // Panel numbers outside the vector, negative ones included, are ignored.
    if (panel >= 0 && static_cast<std::size_t>(panel) < panels.size())
        panels[static_cast<std::size_t>(panel)] = text;
}

void tPlainBulkPage::ReportProgress(const tBulkEvent& event)
{
    events.push_back(event);
    if (onProgress)
        onProgress(event);
}

tBulkProgress::tBulkProgress(tBulkOperationPage& page, tBulkOperation operation, std::size_t modulesTotal,
                             std::uint32_t blockCount)
    : m_page(page)
{
    m_event.eOperation = operation;
    m_event.uiModulesTotal = modulesTotal;
    m_event.uiBlockCount = blockCount;
}

void tBulkProgress::Report(tBulkEventKind kind)
{
    m_event.eKind = kind;
    m_page.ReportProgress(m_event);
    // Every module an operation finished, whichever program runs it, goes into the journal.
    if (kind == tBulkEventKind::ModuleDone)
    {
        // Indexed by the operation's value, so the order must match tBulkOperation: firmware, web
        // files, factory reset, reset.
        static constexpr const char* kOperations[] = {journal_op::kUploadFirmware, journal_op::kUploadWeb,
                                                      journal_op::kFactoryReset, journal_op::kReset};
        std::array<std::uint8_t, 6> mac{};
        // Without JournalWith, or for a row outside the list, the MAC stays all zeros.
        if (m_journalRows && m_event.uiRow < m_journalRows->size())
            mac = (*m_journalRows)[m_event.uiRow].mac;
        JournalModuleOperation(kOperations[static_cast<int>(m_event.eOperation)], "tcp", mac, m_event.sIpText,
                               m_event.bSuccess, m_journalImage, "attempts: " + std::to_string(m_event.iAttempts));
    }
}

void tBulkProgress::JournalWith(const std::vector<tBulkRow>& rows, std::optional<tJournalImage> image)
{
    // Only a pointer is kept, so the rows must outlive every later report.
    m_journalRows = &rows;
    m_journalImage = std::move(image);
}

void tBulkProgress::OperationStarted() { Report(tBulkEventKind::OperationStarted); }

void tBulkProgress::ModuleStarted(std::size_t row, const std::string& ipText)
{
    m_event.uiRow = row;
    m_event.sIpText = ipText;
    // The per-module fields are reset so a new module's events carry nothing over from the
    // previous module.
    m_event.uiBlocksDone = 0;
    m_event.bSuccess = false;
    m_event.iAttempts = 0;
    Report(tBulkEventKind::ModuleStarted);
}

void tBulkProgress::BlockDone(std::uint32_t blocksDone)
{
    m_event.uiBlocksDone = blocksDone;
    Report(tBulkEventKind::BlockDone);
}

void tBulkProgress::ModuleDone(bool success, int attempts, const tTcpResult& failure)
{
    ++m_event.uiModulesDone;
    m_event.bSuccess = success;
    m_event.iAttempts = attempts;
    m_event.failure = success ? tTcpResult{} : failure;
    Report(tBulkEventKind::ModuleDone);
    // The failure is cleared after the report, since ModuleStarted does not reset it and later
    // events would otherwise still carry it.
    m_event.failure = {};
}

void tBulkProgress::ModuleDone(std::size_t row, const std::string& ipText, bool success, int attempts,
                               const tTcpResult& failure)
{
    m_event.uiRow = row;
    m_event.sIpText = ipText;
    ModuleDone(success, attempts, failure);
}

void tBulkProgress::ModuleSkipped(std::size_t row, const std::string& ipText)
{
    m_event.uiRow = row;
    m_event.sIpText = ipText;
    m_event.uiBlocksDone = 0;
    m_event.bSuccess = false;
    m_event.iAttempts = 0;
    // A skipped row does not count in uiModulesDone.
    Report(tBulkEventKind::ModuleSkipped);
}

void tBulkProgress::OperationEnded() { Report(tBulkEventKind::OperationEnded); }

} // namespace kx7l
