/*
 * Renders bulk operations on stderr. Log erases the current progress line, prints its text and
 * redraws the progress line beneath it, while Progress rebuilds that line from each event. Both
 * use a carriage return plus the ANSI erase-to-end-of-line sequence, and only when stderr is a
 * terminal; otherwise the progress text stays empty and nothing is ever rewritten. The object is
 * the dialog seam from construction to destruction, and its single yes/no answer is reused for
 * every later question.
 */
#include "bulk_console.h"

#include <iostream>
#include <unistd.h>

namespace kx7l::cli {

const char* OperationName(tBulkOperation operation)
{
    switch (operation)
    {
    case tBulkOperation::Firmware:
        return "firmware";
    case tBulkOperation::WebFiles:
        return "web-files";
    case tBulkOperation::FactoryReset:
        return "factory-reset";
    case tBulkOperation::Reset:
        return "reset";
    }
    // Reached only for a value outside the four cases, giving an empty name.
    return "";
}

tBulkConsole::tBulkConsole(bool answerYes) : m_bAnswerYes(answerYes), m_bTerminal(::isatty(STDERR_FILENO) == 1)
{
    InstallDialogs(this);
}

tBulkConsole::~tBulkConsole()
{
    ClearProgressLine();
    InstallDialogs(nullptr);
}

void tBulkConsole::ClearProgressLine()
{
    // Erases the visible line but keeps m_progressLine, so DrawProgressLine can put it back.
    if (m_bTerminal && !m_progressLine.empty())
        std::cerr << "\r\033[K" << std::flush;
}

void tBulkConsole::DrawProgressLine()
{
    if (m_bTerminal && !m_progressLine.empty())
        std::cerr << "\r\033[K" << m_progressLine << std::flush;
}

void tBulkConsole::Log(const std::string& line)
{
    std::string text = line;
    // A stray CR would send the cursor back and let the redrawn progress line overwrite this text.
    std::erase(text, '\r');
    ClearProgressLine();
    std::cerr << text << '\n';
    DrawProgressLine();
}

void tBulkConsole::Progress(const tBulkEvent& event)
{
    if (!m_bTerminal)
        return;
    if (event.eKind == tBulkEventKind::OperationEnded)
    {
        ClearProgressLine();
        // Emptying the text stops Log from redrawing a finished operation's line.
        m_progressLine.clear();
        return;
    }
    // E.g. 2 of 5 modules done and a BlockDone event at block 3 of 10 gives "firmware: module 2/5,
    // block 3/10" and then the IP text in parentheses; other kinds drop the block part, and only
    // ModuleStarted and BlockDone add the IP.
    m_progressLine = std::string(OperationName(event.eOperation)) + ": module " + std::to_string(event.uiModulesDone) +
                     "/" + std::to_string(event.uiModulesTotal);
    if (event.uiBlockCount > 0 && event.eKind == tBulkEventKind::BlockDone)
        m_progressLine += ", block " + std::to_string(event.uiBlocksDone) + "/" + std::to_string(event.uiBlockCount);
    if (event.eKind == tBulkEventKind::ModuleStarted || event.eKind == tBulkEventKind::BlockDone)
        m_progressLine += " (" + event.sIpText + ")";
    DrawProgressLine();
}

void tBulkConsole::ShowMessage(const std::string&, const std::string& text, tMessageIcon) { Log(text); }

bool tBulkConsole::AskYesNo(const std::string&, const std::string& text)
{
    // The first answer, however it was reached, is returned for every later question.
    if (m_answer)
        return *m_answer;
    if (m_bAnswerYes)
        m_answer = true;
    else if (::isatty(STDIN_FILENO) != 1)
    {
        Log(text);
        Log("kx7l-cli: no terminal to ask on; --yes answers this question");
        m_answer = false;
    }
    else
    {
        ClearProgressLine();
        std::cerr << text << " [y/N] " << std::flush;
        std::string reply;
        std::getline(std::cin, reply);
        // Only y, Y or yes agree; an empty line or end of input counts as no.
        m_answer = reply == "y" || reply == "Y" || reply == "yes";
    }
    return *m_answer;
}

} // namespace kx7l::cli
