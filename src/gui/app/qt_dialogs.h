#pragma once
// The GUI's dialog seam: real Qt message boxes, pickers and the desktop's "open" action, each
// parented on the window the user is looking at.
#include "common/dialog_seam.h"

#include <QString>

#include <string>

namespace kx7l {

// Turns a "Description|*.EXT|Description|*.A;*.B" filter into Qt's "Description (*.EXT);;Description
// (*.A *.B)". A description that ends in its own "(...)" has that group replaced by the patterns, so
// the patterns shown are always the patterns applied; a trailing description without a pattern is
// dropped.
QString QtFileFilter(const std::string& filter);

class tQtDialogs final : public tDialogSeam
{
public:
    void ShowMessage(const std::string& caption, const std::string& text, tMessageIcon icon) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    std::optional<std::string> PickOpenFile(const std::string& caption, const std::string& filter,
                                            const std::string& startDir) override;
    std::optional<std::string> PickFolder(const std::string& caption, const std::string& startDir) override;
    std::optional<std::string> PickSaveFile(const std::string& caption, const std::string& filter,
                                            const std::string& startPath) override;
    bool OpenUrl(const std::string& url) override;
};

} // namespace kx7l
