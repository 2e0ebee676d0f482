#pragma once
// The TCP parameter write: the whole record in one full-length request, with the scope the module
// is to apply and whether it also keeps the record as its factory settings.
#include "tcp_frames.h"

#include <cstdint>
#include <string_view>

namespace kx7l {

// ucParamSelect values.
inline constexpr std::uint8_t kWriteScopeNetwork = 1; // ucFlags, ulStaticIP, ulGatewayIP, ulSubnetMask
inline constexpr std::uint8_t kWriteScopeOthers = 2;  // everything but those
inline constexpr std::uint8_t kWriteScopeAll = 3;

// ucSaveFactory values.
inline constexpr std::uint8_t kSaveFactoryNo = 1;
inline constexpr std::uint8_t kSaveFactoryYes = 2;

// A cleared 2124-byte CMD_WRITE_PARAMETERS request carrying `record` in ucData, the scope and the
// factory flag, and the token of the credentials (left empty when it does not fit, which the
// module answers with status 1).
tTcpCommand MakeWriteParametersCommand(const tConfigParameters& record, std::uint8_t scope, std::uint8_t saveFactory,
                                       std::string_view userName, std::string_view password);

} // namespace kx7l
