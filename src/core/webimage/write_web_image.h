#pragma once
// Writes a validated file list as the .h and .bin outputs.
#include "web_file_list.h"
#include "web_messages.h"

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

// Writes both outputs as streams, each beside its final name, and moves them into place when both
// are complete: every file is read once, in pieces that go to both outputs at the same time, so the
// run holds buffers and the file list, never the image. A missing output folder is made first
// (with the folders above it); one that cannot be made is named in the message. Every failure adds
// its message and leaves no partly written output behind (an existing older pair stays as it was).
// The pair is moved into place as one (web_pair_commit.h): after a failure, SIGINT, SIGTERM or
// SIGHUP the folder holds the old pair or the new one and none of the run's temporary files; what
// a run killed outright left in the folder is put right by the next run there. Safe to run off the
// UI thread.
bool WriteWebImage(const tWebFileList& list, const tWebImageLimits& limits, const std::string& outputPath,
                   tWebMessages& messages);

// The same, with a failure shown through the dialog seam at once.
bool WriteWebImage(const tWebFileList& list, const tWebImageLimits& limits, const std::string& outputPath);

} // namespace kx7l
