#include "browse_for_folder.h"

#include "common/dialog_seam.h"

#include <sys/stat.h>

namespace kx7l {

tBrowseResult BrowseForFolder(const std::string& title)
{
    // Remembered for the rest of the run only, as the picker's starting point.
    static std::string previous;
    const auto picked = Dialogs().PickFolder(title, previous);
    if (!picked)
        return {tBrowseOutcome::Cancelled, {}};
    struct stat st
    {
    };
    if (picked->empty() || stat(picked->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {tBrowseOutcome::Failed, {}};
    previous = *picked;
    return {tBrowseOutcome::Chosen, *picked};
}

} // namespace kx7l
