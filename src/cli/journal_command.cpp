// `journal`: the changes the tool made to modules, from the journal every program appends to
// (journal/journal.h): one line per change, oldest first, or a JSON array.
#include "commands.h"
#include "exit_status.h"

#include "common/display_text.h"
#include "journal/journal_read.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <memory>

namespace kx7l::cli {
namespace {

struct tJournalOptions
{
    std::string sSince;
    std::string sMac;
    bool bJson = false;
};

int RunJournal(const tJournalOptions& o)
{
    // An empty filter passes every entry.
    tJournalFilter filter;
    if (!o.sSince.empty())
    {
        // Now, in milliseconds since the epoch, is the point an age such as 7d is counted back
        // from.
        const auto nowMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        filter.sinceMs = ParseSinceTime(o.sSince, nowMs);
        // No value means the text was neither a time nor an age.
        if (!filter.sinceMs)
        {
            std::cerr << "kx7l-cli: --since " << o.sSince
                      << ": expected a time (2025-01-02, 2025-01-02T10:30, 2025-01-02 10:30:15; a trailing Z for UTC) "
                         "or an age (90s, 30m, 12h, 7d)"
                      << std::endl;
            return 2;
        }
    }
    if (!o.sMac.empty())
    {
        // The filter holds the normalised form, so any form NormaliseMacText accepts matches the
        // journal's entries.
        const auto mac = NormaliseMacText(o.sMac);
        if (!mac)
        {
            std::cerr << "kx7l-cli: --mac " << o.sMac << ": expected AA-BB-CC-DD-EE-FF" << std::endl;
            return 2;
        }
        filter.sMac = *mac;
    }
    const std::string path = JournalPath();
    const tJournalRead read = ReadJournal(path, filter);
    // A read error fails the command with 1; bad lines, reported below, do not.
    if (!read.sError.empty())
    {
        std::cerr << "kx7l-cli: " << read.sError << std::endl;
        return 1;
    }
    // Only the first bad line's number is named; any others are summed up as "and others".
    if (!read.badLines.empty())
        std::cerr << "kx7l-cli: " << path << ": " << read.badLines.size()
                  << (read.badLines.size() == 1 ? " line is" : " lines are") << " not a journal entry (line "
                  << read.badLines.front() << (read.badLines.size() > 1 ? " and others" : "") << "): skipped"
                  << std::endl;
    if (o.bJson)
    {
        // ordered_json keeps each entry's keys in the order its journal line has them.
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const tJournalEntry& entry : read.entries)
            array.push_back(nlohmann::ordered_json::parse(JournalLine(entry)));
        std::cout << array.dump(2) << std::endl;
        return 0;
    }
    // Fields are separated by two spaces and an empty MAC shows as "-"; each text field from the
    // journal has its control characters escaped, so stored text cannot move the cursor or change
    // the terminal.
    for (const tJournalEntry& entry : read.entries)
        std::cout << LocalTimeText(entry.sTime) << "  " << EscapeControls(entry.sProgram) << "  "
                  << EscapeControls(entry.sUser) << "  " << EscapeControls(entry.sOperation) << "  "
                  << (entry.sMac.empty() ? "-" : EscapeControls(entry.sMac)) << "  " << EscapeControls(entry.sAddress)
                  << "  " << EscapeControls(entry.sOutcome) << "  " << EscapeControls(JournalChangesText(entry))
                  << '\n';
    // Lines end with a plain newline, and stdout is flushed once at the end.
    std::cout.flush();
    // No matching entries is still success.
    return 0;
}

} // namespace

void AddJournalCommand(CLI::App& app)
{
    auto o = std::make_shared<tJournalOptions>();
    auto* cmd = app.add_subcommand(
        "journal", "Show the journal of every change the tool made to modules (writes, uploads, resets, factory "
                   "resets, ISP downloads, serial command writes), from the desktop tool and the CLI: one line each, "
                   "oldest first. The journal is $XDG_STATE_HOME/kx7l-tools/journal.jsonl (~/.local/state without "
                   "it), or KX7L_JOURNAL_FILE");
    cmd->add_option("--since", o->sSince,
                    "Only changes at or after TIME: 2025-01-02, 2025-01-02T10:30 or 2025-01-02 10:30:15 (local time, "
                    "or UTC with a trailing Z), or an age such as 90s, 30m, 12h, 7d")
        ->type_name("TIME");
    cmd->add_option("--mac", o->sMac, "Only changes of the module with this MAC")->type_name("MAC");
    cmd->add_flag("--json", o->bJson, "Print a JSON array of the entries as the journal holds them");
    // The callback owns a copy of the options pointer.
    cmd->callback([o] { SetExitStatus(RunJournal(*o)); });
}

} // namespace kx7l::cli
