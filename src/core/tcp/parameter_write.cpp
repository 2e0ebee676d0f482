/*
 * Builds the full-length parameter write in a value-initialised tTcpCommand, so every byte not set
 * here goes out as zero.
 */
#include "parameter_write.h"

#include <cstring>

namespace kx7l {

tTcpCommand MakeWriteParametersCommand(const tConfigParameters& record, std::uint8_t scope, std::uint8_t saveFactory,
                                       std::string_view userName, std::string_view password)
{
    tTcpCommand request{};
    std::memcpy(request.ucData, record.Bytes().data(), kRecordSize);
    request.usLength.Set(kTcpFullCommandLength);
    request.usCommand.Set(CMD_WRITE_PARAMETERS);
    // A token that does not fit stays empty, and the module answers status 1.
    BuildAuthToken(request, userName, password);
    request.ucParamSelect = scope;
    request.ucSaveFactory = saveFactory;
    return request;
}

} // namespace kx7l
