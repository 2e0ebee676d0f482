#pragma once
// Parameter files: one record, exactly its 512 bytes, with a balanced check byte (the bytes sum to
// 0 modulo 256). Saving goes through a temporary file in the same folder that is renamed over the
// target, so a failed save leaves an older file as it was; the file is readable by its owner only,
// because the record holds the module's credentials.
#include "common/regular_file.h"
#include "config_parameters.h"

#include <string>

namespace kx7l {

// The name the editor offers.
inline constexpr const char kParameterFileName[] = "Param.dat";

enum class tParameterFileError
{
    None,
    Open,      // the file could not be opened or read
    Length,    // the file is not 512 bytes long
    CheckByte, // the bytes do not sum to 0 modulo 256
    Write,     // the file could not be written
};

struct tParameterFileResult
{
    tParameterFileError eError = tParameterFileError::None;
    std::string sDetail;  // the system's words for Open and Write; the length found for Length
    tFileProblem problem; // for Open: why the file could not be read
    explicit operator bool() const { return eError == tParameterFileError::None; }
};

// The message the tool shows for a failed load or save of `path`.
std::string ParameterFileErrorText(const tParameterFileResult& result, const std::string& path);

// Reads `path` into `record`; `record` is changed only on success. Only a regular file is read
// (regular_file.h): a FIFO, a device or a folder fails at once as Open.
tParameterFileResult ReadParameterFile(const std::string& path, tConfigParameters& record);

// Writes `record` to `path` as it is (the caller balances the check byte): temp file, mode 0600,
// flushed to disk, renamed over `path` (over the file behind it when `path` is a link; see
// atomic_file.h). On failure, or when a signal ends the process, the temporary file is gone and
// `path` is as it was.
tParameterFileResult WriteParameterFile(const std::string& path, const tConfigParameters& record);

} // namespace kx7l
