/*
 * Loads and saves one parameter record as a file. ReadParameterFile checks the bytes read for
 * length and then for their sum before copying them into the caller's record. WriteParameterFile
 * hands the record's bytes to the atomic writer. Both report through a tParameterFileResult, which
 * ParameterFileErrorText turns into the user's message.
 */
#include "parameter_file.h"

#include "common/atomic_file.h"
#include "common/system_error_text.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace kx7l {
namespace {

tParameterFileResult Failed(tParameterFileError error, std::string detail, tFileProblem problem = {})
{
    return {error, std::move(detail), problem};
}

} // namespace

std::string ParameterFileErrorText(const tParameterFileResult& result, const std::string& path)
{
    switch (result.eError)
    {
    case tParameterFileError::None:
        return "";
    case tParameterFileError::Open:
        // An open failure shows the problem's own reason text, or the detail when no problem was
        // recorded.
        return "无法读取参数文件：" + path + "（" + (result.problem ? result.problem.ReasonText() : result.sDetail) +
               "）";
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
    // One byte more than a record would already tell a long file from a record; the length found
    // at the open is what the message gives.
    const tFileBytes file = ReadRegularFile(path, kRecordSize);
    if (!file)
        return Failed(tParameterFileError::Open, file.problem.Reason(), file.problem);
    if (file.bytes.size() != kRecordSize || file.bLonger)
        return Failed(
            tParameterFileError::Length,
            std::to_string(file.bLonger ? std::max<std::uint64_t>(file.ulSize, kRecordSize + 1) : file.bytes.size()));
    tConfigParameters loaded{};
    std::memcpy(&loaded, file.bytes.data(), kRecordSize);
    if (RecordByteSum(loaded) != 0)
        return Failed(tParameterFileError::CheckByte, "");
    // The record is assigned only after both checks pass, so a rejected file leaves the caller's
    // record untouched.
    record = loaded;
    return {};
}

tParameterFileResult WriteParameterFile(const std::string& path, const tConfigParameters& record)
{
    const std::string error = WriteFileAtomically(path, record.Bytes(), S_IRUSR | S_IWUSR);
    // An empty text from the writer means success; any other text is the reason, kept as the
    // detail.
    if (!error.empty())
        return Failed(tParameterFileError::Write, error);
    return {};
}

} // namespace kx7l
