/*
 * Derives a run's limits from a settings record, and the C identifiers the .h writer uses to name
 * each file. WebFileIdentifiers first reserves every file's plain identifier, then gives each
 * repeat the lowest free numeric suffix.
 */
#include "web_file_list.h"

#include <algorithm>
#include <unordered_set>

namespace kx7l {

tWebImageLimits tWebImageLimits::From(const GeneratorSettings& s, bool moduleHeader)
{
    tWebImageLimits l;
    // A stored 5000 becomes 1000 and -3 becomes 0, so no negative setting turns into a huge
    // unsigned limit.
    l.uiMaxFiles = static_cast<std::size_t>(std::clamp(s.MaxFiles, 0, kMaxImageFiles));
    l.ulMaxFileSize = static_cast<std::uint64_t>(std::max(s.MaxFileSize, 0));
    l.ulMaxTotalFilesSize = static_cast<std::uint64_t>(std::max(s.MaxTotalFilesSize, 0));
    l.uiBytesPerLine = static_cast<std::size_t>(std::max(s.BytesPerLine, 1));
    // A negative stored value keeps its 32-bit pattern as an unsigned address.
    l.ulFlashAddress = static_cast<std::uint32_t>(s.FlashAddress);
    l.bModuleHeader = moduleHeader;
    return l;
}

std::string WebFileIdentifier(const std::string& listName)
{
    std::string id = listName;
    for (char& c : id)
    {
        const auto b = static_cast<unsigned char>(c);
        // Only ASCII ranges are kept, so each byte of a multi-byte UTF-8 character becomes its own
        // '_'.
        const bool keep = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
        if (!keep)
            c = '_';
    }
    return id;
}

std::vector<std::string> WebFileIdentifiers(const tWebFileList& list)
{
    std::vector<std::string> ids;
    ids.reserve(list.size());
    for (const auto& e : list)
        ids.push_back(WebFileIdentifier(e.sListName));

    // Every file's own identifier is spoken for first, so a suffix never takes one of them.
    std::unordered_set<std::string> taken(ids.begin(), ids.end());
    std::unordered_set<std::string> given;
    for (std::string& id : ids)
    {
        if (given.insert(id).second)
            continue;
        // Example: list names "a-b", "a.b" and "a_b_2" give a_b, a_b and a_b_2. The second a_b
        // skips the taken a_b_2 and becomes a_b_3.
        for (unsigned n = 2;; ++n)
        {
            std::string candidate = id + "_" + std::to_string(n);
            // An accepted candidate is added to `taken`, so later repeats skip it too.
            if (!taken.contains(candidate))
            {
                taken.insert(candidate);
                given.insert(candidate);
                id = std::move(candidate);
                break;
            }
        }
    }
    return ids;
}

} // namespace kx7l
