/*
 * Provides a plain dialog seam that writes to stderr and declines every question or pick. Dialogs
 * returns the seam given to InstallDialogs or falls back to this plain one. The check is made on
 * each call, so installing nullptr takes effect at once.
 */
#include "dialog_seam.h"

#include <cstdio>

namespace kx7l {
namespace {

class tStderrDialogs final : public tDialogSeam
{
public:
    void ShowMessage(const std::string& caption, const std::string& text, tMessageIcon) override
    {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    }
    bool AskYesNo(const std::string& caption, const std::string& text) override
    {
        std::fprintf(stderr, "[%s] %s (answered: no)\n", caption.c_str(), text.c_str());
        // Callers always take the "no" branch, and the question stays visible in stderr.
        return false;
    }
    std::optional<std::string> PickOpenFile(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    bool OpenUrl(const std::string& url) override
    {
        std::fprintf(stderr, "open: %s\n", url.c_str());
        return false;
    }
};

// The pointer lives in a function-local static, so it exists before any call to InstallDialogs or
// Dialogs. PickSaveFile is not overridden, so the base version picks nothing.
tDialogSeam*& Installed()
{
    static tDialogSeam* seam = nullptr;
    return seam;
}

} // namespace

tDialogSeam& Dialogs()
{
    static tStderrDialogs plain;
    return Installed() ? *Installed() : plain;
}

void InstallDialogs(tDialogSeam* seam) { Installed() = seam; }

} // namespace kx7l
