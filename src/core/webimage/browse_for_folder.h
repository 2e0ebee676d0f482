#pragma once
// The generator's folder picker, through the dialog seam: offers the folder chosen by the previous
// browse of this run, and tells a chosen folder from a cancel and from a failure.
#include <string>

namespace kx7l {

enum class tBrowseOutcome
{
    Chosen,
    Cancelled,
    Failed, // the picker answered with something that is not a folder we can open
};

struct tBrowseResult
{
    tBrowseOutcome eOutcome = tBrowseOutcome::Cancelled;
    std::string sFolder; // when chosen
};

tBrowseResult BrowseForFolder(const std::string& title);

} // namespace kx7l
