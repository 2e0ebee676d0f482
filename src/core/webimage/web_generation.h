#pragma once
// One generation run of the web image generator ("开始处理"): scan, check, list, write, with every
// message shown through the dialog seam. The page and kx7l-cli both run it.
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
