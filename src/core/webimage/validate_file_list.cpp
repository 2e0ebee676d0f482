/*
 * Checks a scanned list before output. It trims the list to MaxFiles, requires index.html and
 * 404.html and moves them to the first two places. It then measures each file in order and stops
 * at the first one that cannot be opened, is too long, or pushes the running total past its limit.
 * Problems go into a message list, and the three-argument form shows them at once.
 */
#include "validate_file_list.h"

#include "web_file_io.h"

#include <algorithm>
#include <string>

namespace kx7l {
namespace {

// Moves the entry listed exactly as `name` to position `to`; false when there is none.
bool MoveToFront(tWebFileList& list, const char* name, std::size_t to)
{
    // The search starts at `to`, so moving 404.html to position 1 cannot pick up the index.html
    // already placed at 0.
    const auto it = std::find_if(list.begin() + static_cast<std::ptrdiff_t>(to), list.end(),
                                 [name](const tWebFileEntry& e) { return e.sListName == name; });
    if (it == list.end())
        return false;
    // rotate moves the found entry to `to` and shifts the entries in between up one place, keeping
    // their order.
    std::rotate(list.begin() + static_cast<std::ptrdiff_t>(to), it, it + 1);
    return true;
}

} // namespace

bool ValidateFileList(tWebFileList& list, const tWebImageLimits& limits, std::uint64_t& payloadTotal,
                      tWebMessages& messages)
{
    const auto fail = [&messages](std::string text) { messages.push_back({tMessageIcon::Error, std::move(text)}); };
    payloadTotal = 0;
    if (list.size() > limits.uiMaxFiles)
        list.resize(limits.uiMaxFiles);

    const auto named = [&list](const char* name) {
        return std::any_of(list.begin(), list.end(), [name](const tWebFileEntry& e) { return e.sListName == name; });
    };
    const bool hasIndex = named("index.html");
    const bool has404 = named("404.html");
    if (!hasIndex)
        fail("未找到文件: /index.html");
    if (!has404)
        fail("未找到文件: /404.html");
    // Both missing pages are reported before returning.
    if (!hasIndex || !has404)
        return false;
    MoveToFront(list, "index.html", 0);
    MoveToFront(list, "404.html", 1);

    for (auto& e : list)
    {
        const auto length = WebFileLength(e.sFullPath);
        if (!length)
        {
            fail("打开文件失败！");
            return false;
        }
        if (*length > limits.ulMaxFileSize)
        {
            fail("文件：" + e.sListName + "长度超出 " + std::to_string(limits.ulMaxFileSize) + " Byte!");
            return false;
        }
        e.ulFileLength = static_cast<std::uint32_t>(*length);
        // The total counts each entry's name, its zero byte and its data, but not the record
        // table. For example, "/index.html" with 500 bytes adds 12 + 500 = 512.
        payloadTotal += e.EntrySize();
        if (payloadTotal > limits.ulMaxTotalFilesSize)
        {
            fail("累积处理文件长度超出：" + std::to_string(limits.ulMaxTotalFilesSize) + " Byte!");
            return false;
        }
    }
    return true;
}

bool ValidateFileList(tWebFileList& list, const tWebImageLimits& limits, std::uint64_t& payloadTotal)
{
    tWebMessages messages;
    const bool valid = ValidateFileList(list, limits, payloadTotal, messages);
    ShowWebMessages(messages);
    return valid;
}

} // namespace kx7l
