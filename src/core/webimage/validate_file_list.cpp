#include "validate_file_list.h"

#include "common/dialog_seam.h"
#include "web_file_io.h"

#include <algorithm>
#include <string>

namespace kx7l {
namespace {

// Moves the entry listed exactly as `name` to position `to`; false when there is none.
bool MoveToFront(tWebFileList& list, const char* name, std::size_t to)
{
    const auto it = std::find_if(list.begin() + static_cast<std::ptrdiff_t>(to), list.end(),
                                 [name](const tWebFileEntry& e) { return e.sListName == name; });
    if (it == list.end())
        return false;
    std::rotate(list.begin() + static_cast<std::ptrdiff_t>(to), it, it + 1);
    return true;
}

} // namespace

bool ValidateFileList(tWebFileList& list, const tWebImageLimits& limits, std::uint64_t& payloadTotal)
{
    payloadTotal = 0;
    if (list.size() > limits.uiMaxFiles)
        list.resize(limits.uiMaxFiles);

    const auto named = [&list](const char* name) {
        return std::any_of(list.begin(), list.end(), [name](const tWebFileEntry& e) { return e.sListName == name; });
    };
    const bool hasIndex = named("index.html");
    const bool has404 = named("404.html");
    if (!hasIndex)
        ShowSystemError("未找到文件: /index.html");
    if (!has404)
        ShowSystemError("未找到文件: /404.html");
    if (!hasIndex || !has404)
        return false;
    MoveToFront(list, "index.html", 0);
    MoveToFront(list, "404.html", 1);

    for (auto& e : list)
    {
        const auto length = WebFileLength(e.sFullPath);
        if (!length)
        {
            ShowSystemError("打开文件失败！");
            return false;
        }
        if (*length > limits.ulMaxFileSize)
        {
            ShowSystemError("文件：" + e.sListName + "长度超出 " + std::to_string(limits.ulMaxFileSize) + " Byte!");
            return false;
        }
        e.ulFileLength = static_cast<std::uint32_t>(*length);
        payloadTotal += e.EntrySize();
        if (payloadTotal > limits.ulMaxTotalFilesSize)
        {
            ShowSystemError("累积处理文件长度超出：" + std::to_string(limits.ulMaxTotalFilesSize) + " Byte!");
            return false;
        }
    }
    return true;
}

} // namespace kx7l
