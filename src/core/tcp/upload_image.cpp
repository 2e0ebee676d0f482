/*
 * Builds the upload image and the frames sent from it. A file is picked when no path is given,
 * then read as a regular file up to the kind's read limit. An open failure, a short read or an
 * oversize image stops the upload with a plain message box, and a firmware that carries factory
 * settings needs a "yes" first. The bytes are then stored with their CRC-32. That image is the
 * only input of the begin frame and of the numbered data frames, which also carry the credentials
 * token.
 */
#include "upload_image.h"

#include "common/crc.h"
#include "common/dialog_seam.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kx7l {
namespace {

// The upload's own boxes are plain: no icon, the tool's caption.
void ShowPlain(const std::string& text) { Dialogs().ShowMessage(kSystemCaption, text, tMessageIcon::None); }

} // namespace

std::uint32_t tUploadImage::BlockCount() const
{
    // Ceiling division: 5000 bytes give (5000 + 2047) / 2048 = 3 blocks, 4096 give 2, and 0 give
    // 0.
    return static_cast<std::uint32_t>((bytes.size() + kUploadBlockSize - 1) / kUploadBlockSize);
}

tUploadImage MakeUploadImage(std::vector<std::uint8_t> bytes)
{
    tUploadImage image;
    // The CRC is taken before the move, because the move leaves the parameter empty.
    image.ulCrc = Crc32(bytes);
    image.bytes = std::move(bytes);
    return image;
}

// Web files have only a hard limit. A firmware over 0x15000 is refused, and from 0x14801 to
// 0x15000 it is asked about first: an 84,000-byte file is AskFirst as firmware but Refused as web
// files.
tImageSizeClass ClassifyImageSize(tUploadKind kind, std::size_t length)
{
    if (kind == tUploadKind::WebFiles)
        return length > kWebFilesAreaSize ? tImageSizeClass::Refused : tImageSizeClass::Accepted;
    if (length > kFirmwareAreaSize)
        return tImageSizeClass::Refused;
    return length > kFirmwareWithoutFactorySettings ? tImageSizeClass::AskFirst : tImageSizeClass::Accepted;
}

std::optional<tUploadImage> LoadUploadImage(tUploadKind kind, std::string path, const std::string& dialogFilter,
                                            const std::function<void(const std::string&)>& onPicked,
                                            tFileProblem* fileProblem)
{
    // A cancelled picker leaves the path empty, which is reported below as an open fault with
    // ENOENT.
    if (path.empty())
    {
        if (const auto picked = Dialogs().PickOpenFile("", dialogFilter, ""))
        {
            path = *picked;
            if (onPicked)
                onPicked(path);
        }
    }

    // Only a regular file is an image: a folder or a device named in the box would otherwise be
    // sent as zeros or as whatever it happens to produce, and a FIFO would hold the window.
    const std::size_t limit = kind == tUploadKind::Firmware ? kFirmwareReadLimit : kWebFilesReadLimit;
    tFileBytes file;
    if (path.empty())
        file.problem = {tFileFault::Open, tFileKind::Regular, ENOENT};
    else
        file = ReadRegularFile(path, limit);
    // Only open and not-regular faults give "文件打开失败！"; any other fault falls through to the read
    // check.
    if (file.problem.eFault == tFileFault::Open || file.problem.eFault == tFileFault::NotRegular)
    {
        if (fileProblem)
            *fileProblem = file.problem;
        ShowPlain("文件打开失败！");
        return std::nullopt;
    }
    // A short read would send zeros in place of the missing bytes, with a CRC that matches them:
    // the module would take a broken image. Both uploads refuse it.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(file.ulSize, limit));
    if (file.problem || file.bytes.size() < wanted)
    {
        // A read with no fault that still came back short is reported as a read fault with EIO.
        if (fileProblem)
            *fileProblem = file.problem ? file.problem : tFileProblem{tFileFault::Read, tFileKind::Regular, EIO};
        ShowPlain("读文件失败！");
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes = std::move(file.bytes);

    switch (ClassifyImageSize(kind, bytes.size()))
    {
    case tImageSizeClass::Refused:
        ShowPlain("文件长度超出限制！");
        return std::nullopt;
    case tImageSizeClass::AskFirst:
        // A "no" returns nothing without any further message.
        if (!Dialogs().AskYesNo(kSystemCaption, "固件包含工厂设置, 模块的工厂设置区数据将会改变！是否继续？"))
            return std::nullopt;
        break;
    case tImageSizeClass::Accepted:
        break;
    }
    return MakeUploadImage(std::move(bytes));
}

tTcpCommand MakeUploadBeginCommand(tUploadKind kind, const tUploadImage& image, std::string_view userName,
                                   std::string_view password)
{
    // Zero-initialised, so every field this builder does not set, and the whole data area, stays
    // zero.
    tTcpCommand request{};
    request.usLength.Set(kTcpBeginCommandLength);
    request.usCommand.Set(kind == tUploadKind::Firmware ? CMD_FIRMWARE_BEGIN : CMD_WEBFILE_BEGIN);
    BuildAuthToken(request, userName, password);
    request.ulFileLength.Set(image.Length());
    request.ulFileCrc.Set(image.ulCrc);
    return request;
}

tTcpCommand MakeDataBlockCommand(const tUploadImage& image, std::uint32_t index, std::string_view userName,
                                 std::string_view password)
{
    tTcpCommand request{};
    request.usLength.Set(kTcpFullCommandLength);
    request.usCommand.Set(CMD_DATA_BLOCK);
    BuildAuthToken(request, userName, password);
    request.ulBlockIndex.Set(index);
    // An index past the end leaves the data all zero, and the last block copies only the
    // remainder: for a 5000-byte image, block 2 copies 904 bytes and the rest stays zero.
    const std::size_t from = static_cast<std::size_t>(index) * kUploadBlockSize;
    if (from < image.bytes.size())
    {
        const std::size_t count = std::min(kUploadBlockSize, image.bytes.size() - from);
        std::memcpy(request.ucData, image.bytes.data() + from, count);
    }
    return request;
}

} // namespace kx7l
