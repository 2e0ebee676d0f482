#include "web_file_list.h"

#include <algorithm>

namespace kx7l {

tWebImageLimits tWebImageLimits::From(const GeneratorSettings& s, bool moduleHeader)
{
    tWebImageLimits l;
    l.uiMaxFiles = static_cast<std::size_t>(std::clamp(s.MaxFiles, 0, kMaxImageFiles));
    l.ulMaxFileSize = static_cast<std::uint64_t>(std::max(s.MaxFileSize, 0));
    l.ulMaxTotalFilesSize = static_cast<std::uint64_t>(std::max(s.MaxTotalFilesSize, 0));
    l.uiBytesPerLine = static_cast<std::size_t>(std::max(s.BytesPerLine, 1));
    l.ulFlashAddress = static_cast<std::uint32_t>(s.FlashAddress);
    l.bModuleHeader = moduleHeader;
    return l;
}

std::string WebFileIdentifier(const std::string& listName)
{
    std::string id = listName;
    for (char& c : id)
        if (c == '.' || c == '/' || c == '\\')
            c = '_';
    return id;
}

} // namespace kx7l
