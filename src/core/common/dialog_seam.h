#pragma once
// The one seam for everything modal: message boxes, yes/no questions, file and folder pickers and
// opening a URL. The GUI installs real Qt dialogs; the CLI prints; tests install a responder that
// records what the user would have seen and answers, so nothing ever blocks on a dialog.
#include <optional>
#include <string>

namespace kx7l {

enum class tMessageIcon
{
    None,
    Information,
    Warning,
    Error,
    Question,
};

// The caption of every message box of the tool.
inline constexpr const char* kSystemCaption = "系统提示";

class tDialogSeam
{
public:
    virtual ~tDialogSeam() = default;
    virtual void ShowMessage(const std::string& caption, const std::string& text, tMessageIcon icon) = 0;
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // `filter` uses the "Description|*.EXT|..." form; the answer is a UTF-8 path.
    virtual std::optional<std::string> PickOpenFile(const std::string& caption, const std::string& filter,
                                                    const std::string& startDir) = 0;
    virtual std::optional<std::string> PickFolder(const std::string& caption, const std::string& startDir) = 0;
    // The save picker: `startPath` is the folder and the offered name; the answer is a UTF-8 path.
    // A seam that cannot ask (a terminal) picks nothing.
    virtual std::optional<std::string> PickSaveFile(const std::string& /*caption*/, const std::string& /*filter*/,
                                                    const std::string& /*startPath*/)
    {
        return std::nullopt;
    }
    // Hands the URL to the desktop's "open" action; false when nothing could open it.
    virtual bool OpenUrl(const std::string& url) = 0;
};

// The installed seam. Until one is installed, a plain one writes messages to stderr and answers
// every question with "no" / nothing picked.
tDialogSeam& Dialogs();

// Installs `seam` (not owned; it must outlive its use). nullptr puts the plain one back.
void InstallDialogs(tDialogSeam* seam);

// The tool's two everyday boxes, both captioned "系统提示".
inline void ShowSystemError(const std::string& text)
{
    Dialogs().ShowMessage(kSystemCaption, text, tMessageIcon::Error);
}
inline void ShowSystemInfo(const std::string& text)
{
    Dialogs().ShowMessage(kSystemCaption, text, tMessageIcon::Information);
}

} // namespace kx7l
