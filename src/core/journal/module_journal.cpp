/*
 * Builds the journal entries of operations that change modules and appends them;
 * AppendJournalEntry fills in the time, program, version and user, and its result is not checked
 * here.
 */
#include "module_journal.h"

#include "model/record_fields.h"

#include <algorithm>

namespace kx7l {

void JournalParameterWrite(const std::string& channel, std::span<const std::uint8_t, 6> mac, const std::string& address,
                           const tConfigParameters& sent, int scope, const std::optional<tModuleInfo>& before,
                           bool done)
{
    tJournalEntry entry;
    entry.sOperation = journal_op::kWrite;
    entry.sChannel = channel;
    entry.sMac = JournalMac(mac);
    entry.sAddress = address;
    if (before)
    {
        // A MAC passed as six zero bytes falls back to the MAC in the record read before the
        // write.
        if (entry.sMac.empty())
            entry.sMac = JournalMac(before->ucMAC);
        std::vector<std::string> written;
        // Only the fields this scope writes are compared, so fields outside it never show as
        // changed.
        for (const tRecordField* field : FieldsWrittenByScope(scope))
            written.push_back(field->sName);
        entry.fields = ChangedFields(before->sParameters, sent, written);
    }
    else
        entry.fields = WrittenFields(sent, scope);
    // A UDP write is always "sent" whatever done says; only other channels use done.
    entry.sOutcome = channel == "udp" ? journal_outcome::kSent : done ? journal_outcome::kOk : journal_outcome::kFailed;
    if (!before)
        entry.sDetail = "the record before the write is not known";
    AppendJournalEntry(std::move(entry));
}

void JournalModuleOperation(const char* operation, const std::string& channel, std::span<const std::uint8_t, 6> mac,
                            const std::string& address, bool done, const std::optional<tJournalImage>& image,
                            const std::string& detail)
{
    tJournalEntry entry;
    entry.sOperation = operation;
    entry.sChannel = channel;
    entry.sMac = JournalMac(mac);
    entry.sAddress = address;
    entry.image = image;
    // Only ok or failed come from here, never sent or stopped.
    entry.sOutcome = done ? journal_outcome::kOk : journal_outcome::kFailed;
    entry.sDetail = detail;
    AppendJournalEntry(std::move(entry));
}

} // namespace kx7l
