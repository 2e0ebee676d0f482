#pragma once
// One generation run of the web image generator ("开始处理"): scan, check, list, write, with every
// message shown through the dialog seam. The page and kx7l-cli both run it.
//
// The scan leaves out links (never followed), folders it cannot read, pipes and devices, and says
// which in one warning; a folder nested deeper than kMaxFolderDepth ends the run with a message
// naming it.
#include "web_file_list.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx7l {

struct tWebGenerationHooks
{
    // Asked once, after the scan found files: the output path. The page puts its default into an
    // empty Edit2 at this point.
    std::function<std::string()> OutputPath;
    // The list names of the files taken, in image order, once the list has been checked (Memo1).
    std::function<void(const std::vector<std::string>&)> ShowFileList;
    // Runs one of the long steps (the scan, the measuring, the writing) and returns once it is
    // done; unset, each runs in place. A step touches only the run's own data and shows nothing,
    // so the page runs it on a worker thread and keeps its window answering meanwhile; what the
    // step has to say is shown after it, on the caller's thread, in order.
    std::function<void(const std::function<void()>& step)> RunStep;
};

struct tWebGenerationResult
{
    bool bWritten = false;
    std::uint64_t ulImageLength = 0; // length of the .bin, when written
};

tWebGenerationResult RunWebGeneration(const std::string& sourceFolder, const tWebImageLimits& limits,
                                      const tWebGenerationHooks& hooks);

// The message of a successful run.
std::string WebImageSuccessText(std::uint64_t imageLength);

} // namespace kx7l
