#pragma once
// The dialog seam on a terminal, installed for the life of one command: message boxes become
// lines, questions are answered "no" and nothing is ever picked or opened. Results ("information"
// boxes) go to stdout unless the command keeps stdout for its data; everything else to stderr.
#include "common/dialog_seam.h"
#include "common/display_text.h"

#include <iostream>
#include <optional>
#include <string>

namespace kx7l::cli {

class tConsoleDialogs final : public tDialogSeam
{
public:
    explicit tConsoleDialogs(bool resultsToStdout = true) : m_resultsToStdout(resultsToStdout) { InstallDialogs(this); }
    ~tConsoleDialogs() override { InstallDialogs(nullptr); }
    tConsoleDialogs(const tConsoleDialogs&) = delete;
    tConsoleDialogs& operator=(const tConsoleDialogs&) = delete;

    void ShowMessage(const std::string&, const std::string& text, tMessageIcon icon) override
    {
        ++m_shown;
        const bool result = icon == tMessageIcon::Information && m_resultsToStdout;
        // Messages may quote what came from outside (a module, a file name): shown, never obeyed.
        (result ? std::cout : std::cerr) << EscapeControlsKeepingLines(text) << std::endl;
    }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> PickOpenFile(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    bool OpenUrl(const std::string&) override { return false; }

    // How many boxes were shown, so a command can tell whether a failure was already explained.
    int Shown() const { return m_shown; }

private:
    bool m_resultsToStdout;
    int m_shown = 0;
};

} // namespace kx7l::cli
