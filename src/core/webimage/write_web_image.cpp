#include "write_web_image.h"

#include "common/regular_file.h"
#include "web_file_io.h"
#include "web_image_bin.h"
#include "web_image_header.h"
#include "web_pair_commit.h"

#include <algorithm>
#include <array>
#include <cctype>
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

std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const std::string kOutputFolderMessage = "输出文件夹不存在，且无法创建：";
const std::string kWriteFailedMessage = "文件写入失败，未写完的输出文件已删除";

// Web files are read in pieces of this size.
constexpr std::size_t kReadPiece = 64 * 1024;

// Streams file `index` into both outputs: its array in the .h, its name, zero byte and data in the
// .bin. False when the file cannot be opened or read, or its length is no longer the one measured
// (its record would not match).
bool StreamFile(const tWebFileEntry& entry, std::size_t index, tWebHeaderWriter& header, tPendingOutput& bin,
                std::span<std::uint8_t> piece)
{
    tRegularFile reader;
    if (reader.Open(entry.sFullPath, tLinks::NoFollow))
        return false;
    header.BeginFile(index);
    bin.Append(Bytes(entry.sImageName));
    bin.Append(std::array<std::uint8_t, 1>{0});
    std::uint64_t total = 0;
    for (;;)
    {
        const long n = reader.Read(piece);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        if (total > entry.ulFileLength)
            return false;
        const auto got = piece.first(static_cast<std::size_t>(n));
        header.Data(got);
        bin.Append(got);
    }
    header.EndFile();
    return total == entry.ulFileLength;
}

} // namespace

tWebImageOutputNames WebImageOutputNames(const std::string& outputPath)
{
    if (EndsWithNoCase(outputPath, ".bin"))
        return {outputPath.substr(0, outputPath.size() - 4) + ".h", outputPath};
    if (EndsWithNoCase(outputPath, ".h"))
        return {outputPath, outputPath.substr(0, outputPath.size() - 2) + ".bin"};
    return {outputPath + ".h", outputPath + ".bin"};
}

bool WriteWebImage(const tWebFileList& list, const tWebImageLimits& limits, const std::string& outputPath,
                   tWebMessages& messages)
{
    const auto fail = [&messages](std::string text) {
        messages.push_back({tMessageIcon::Error, std::move(text)});
        return false;
    };
    const tWebImageOutputNames names = WebImageOutputNames(outputPath);

    // Both outputs go into one folder; a missing one is made, and one that cannot be is named.
    const std::string folder = OutputFolderOf(names.sHeader);
    if (!MakeFolders(folder))
        return fail(kOutputFolderMessage + folder);
    // What an earlier run that was killed left here: its pair finished or its temporaries removed.
    RepairWebPairs(folder);

    tPendingOutput header;
    if (!header.Create(names.sHeader))
        return fail(".h文件创建失败，请检查路径是否合法，文件是否正在编辑");
    tPendingOutput bin;
    if (!bin.Create(names.sBin))
        return fail(".bin文件创建失败，请检查路径是否合法，文件是否正在编辑");
    if (!WebHeaderRecordsFit(list))
        return fail("文件名太长");

    tWebHeaderWriter text(list, limits.uiBytesPerLine, [&header](std::string_view t) { header.Append(Bytes(t)); });
    text.Front();
    bin.Append(WebImageTable(list, limits.ulFlashAddress, limits.bModuleHeader));
    std::vector<std::uint8_t> piece(kReadPiece);
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        if (!StreamFile(list[i], i, text, bin, piece))
            return fail("文件打开失败！");
        // A full disk shows here rather than after the last file.
        if (!header.Append({}) || !bin.Append({}))
            return fail(kWriteFailedMessage);
    }
    text.Back();

    if (!header.Finish() || !bin.Finish() || !CommitWebPair(header, bin))
        return fail(kWriteFailedMessage);
    return true;
}

bool WriteWebImage(const tWebFileList& list, const tWebImageLimits& limits, const std::string& outputPath)
{
    tWebMessages messages;
    const bool written = WriteWebImage(list, limits, outputPath, messages);
    ShowWebMessages(messages);
    return written;
}

} // namespace kx7l
