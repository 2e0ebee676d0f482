#pragma once
// What the two uploads send: the file image (read once per run, shared by every module), its
// size class, and the begin and data frames built from it. Nothing here sees a socket.
#include "common/regular_file.h"
#include "tcp_frames.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx7l {

enum class tUploadKind
{
    Firmware, // Button39 "更新固件", Edit50, OpenDialog4
    WebFiles, // Button38 "下载WEB文件", Edit51, OpenDialog5
};

// The module's flash areas: an image longer than its area is refused by the module (status 4)
// and by the tool before anything is sent.
inline constexpr std::uint32_t kFirmwareAreaSize = 0x15000; // 86,016 bytes
inline constexpr std::uint32_t kWebFilesAreaSize = 0x9000;  // 36,864 bytes
// A firmware longer than this carries the module's factory settings: the user is asked first.
inline constexpr std::uint32_t kFirmwareWithoutFactorySettings = 0x14800; // 83,968 bytes

// At most this much of a file is read; the image buffer is 256 KiB.
inline constexpr std::size_t kFirmwareReadLimit = 262144;
inline constexpr std::size_t kWebFilesReadLimit = 65536;

inline constexpr std::size_t kUploadBlockSize = kTcpDataSize; // 2048

inline constexpr const char kUploadFileFilter[] = "BIN files (*.BIN)|*.BIN|All files (*.*)|*.*";

struct tUploadImage
{
    std::vector<std::uint8_t> bytes; // exactly the image, no padding
    std::uint32_t ulCrc = 0;         // CRC-32 over exactly those bytes
    std::string sName;               // the file it came from, for the journal

    std::uint32_t Length() const { return static_cast<std::uint32_t>(bytes.size()); }
    // The image length divided by 2048, rounded up; 0 for an empty image.
    std::uint32_t BlockCount() const;
};

tUploadImage MakeUploadImage(std::vector<std::uint8_t> bytes);

enum class tImageSizeClass
{
    Accepted,
    AskFirst, // a firmware that includes the factory settings
    Refused,
};

tImageSizeClass ClassifyImageSize(tUploadKind kind, std::size_t length);

// Reads the upload file (steps 1 to 4 of an upload): an empty `path` opens the operation's file
// picker with `dialogFilter` and a chosen name is handed to `onPicked` (it goes into the path box);
// then the file is read up to the read limit and its size class decided, with the messages
// "文件打开失败！", "读文件失败！" and "文件长度超出限制！" and, for a firmware that carries factory
// settings, the yes/no question. Nothing when the upload must stop (silently after a "no"); then
// `fileProblem`, when given, says why the file could not be opened or read (a FIFO, a folder, a
// device or a socket is never opened for reading: "文件打开失败！" at once).
std::optional<tUploadImage> LoadUploadImage(tUploadKind kind, std::string path, const std::string& dialogFilter,
                                            const std::function<void(const std::string&)>& onPicked,
                                            tFileProblem* fileProblem = nullptr);

// The 76-byte begin frame: CMD_FIRMWARE_BEGIN or CMD_WEBFILE_BEGIN, the image length and CRC-32.
tTcpCommand MakeUploadBeginCommand(tUploadKind kind, const tUploadImage& image, std::string_view userName,
                                   std::string_view password);

// The 2124-byte data frame of block `index`: the image bytes from index x 2048, zero after the end.
tTcpCommand MakeDataBlockCommand(const tUploadImage& image, std::uint32_t index, std::string_view userName,
                                 std::string_view password);

} // namespace kx7l
