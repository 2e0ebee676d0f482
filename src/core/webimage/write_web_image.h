#pragma once
// Writes a validated file list as the .h and .bin outputs.
#include "web_file_list.h"

#include <string>

namespace kx7l {

struct tWebImageOutputNames
{
    std::string sHeader;
    std::string sBin;
};

// The two output names of an output path: "x.bin" (any letter case) gives x.h beside it, "x.h"
// gives x.bin, anything else gets both endings added ("site" → site.h and site.bin).
tWebImageOutputNames WebImageOutputNames(const std::string& outputPath);

// Reads every file once, builds both outputs in memory and only then writes them, each beside
// its final name, moving them into place when both are complete. A missing output folder is made
// first (with the folders above it); one that cannot be made is named in the message. Every failure shows its message
// and leaves no partly written output behind (an existing older pair stays as it was).
bool WriteWebImage(const tWebFileList& list, const tWebImageLimits& limits, const std::string& outputPath);

} // namespace kx7l
