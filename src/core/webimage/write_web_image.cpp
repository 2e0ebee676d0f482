#include "write_web_image.h"

#include "common/dialog_seam.h"
#include "web_file_io.h"
#include "web_image_bin.h"
#include "web_image_header.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>
#include <vector>

namespace kx7l {
namespace {

bool EndsWithNoCase(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() &&
           std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const std::string kOutputFolderMessage = "输出文件夹不存在，且无法创建：";

} // namespace

tWebImageOutputNames WebImageOutputNames(const std::string& outputPath)
{
    if (EndsWithNoCase(outputPath, ".bin"))
        return {outputPath.substr(0, outputPath.size() - 4) + ".h", outputPath};
    if (EndsWithNoCase(outputPath, ".h"))
        return {outputPath, outputPath.substr(0, outputPath.size() - 2) + ".bin"};
    return {outputPath + ".h", outputPath + ".bin"};
}

bool WriteWebImage(const tWebFileList& list, const tWebImageLimits& limits, const std::string& outputPath)
{
    const tWebImageOutputNames names = WebImageOutputNames(outputPath);

    // Both outputs go into one folder; a missing one is made, and one that cannot be is named.
    const std::string folder = OutputFolderOf(names.sHeader);
    if (!MakeFolders(folder))
    {
        ShowSystemError(kOutputFolderMessage + folder);
        return false;
    }

    tPendingOutput header;
    if (!header.Create(names.sHeader))
    {
        ShowSystemError(".h文件创建失败，请检查路径是否合法，文件是否正在编辑");
        return false;
    }
    tPendingOutput bin;
    if (!bin.Create(names.sBin))
    {
        ShowSystemError(".bin文件创建失败，请检查路径是否合法，文件是否正在编辑");
        return false;
    }
    if (!WebHeaderRecordsFit(list))
    {
        ShowSystemError("文件名太长");
        return false;
    }

    // Each file is read once for both outputs; one that changed length since it was measured
    // would no longer match its record, so it counts as unreadable.
    std::vector<std::vector<std::uint8_t>> contents;
    contents.reserve(list.size());
    for (const auto& e : list)
    {
        auto bytes = ReadWholeFile(e.sFullPath, e.ulFileLength);
        if (!bytes || bytes->size() != e.ulFileLength)
        {
            ShowSystemError("文件打开失败！");
            return false;
        }
        contents.push_back(std::move(*bytes));
    }

    const std::string text = BuildWebHeaderText(list, contents, limits.uiBytesPerLine);
    const std::vector<std::uint8_t> image =
        BuildWebImageBin(list, contents, limits.ulFlashAddress, limits.bModuleHeader);
    contents.clear();

    if (!header.Write(Bytes(text)) || !bin.Write(image) || !header.Commit())
    {
        ShowSystemError("文件写入失败，未写完的输出文件已删除");
        return false;
    }
    if (!bin.Commit())
    {
        // The new .h is already in place; without its .bin it would describe an image that does
        // not exist, so it goes too.
        std::remove(names.sHeader.c_str());
        ShowSystemError("文件写入失败，未写完的输出文件已删除");
        return false;
    }
    return true;
}

} // namespace kx7l
