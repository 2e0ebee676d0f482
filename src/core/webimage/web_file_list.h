#pragma once
// The list of web files one generation run works on, and the limits it applies.
#include "generator_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kx7l {

struct tWebFileEntry
{
    std::string sFullPath;          // what the file is opened by: source folder + "/" + sub-folders + name
    std::string sImageName;         // relative to the source folder with a leading "/": "/img/logo.gif"
    std::string sListName;          // the image name without its leading "/": "img/logo.gif"
    std::uint32_t ulFileLength = 0; // measured by the validation
    // Image name + its zero byte + file length: what the file takes in the image's payload.
    std::uint32_t EntrySize() const { return static_cast<std::uint32_t>(sImageName.size() + 1) + ulFileLength; }
};

using tWebFileList = std::vector<tWebFileEntry>;

// The scan stops listing past this many files whatever the settings say.
inline constexpr std::size_t kScanListLimit = 1002;
// The record table holds at most this many files, so a larger stored MaxFiles is used as this.
inline constexpr std::int32_t kMaxImageFiles = 1000;

// The limits of one run, taken from the current settings record and made safe to use: MaxFiles at
// most 1000, no negative limit, at least one byte per .h line.
struct tWebImageLimits
{
    std::size_t uiMaxFiles = 0;
    std::uint64_t ulMaxFileSize = 0;
    std::uint64_t ulMaxTotalFilesSize = 0;
    std::size_t uiBytesPerLine = 1;
    std::uint32_t ulFlashAddress = 0;
    bool bModuleHeader = false; // the 4-byte count header, only for the module-pages preset

    // `moduleHeader` is whether RadioButton2 is checked.
    static tWebImageLimits From(const GeneratorSettings& s, bool moduleHeader);
};

// C identifier part of a file (its arrays are "file_" and "data_" + it): the list name with every
// byte that is not a letter, a digit or "_" turned into "_", so "img/logo.gif" gives img_logo_gif
// and "my-page.htm" my_page_htm.
std::string WebFileIdentifier(const std::string& listName);

// The identifiers of all files of `list`, in list order, each one distinct: every file keeps its
// WebFileIdentifier where no earlier file has it, and a repeated one gets the first suffix "_2",
// "_3", ... that no file of the list has, so no file loses its own identifier to another's suffix
// and the first file (index.html) always has index_html.
std::vector<std::string> WebFileIdentifiers(const tWebFileList& list);

} // namespace kx7l
