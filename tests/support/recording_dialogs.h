#pragma once
// A dialog responder for tests: records every box, question, picker and URL the code would have
// shown, and answers from queues the test fills. Installing it for a scope keeps tests from ever
// blocking on a modal dialog.
#include "common/dialog_seam.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kx7l::test {

struct tShownDialog
{
    std::string sKind; // "message", "question", "open-file", "save-file", "folder", "url"
    std::string sCaption;
    std::string sText;
    tMessageIcon eIcon = tMessageIcon::None;
};

class tRecordingDialogs final : public tDialogSeam
{
public:
    tRecordingDialogs() { InstallDialogs(this); }
    ~tRecordingDialogs() override { InstallDialogs(nullptr); }
    tRecordingDialogs(const tRecordingDialogs&) = delete;
    tRecordingDialogs& operator=(const tRecordingDialogs&) = delete;

    void ShowMessage(const std::string& caption, const std::string& text, tMessageIcon icon) override
    {
        shown.push_back({"message", caption, text, icon});
    }
    bool AskYesNo(const std::string& caption, const std::string& text) override
    {
        shown.push_back({"question", caption, text, tMessageIcon::Question});
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::string> PickOpenFile(const std::string& caption, const std::string& filter,
                                            const std::string&) override
    {
        shown.push_back({"open-file", caption, filter, tMessageIcon::None});
        return Pop();
    }
    std::optional<std::string> PickFolder(const std::string& caption, const std::string&) override
    {
        shown.push_back({"folder", caption, "", tMessageIcon::None});
        return Pop();
    }
    std::optional<std::string> PickSaveFile(const std::string& caption, const std::string& filter,
                                            const std::string& startPath) override
    {
        shown.push_back({"save-file", caption, filter, tMessageIcon::None});
        saveStartPaths.push_back(startPath);
        return Pop();
    }
    bool OpenUrl(const std::string& url) override
    {
        shown.push_back({"url", "", url, tMessageIcon::None});
        return true;
    }

    std::vector<std::string> Texts(const std::string& kind = "message") const
    {
        std::vector<std::string> out;
        for (const auto& d : shown)
            if (d.sKind == kind)
                out.push_back(d.sText);
        return out;
    }

    std::vector<tShownDialog> shown;
    std::deque<bool> answers;                     // for AskYesNo, in order; "no" when empty
    std::deque<std::optional<std::string>> picks; // for the pickers, in order; nothing when empty
    std::vector<std::string> saveStartPaths;      // what each save picker offered

private:
    std::optional<std::string> Pop()
    {
        if (picks.empty())
            return std::nullopt;
        auto p = picks.front();
        picks.pop_front();
        return p;
    }
};

} // namespace kx7l::test
