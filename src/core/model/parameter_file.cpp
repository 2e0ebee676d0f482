#include "parameter_file.h"

#include "common/atomic_file.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kx7l {
namespace {

std::string SystemText(int error) { return SystemErrorText(error); }

tParameterFileResult Failed(tParameterFileError error, std::string detail) { return {error, std::move(detail)}; }

} // namespace

std::string ParameterFileErrorText(const tParameterFileResult& result, const std::string& path)
{
    switch (result.eError)
    {
    case tParameterFileError::None:
        return "";
    case tParameterFileError::Open:
        return "无法读取参数文件：" + path + "（" + result.sDetail + "）";
    case tParameterFileError::Length:
        return "参数文件长度错误：" + path + "（" + result.sDetail + "字节，应为512字节），未载入";
    case tParameterFileError::CheckByte:
        return "参数文件校验错误：" + path + "（校验字节不符），未载入";
    case tParameterFileError::Write:
        return "无法保存参数文件：" + path + "（" + result.sDetail + "）";
    }
    return result.sDetail;
}

tParameterFileResult ReadParameterFile(const std::string& path, tConfigParameters& record)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failed(tParameterFileError::Open, SystemText(errno));
    // One byte more than a record tells a long file from a record; the length is then asked.
    std::vector<std::uint8_t> bytes(kRecordSize + 1);
    std::size_t got = 0;
    while (got < bytes.size())
    {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            const int error = errno;
            ::close(fd);
            return Failed(tParameterFileError::Open, SystemText(error));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    struct stat info
    {
    };
    const bool known = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (got != kRecordSize)
        return Failed(tParameterFileError::Length,
                      std::to_string(known && got > kRecordSize ? static_cast<std::size_t>(info.st_size) : got));
    tConfigParameters loaded{};
    std::memcpy(&loaded, bytes.data(), kRecordSize);
    if (RecordByteSum(loaded) != 0)
        return Failed(tParameterFileError::CheckByte, "");
    record = loaded;
    return {};
}

tParameterFileResult WriteParameterFile(const std::string& path, const tConfigParameters& record)
{
    const std::string error = WriteFileAtomically(path, record.Bytes(), S_IRUSR | S_IWUSR);
    if (!error.empty())
        return Failed(tParameterFileError::Write, error);
    return {};
}

} // namespace kx7l
