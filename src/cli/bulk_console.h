#pragma once
// The terminal side of the bulk commands: the operations' log lines and messages on stderr, a
// one-line progress display rewritten in place when stderr is a terminal, and the factory-settings
// question answered by --yes, asked on a terminal, or refused when stdin is not one.
#include "common/dialog_seam.h"
#include "tcp/bulk_page.h"

#include <optional>
#include <string>

namespace kx7l::cli {

class tBulkConsole final : public tDialogSeam
{
public:
    // Installs itself as the dialog seam for its lifetime.
    explicit tBulkConsole(bool answerYes);
    ~tBulkConsole() override;
    tBulkConsole(const tBulkConsole&) = delete;
    tBulkConsole& operator=(const tBulkConsole&) = delete;

    // A log line of the operations (CR dropped), above the progress line.
    void Log(const std::string& line);
    // Redraws the progress line for `event` (only on a terminal); cleared when the operation ends.
    void Progress(const tBulkEvent& event);

    void ShowMessage(const std::string& caption, const std::string& text, tMessageIcon icon) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    // The commands take their files as arguments: nothing is ever picked or opened.
    std::optional<std::string> PickOpenFile(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    bool OpenUrl(const std::string&) override { return false; }

private:
    void ClearProgressLine();
    void DrawProgressLine();

    bool m_bAnswerYes;
    bool m_bTerminal;
    std::optional<bool> m_answer; // a question is asked once per command
    std::string m_progressLine;
};

// The operation's name in results: "firmware", "web-files", "factory-reset", "reset".
const char* OperationName(tBulkOperation operation);

} // namespace kx7l::cli
